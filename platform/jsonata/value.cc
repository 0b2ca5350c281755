// Values: construction, object members, and the helpers every stage shares (truth, equality,
// appending, cloning, type names).
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/jsonata/eval.h"

namespace qv::jsonata {

Value::Value(std::string s) : type_(Type::String), num_(0) {
  ptr_ = new StringData(std::move(s));
  ptr_->refs.store(1, std::memory_order_relaxed);
}
Value::Value(ArrayData* a) noexcept : type_(Type::Array), num_(0) {
  ptr_ = a;
  a->refs.fetch_add(1, std::memory_order_relaxed);
}
Value::Value(ObjectData* o) noexcept : type_(Type::Object), num_(0) {
  ptr_ = o;
  o->refs.fetch_add(1, std::memory_order_relaxed);
}
Value::Value(FunctionData* f) noexcept : type_(Type::Function), num_(0) {
  ptr_ = reinterpret_cast<Heap*>(f);
  f->refs.fetch_add(1, std::memory_order_relaxed);
}

const Value* ObjectData::findIndexed(std::string_view key) const {
  if (!index) return nullptr;
  auto it = index->find(key);
  return it == index->end() ? nullptr : &members[it->second].second;
}

void ObjectData::set(std::string key, Value v) {
  if (Value* cur = findMutable(key)) {
    *cur = std::move(v);
    return;
  }
  append(std::move(key), std::move(v));
}

void ObjectData::append(std::string key, Value v) {
  if (members.size() < kLinear) tags[members.size()] = tagOf(key);
  members.emplace_back(std::move(key), std::move(v));
  if (members.size() > kLinear) {
    if (!index) {
      index = std::make_unique<Index>();
      index->reserve(members.size() * 2);
      for (uint32_t i = 0; i < members.size(); ++i) index->emplace(members[i].first, i);
    } else {
      index->emplace(members.back().first, static_cast<uint32_t>(members.size() - 1));
    }
  }
}

bool ObjectData::erase(std::string_view key) {
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].first == key) {
      members.erase(members.begin() + i);
      for (size_t j = i; j < kLinear && j < members.size(); ++j) tags[j] = tagOf(members[j].first);
      index.reset();
      if (members.size() > kLinear) {
        index = std::make_unique<Index>();
        for (uint32_t j = 0; j < members.size(); ++j) index->emplace(members[j].first, j);
      }
      return true;
    }
  }
  return false;
}

Value makeArray(std::vector<Value> items) {
  auto* a = new ArrayData();
  a->items = std::move(items);
  return Value(a);
}
Value makeSequence() {
  auto* a = new ArrayData();
  a->sequence = true;
  return Value(a);
}
Value makeSequence(Value single) {
  auto* a = new ArrayData();
  a->sequence = true;
  a->items.push_back(std::move(single));
  return Value(a);
}
Value makeObject() { return Value(new ObjectData()); }

namespace detail {

bool truthy(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return false;
    case Value::Type::Boolean:
      return v.asBool();
    case Value::Type::Number:
      return v.asNumber() != 0 && !std::isnan(v.asNumber());
    case Value::Type::String:
      return !v.asString().empty();
    case Value::Type::Array: {
      const auto& items = v.asArray().items;
      if (items.size() == 1) return truthy(items[0]);
      for (const Value& x : items)
        if (truthy(x)) return true;
      return false;
    }
    case Value::Type::Object:
      return v.asObject().size() > 0;
    case Value::Type::Function:
      return false;
  }
  return false;
}

Value toBoolean(const Value& v) {
  if (v.isUndefined()) return v;
  return Value::boolean(truthy(v));
}

bool deepEqual(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.isArray() || a.isObject()) checkStack(-1);
  switch (a.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return true;
    case Value::Type::Boolean:
      return a.asBool() == b.asBool();
    case Value::Type::Number:
      return a.asNumber() == b.asNumber();
    case Value::Type::String:
      return a.asString() == b.asString();
    case Value::Type::Array: {
      if (a.heap() == b.heap()) return true;
      const auto& x = a.asArray().items;
      const auto& y = b.asArray().items;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!deepEqual(x[i], y[i])) return false;
      return true;
    }
    case Value::Type::Object: {
      if (a.heap() == b.heap()) return true;
      const auto& x = a.asObject();
      const auto& y = b.asObject();
      if (x.size() != y.size()) return false;
      for (auto& [k, v] : x.members) {
        const Value* w = y.find(k);
        if (!w || !deepEqual(v, *w)) return false;
      }
      return true;
    }
    case Value::Type::Function:
      return a.heap() == b.heap();
  }
  return false;
}

bool isArrayOfStrings(const Value& v) {
  if (!v.isArray()) return false;
  for (const Value& x : v.asArray().items)
    if (!x.isString()) return false;
  return true;
}

bool isArrayOfNumbers(const Value& v) {
  if (!v.isArray()) return false;
  for (const Value& x : v.asArray().items)
    if (!x.isNumber()) return false;
  return true;
}

Value appendValues(Value a, const Value& b) {
  if (a.isUndefined()) return b;
  if (b.isUndefined()) return a;
  Value result;
  if (a.isArray() && a.unique() && !a.asArray().cons && !a.asArray().outerWrapper) {
    result = std::move(a);
    ArrayData& ra = result.asArray();
    ra.sequence = false;
    ra.keepSingleton = false;
    ra.tupleStream = false;
  } else {
    result = makeArray();
    if (a.isArray()) result.asArray().items = a.asArray().items;
    else result.asArray().items.push_back(a);
  }
  auto& out = result.asArray().items;
  if (b.isArray()) {
    checkItems(out.size() + b.asArray().items.size());
    for (const Value& x : b.asArray().items) out.push_back(x);
  } else {
    out.push_back(b);
  }
  return result;
}

Value deepClone(const Value& v, std::unordered_set<const Heap*>* made) {
  checkStack(-1);
  if (v.isArray()) {
    Value r = makeArray();
    if (made) made->insert(r.heap());
    auto& out = r.asArray().items;
    out.reserve(v.asArray().items.size());
    for (const Value& x : v.asArray().items) out.push_back(deepClone(x, made));
    ArrayData& ra = r.asArray();
    ra.sequence = v.asArray().sequence;
    return r;
  }
  if (v.isObject()) {
    Value r = makeObject();
    if (made) made->insert(r.heap());
    r.asObject().members.reserve(v.asObject().size());
    for (auto& [k, x] : v.asObject().members) r.asObject().append(k, deepClone(x, made));
    return r;
  }
  return v;
}

std::string typeName(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined: return "undefined";
    case Value::Type::Null: return "null";
    case Value::Type::Boolean: return "boolean";
    case Value::Type::Number: return "number";
    case Value::Type::String: return "string";
    case Value::Type::Array: return "array";
    case Value::Type::Object: return "object";
    case Value::Type::Function: return "function";
  }
  return "undefined";
}

}  // namespace detail
}  // namespace qv::jsonata
