// Built-in functions of the array family: $append, $reverse, $shuffle, $distinct, $sort, $zip and the higher-order functions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <unordered_set>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- arrays
QV_JSONATA_BUILTIN(fAppend) { return appendValues(arg(a, 0), arg(a, 1)); }

QV_JSONATA_BUILTIN(fReverse) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.asArray().items.size() <= 1) return x;
  std::vector<Value> items(x.asArray().items.rbegin(), x.asArray().items.rend());
  return makeArray(std::move(items));
}

QV_JSONATA_BUILTIN(fShuffle) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.asArray().items.size() <= 1) return x;
  std::vector<Value> items = x.asArray().items;
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::shuffle(items.begin(), items.end(), rng);
  return makeArray(std::move(items));
}

// A hash that agrees with deepEqual (object members in any order).
size_t valueHash(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined: return 1;
    case Value::Type::Null: return 2;
    case Value::Type::Boolean: return v.asBool() ? 3 : 4;
    case Value::Type::Number: {
      double d = v.asNumber();
      if (d == 0) d = 0;
      return std::hash<double>{}(d);
    }
    case Value::Type::String: return std::hash<std::string>{}(v.asString());
    case Value::Type::Array: {
      checkStack(-1);
      size_t h = 5;
      for (const Value& x : v.asArray().items) h = h * 1000003u ^ valueHash(x);
      return h;
    }
    case Value::Type::Object: {
      size_t h = 6;
      for (auto& [k, x] : v.asObject().members) h += std::hash<std::string>{}(k) * 31u + valueHash(x);
      return h;
    }
    case Value::Type::Function: return std::hash<const void*>{}(v.heap());
  }
  return 0;
}

QV_JSONATA_BUILTIN(fDistinct) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (!x.isArray() || x.asArray().items.size() <= 1) return x;
  std::vector<Value> out;
  std::unordered_multimap<size_t, size_t> seen;
  for (const Value& v : x.asArray().items) {
    size_t h = valueHash(v);
    bool dup = false;
    auto range = seen.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      if (deepEqual(out[it->second], v)) {
        dup = true;
        break;
      }
    }
    if (dup) continue;
    seen.emplace(h, out.size());
    out.push_back(v);
  }
  // a sequence stays a sequence (one item collapses); an array stays an array
  if (!x.asArray().sequence) return makeArray(std::move(out));
  return seqOf(std::move(out));
}

// Stable merge sort; swap(a, b) is true when a must come after b.
void mergeSort(std::vector<Value>& v, const std::function<bool(const Value&, const Value&)>& swap) {
  const size_t n = v.size();
  std::vector<Value> tmp(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (swap(v[i], v[j])) tmp[k++] = v[j++];
        else tmp[k++] = v[i++];
      }
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
}

QV_JSONATA_BUILTIN(fSort) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  if (x.asArray().items.size() <= 1) return x;
  std::vector<Value> items = x.asArray().items;
  if (arg(a, 1).isUndefined()) {
    bool nums = true, strs = true;
    for (const Value& v : items) {
      nums = nums && v.isNumber();
      strs = strs && v.isString();
    }
    if (!nums && !strs) failValue("D3070", -1, x);
    if (nums)
      std::stable_sort(items.begin(), items.end(), [](const Value& p, const Value& q) { return p.asNumber() < q.asNumber(); });
    else
      std::stable_sort(items.begin(), items.end(), [](const Value& p, const Value& q) { return p.asString() < q.asString(); });
  } else {
    const Value fn = arg(a, 1);
    Args cargs;
    mergeSort(items, [&](const Value& p, const Value& q) {
      cargs.clear();
      cargs.push_back(p);
      cargs.push_back(q);
      return truthy(apply(ctx, fn, cargs, input, env));
    });
  }
  return makeArray(std::move(items));
}

QV_JSONATA_BUILTIN(fZip) {
  size_t len = SIZE_MAX;
  for (const Value& x : a) {
    if (x.isUndefined()) { len = 0; continue; }
    len = std::min(len, x.asArray().items.size());
  }
  if (a.empty()) len = 0;
  std::vector<Value> out;
  for (size_t i = 0; i < len; ++i) {
    std::vector<Value> tuple;
    for (const Value& x : a) tuple.push_back(x.asArray().items[i]);
    out.push_back(makeArray(std::move(tuple)));
  }
  return makeArray(std::move(out));
}

// --- higher order
QV_JSONATA_BUILTIN(fMap) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::vector<Value> out;
  const auto& items = x.asArray().items;
  out.reserve(items.size());
  size_t pending = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Value r = callWithArity(ctx, arg(a, 1), items[i], Value(i), x, input, env);
    if (r.isUndefined()) continue;
    pending += r.isArray() ? r.asArray().items.size() : 1;
    checkItems(pending);
    out.push_back(std::move(r));
  }
  return seqOf(std::move(out));
}

QV_JSONATA_BUILTIN(fFilter) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::vector<Value> out;
  const auto& items = x.asArray().items;
  for (size_t i = 0; i < items.size(); ++i) {
    Value r = callWithArity(ctx, arg(a, 1), items[i], Value(i), x, input, env);
    if (truthy(r)) out.push_back(items[i]);
  }
  return seqOf(std::move(out));
}

QV_JSONATA_BUILTIN(fSingle) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  const auto& items = x.asArray().items;
  bool found = false;
  Value result;
  for (size_t i = 0; i < items.size(); ++i) {
    bool pass = true;
    if (!arg(a, 1).isUndefined()) pass = truthy(callWithArity(ctx, arg(a, 1), items[i], Value(i), x, input, env));
    if (pass) {
      if (found) fail("D3138", -1);
      found = true;
      result = items[i];
    }
  }
  if (!found) fail("D3139", -1);
  return result;
}

QV_JSONATA_BUILTIN(fReduce) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  const Value& fn = arg(a, 1);
  int arity = functionArity(fn);
  if (arity < 2) failValue("D3050", -1, fn);
  const auto& items = x.asArray().items;
  Value acc;
  size_t start = 0;
  if (arg(a, 2).isUndefined() && !items.empty()) {
    acc = items[0];
    start = 1;
  } else {
    acc = arg(a, 2);
  }
  for (size_t i = start; i < items.size(); ++i) {
    Args cargs{acc, items[i]};
    if (arity >= 3) cargs.push_back(Value(i));
    if (arity >= 4) cargs.push_back(x);
    acc = apply(ctx, fn, cargs, input, env);
  }
  return acc;
}

}  // namespace qv::jsonata::detail
