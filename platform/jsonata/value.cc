// Values: construction, object members, and the helpers every stage shares (truth, equality,
// appending, cloning, type names).
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/jsonata/eval.h"

namespace qv::jsonata {

Value::Value(std::string s) : type_(Type::String), num_(0) {
  ptr_ = new StringData(std::move(s));
  // A plain store is enough for the first reference: no other thread can reach the new part yet.
  ptr_->refs.store(1, std::memory_order_relaxed);
}
// Adds a reference instead of setting the count, so it serves both a new part (0 becomes 1) and
// one that other values already hold.
Value::Value(ArrayData* a) noexcept : type_(Type::Array), num_(0) {
  ptr_ = a;
  a->refs.fetch_add(1, std::memory_order_relaxed);
}
Value::Value(ObjectData* o) noexcept : type_(Type::Object), num_(0) {
  ptr_ = o;
  o->refs.fetch_add(1, std::memory_order_relaxed);
}
Value::Value(FunctionData* f) noexcept : type_(Type::Function), num_(0) {
  // The part is later counted and deleted through this Heap pointer, and as_function casts it
  // straight back, so the Heap base has to sit at the start of FunctionData.
  ptr_ = reinterpret_cast<Heap*>(f);
  f->refs.fetch_add(1, std::memory_order_relaxed);
}

// Reached from find once there are more than kLinear members; the index maps a key to its position
// in members, not to an address, so growth of the vector does not break it.
const Value* ObjectData::find_indexed(std::string_view key) const {
  if (!index) return nullptr;
  auto it = index->find(key);
  return it == index->end() ? nullptr : &members[it->second].second;
}

// Replacing a value leaves the key and its position alone, so tags and index need no update.
void ObjectData::set(std::string key, Value v) {
  if (Value* cur = find_mutable(key)) {
    *cur = std::move(v);
    return;
  }
  append(std::move(key), std::move(v));
}

void ObjectData::append(std::string key, Value v) {
  // The digest must be taken before the next line moves the key away. The size test keeps the
  // write within the 8 tags.
  if (members.size() < kLinear) tags[members.size()] = tag_of(key);
  members.emplace_back(std::move(key), std::move(v));
  // The ninth member builds the index over all nine; from the tenth on, just the new position is
  // added.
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
      // Later members have moved down by one, so their digests and indexed positions are stale.
      // Erasing position 2 of 9 recomputes tags 2 to 7, the last of them for the former ninth key,
      // and leaves 8 members, which need no index.
      for (size_t j = i; j < kLinear && j < members.size(); ++j) tags[j] = tag_of(members[j].first);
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

Value make_array(std::vector<Value> items) {
  auto* a = new ArrayData();
  a->items = std::move(items);
  return Value(a);
}
Value make_sequence() {
  auto* a = new ArrayData();
  a->sequence = true;
  return Value(a);
}
Value make_sequence(Value single) {
  auto* a = new ArrayData();
  a->sequence = true;
  a->items.push_back(std::move(single));
  return Value(a);
}
Value make_object() { return Value(new ObjectData()); }

namespace detail {

// An array is true when some item is, judged recursively, so [] and [0, ""] are false and [0, [1]]
// is true. An object counts by having members, whatever their values; functions are false.
bool truthy(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return false;
    case Value::Type::Boolean:
      return v.as_bool();
    case Value::Type::Number:
      return v.as_number() != 0 && !std::isnan(v.as_number());
    case Value::Type::String:
      return !v.as_string().empty();
    case Value::Type::Array: {
      const auto& items = v.as_array().items;
      if (items.size() == 1) return truthy(items[0]);
      for (const Value& x : items)
        if (truthy(x)) return true;
      return false;
    }
    case Value::Type::Object:
      return v.as_object().size() > 0;
    case Value::Type::Function:
      return false;
  }
  return false;
}

Value to_boolean(const Value& v) {
  // Undefined passes through instead of becoming false, so callers can still tell a missing value
  // from a false one.
  if (v.is_undefined()) return v;
  return Value::boolean(truthy(v));
}

// Kinds must agree first, so 1 and "1" differ. Functions are equal only when they share the same
// heap part.
bool deep_equal(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array() || a.is_object()) check_stack(-1);
  switch (a.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
      return true;
    case Value::Type::Boolean:
      return a.as_bool() == b.as_bool();
    case Value::Type::Number:
      return a.as_number() == b.as_number();
    case Value::Type::String:
      return a.as_string() == b.as_string();
    case Value::Type::Array: {
      // A shared heap part settles the answer without a walk through the items.
      if (a.heap() == b.heap()) return true;
      const auto& x = a.as_array().items;
      const auto& y = b.as_array().items;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!deep_equal(x[i], y[i])) return false;
      return true;
    }
    case Value::Type::Object: {
      if (a.heap() == b.heap()) return true;
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      if (x.size() != y.size()) return false;
      // With equal sizes and unique keys, finding each key of x in y is enough; member order plays
      // no part.
      for (auto& [k, v] : x.members) {
        const Value* w = y.find(k);
        if (!w || !deep_equal(v, *w)) return false;
      }
      return true;
    }
    case Value::Type::Function:
      return a.heap() == b.heap();
  }
  return false;
}

// An empty array passes, here and in is_array_of_numbers.
bool is_array_of_strings(const Value& v) {
  if (!v.is_array()) return false;
  for (const Value& x : v.as_array().items)
    if (!x.is_string()) return false;
  return true;
}

bool is_array_of_numbers(const Value& v) {
  if (!v.is_array()) return false;
  for (const Value& x : v.as_array().items)
    if (!x.is_number()) return false;
  return true;
}

// Joins two values into one array: 1 and 2 give [1, 2], and [1] with [2, 3] gives [1, 2, 3]. If
// one side is undefined, the other is returned as it is, not wrapped.
Value append_values(Value a, const Value& b) {
  if (a.is_undefined()) return b;
  if (b.is_undefined()) return a;
  Value result;
  // Extends a's array in place when nobody else holds it, which saves copying it on repeated
  // appends; callers get this by moving a in. If a and b share one array its count is at least 2,
  // so the copying branch runs and the loop below never reads the vector it is growing.
  if (a.is_array() && a.unique() && !a.as_array().cons && !a.as_array().outer_wrapper) {
    result = std::move(a);
    ArrayData& ra = result.as_array();
    // The reused array becomes a plain one, as the fresh array in the other branch is.
    ra.sequence = false;
    ra.keep_singleton = false;
    ra.tuple_stream = false;
  } else {
    result = make_array();
    if (a.is_array()) result.as_array().items = a.as_array().items;
    else result.as_array().items.push_back(a);
  }
  auto& out = result.as_array().items;
  if (b.is_array()) {
    check_items(out.size() + b.as_array().items.size());
    for (const Value& x : b.as_array().items) out.push_back(x);
  } else {
    out.push_back(b);
  }
  return result;
}

// Copies arrays and objects at each level; other values are returned sharing their heap part. When
// made is given, it collects the address of each new container, so a caller can tell the copies
// from parts that existed before.
Value deep_clone(const Value& v, std::unordered_set<const Heap*>* made) {
  check_stack(-1);
  if (v.is_array()) {
    Value r = make_array();
    if (made) made->insert(r.heap());
    auto& out = r.as_array().items;
    out.reserve(v.as_array().items.size());
    for (const Value& x : v.as_array().items) out.push_back(deep_clone(x, made));
    ArrayData& ra = r.as_array();
    // The sequence flag is the one array flag carried over; the others keep their defaults.
    ra.sequence = v.as_array().sequence;
    return r;
  }
  if (v.is_object()) {
    Value r = make_object();
    if (made) made->insert(r.heap());
    r.as_object().members.reserve(v.as_object().size());
    // append can skip the lookup that set does, because the source's keys are already unique.
    for (auto& [k, x] : v.as_object().members) r.as_object().append(k, deep_clone(x, made));
    return r;
  }
  return v;
}

std::string type_name(const Value& v) {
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
