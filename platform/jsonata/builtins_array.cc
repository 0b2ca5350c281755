// Built-in functions of the array family: $append, $reverse, $shuffle, $distinct, $sort, $zip and the higher-order functions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <unordered_set>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- arrays
QV_JSONATA_BUILTIN(builtin_append) { return append_values(arg(a, 0), arg(a, 1)); }

// Zero or one item reads the same both ways, so the original value is handed back without a copy.
QV_JSONATA_BUILTIN(builtin_reverse) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  if (x.as_array().items.size() <= 1) return x;
  std::vector<Value> items(x.as_array().items.rbegin(), x.as_array().items.rend());
  return make_array(std::move(items));
}

QV_JSONATA_BUILTIN(builtin_shuffle) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  if (x.as_array().items.size() <= 1) return x;
  // Shuffles a copy, because x still belongs to the caller and may be used elsewhere in the
  // expression.
  std::vector<Value> items = x.as_array().items;
  // Seeded once per thread, on first use; each thread has its own generator, so no lock is needed.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::shuffle(items.begin(), items.end(), rng);
  return make_array(std::move(items));
}

// A hash that agrees with deep_equal (object members in any order).
size_t value_hash(const Value& v) {
  // Equal values must hash alike or builtin_distinct would miss duplicates. Unequal values may
  // collide, since deep_equal has the last word there.
  switch (v.type()) {
    case Value::Type::Undefined: return 1;
    case Value::Type::Null: return 2;
    case Value::Type::Boolean: return v.as_bool() ? 3 : 4;
    case Value::Type::Number: {
      double d = v.as_number();
      // -0.0 compares equal to 0, so the assignment drops its sign and both zeros share one hash.
      if (d == 0) d = 0;
      return std::hash<double>{}(d);
    }
    case Value::Type::String: return std::hash<std::string>{}(v.as_string());
    case Value::Type::Array: {
      // Recursion follows the nesting of the data, so stack depth is checked at each array level.
      check_stack(-1);
      size_t h = 5;
      // The multiply before each XOR makes position count, so [1,2] and [2,1] normally hash
      // differently.
      for (const Value& x : v.as_array().items) h = h * 1000003u ^ value_hash(x);
      return h;
    }
    case Value::Type::Object: {
      size_t h = 6;
      // Members are summed, and addition does not depend on order, so {"a":1,"b":2} and
      // {"b":2,"a":1} get the same hash.
      for (auto& [k, x] : v.as_object().members) h += std::hash<std::string>{}(k) * 31u + value_hash(x);
      return h;
    }
    // Functions are hashed by heap address, that is by identity and not by content.
    case Value::Type::Function: return std::hash<const void*>{}(v.heap());
  }
  return 0;
}

QV_JSONATA_BUILTIN(builtin_distinct) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  // Unlike most of its siblings this one accepts a non-array and returns it unchanged.
  if (!x.is_array() || x.as_array().items.size() <= 1) return x;
  std::vector<Value> out;
  // Maps a hash to positions in out. Positions stay valid when out reallocates, which pointers
  // would not, and a multimap is needed because different values can share a hash.
  std::unordered_multimap<size_t, size_t> seen;
  for (const Value& v : x.as_array().items) {
    size_t h = value_hash(v);
    bool dup = false;
    auto range = seen.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      // Only candidates with the same hash are compared in full. The first occurrence is kept, so
      // [3,1,3] gives [3,1].
      if (deep_equal(out[it->second], v)) {
        dup = true;
        break;
      }
    }
    if (dup) continue;
    seen.emplace(h, out.size());
    out.push_back(v);
  }
  // a sequence stays a sequence (one item collapses); an array stays an array
  if (!x.as_array().sequence) return make_array(std::move(out));
  return seq_of(std::move(out));
}

// Stable merge sort; swap(a, b) is true when a must come after b.
void merge_sort(std::vector<Value>& v, const std::function<bool(const Value&, const Value&)>& swap) {
  // Bottom-up merging: runs of 1, 2, 4 and so on are merged from v into tmp, then the buffers
  // swap. With an inconsistent user comparator the result is merely some permutation, whereas
  // std::stable_sort requires a strict weak ordering.
  const size_t n = v.size();
  std::vector<Value> tmp(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n, so a short last run is merged or just copied. With n = 5 and
      // width = 2, the block at lo = 4 has mid = hi = 5.
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The right item goes first only when swap says so. On a tie the left one is taken, which
        // keeps the sort stable.
        if (swap(v[i], v[j])) tmp[k++] = v[j++];
        else tmp[k++] = v[i++];
      }
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    // Every pass fills tmp completely, so after the swap v holds the whole merged result.
    v.swap(tmp);
  }
}

QV_JSONATA_BUILTIN(builtin_sort) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  if (x.as_array().items.size() <= 1) return x;
  std::vector<Value> items = x.as_array().items;
  if (arg(a, 1).is_undefined()) {
    // Without a comparator the items must be all numbers or all strings; a mixed array such as
    // [1,"a"] clears both flags and fails with D3070.
    bool nums = true, strs = true;
    for (const Value& v : items) {
      nums = nums && v.is_number();
      strs = strs && v.is_string();
    }
    if (!nums && !strs) fail_value("D3070", -1, x);
    if (nums)
      std::stable_sort(items.begin(), items.end(), [](const Value& p, const Value& q) { return p.as_number() < q.as_number(); });
    else
      std::stable_sort(items.begin(), items.end(), [](const Value& p, const Value& q) { return p.as_string() < q.as_string(); });
  } else {
    const Value fn = arg(a, 1);
    // One argument list is reused for all comparisons, so it must be cleared before each call.
    Args cargs;
    merge_sort(items, [&](const Value& p, const Value& q) {
      cargs.clear();
      cargs.push_back(p);
      cargs.push_back(q);
      return truthy(apply(ctx, fn, cargs, input, env));
    });
  }
  return make_array(std::move(items));
}

QV_JSONATA_BUILTIN(builtin_zip) {
  // Starts at the maximum so that the first array always lowers it. Lengths 3 and 2 give two
  // tuples, and the surplus item is dropped.
  size_t len = SIZE_MAX;
  for (const Value& x : a) {
    // One undefined argument forces an empty result. The later std::min calls cannot raise len
    // again.
    if (x.is_undefined()) { len = 0; continue; }
    len = std::min(len, x.as_array().items.size());
  }
  // With no arguments nothing has lowered len, and the loop below would run up to SIZE_MAX.
  if (a.empty()) len = 0;
  std::vector<Value> out;
  for (size_t i = 0; i < len; ++i) {
    std::vector<Value> tuple;
    for (const Value& x : a) tuple.push_back(x.as_array().items[i]);
    out.push_back(make_array(std::move(tuple)));
  }
  return make_array(std::move(out));
}

// --- higher order
QV_JSONATA_BUILTIN(builtin_map) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  std::vector<Value> out;
  const auto& items = x.as_array().items;
  out.reserve(items.size());
  size_t pending = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Value r = call_with_arity(ctx, arg(a, 1), items[i], Value(i), x, input, env);
    // Undefined results are dropped, so the output can be shorter than the input.
    if (r.is_undefined()) continue;
    // An array result counts with its own length, although it is pushed as one item, so the limit
    // is checked against the nested total.
    pending += r.is_array() ? r.as_array().items.size() : 1;
    check_items(pending);
    out.push_back(std::move(r));
  }
  return seq_of(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_filter) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  std::vector<Value> out;
  const auto& items = x.as_array().items;
  for (size_t i = 0; i < items.size(); ++i) {
    Value r = call_with_arity(ctx, arg(a, 1), items[i], Value(i), x, input, env);
    // Keeps the original item, not the function's result, which serves only as a test.
    if (truthy(r)) out.push_back(items[i]);
  }
  return seq_of(std::move(out));
}

QV_JSONATA_BUILTIN(builtin_single) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  const auto& items = x.as_array().items;
  bool found = false;
  Value result;
  for (size_t i = 0; i < items.size(); ++i) {
    bool pass = true;
    // Without a function each item passes, so the array must then hold exactly one item.
    if (!arg(a, 1).is_undefined()) pass = truthy(call_with_arity(ctx, arg(a, 1), items[i], Value(i), x, input, env));
    if (pass) {
      // A second hit fails at once with D3138 and the remaining items are not tested; no hit at
      // all, as with an empty array, ends in D3139.
      if (found) fail("D3138", -1);
      found = true;
      result = items[i];
    }
  }
  if (!found) fail("D3139", -1);
  return result;
}

QV_JSONATA_BUILTIN(builtin_reduce) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  const Value& fn = arg(a, 1);
  int arity = function_arity(fn);
  // The arity is checked before the items are looked at, so a function with fewer than two
  // parameters fails even on an empty array.
  if (arity < 2) fail_value("D3050", -1, fn);
  const auto& items = x.as_array().items;
  Value acc;
  size_t start = 0;
  // Without an initial value the first item seeds the accumulator: summing [1,2,3] starts at 1,
  // then calls fn(1,2) and fn(3,3). An empty array without an initial value yields undefined.
  if (arg(a, 2).is_undefined() && !items.empty()) {
    acc = items[0];
    start = 1;
  } else {
    acc = arg(a, 2);
  }
  for (size_t i = start; i < items.size(); ++i) {
    Args cargs{acc, items[i]};
    // Index and whole array are passed only to functions that declare a third and fourth
    // parameter.
    if (arity >= 3) cargs.push_back(Value(i));
    if (arity >= 4) cargs.push_back(x);
    acc = apply(ctx, fn, cargs, input, env);
  }
  return acc;
}

}  // namespace qv::jsonata::detail
