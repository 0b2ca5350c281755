// Built-in functions of the object family: $keys, $lookup, $spread, $merge, $sift, $each.
#include <unordered_set>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- objects
void keys_into(const Value& x, std::vector<Value>& out, std::unordered_set<std::string>& seen) {
  // Arrays are entered at any depth, but objects are not searched below their own members; other
  // values add nothing.
  check_stack(-1);
  if (x.is_array()) {
    for (const Value& v : x.as_array().items) keys_into(v, out, seen);
  } else if (x.is_object()) {
    // The set filters repeats while out keeps first-seen order: [{"a":1},{"b":2,"a":3}] gives "a",
    // "b".
    for (auto& [k, v] : x.as_object().members)
      if (seen.insert(k).second) out.emplace_back(k);
  }
}

QV_JSONATA_BUILTIN(builtin_keys) {
  std::vector<Value> out;
  std::unordered_set<std::string> seen;
  keys_into(arg(a, 0), out, seen);
  return seq_of(std::move(out));
}

Value lookup_in(const Value& x, const std::string& key) {
  if (x.is_array()) {
    check_stack(-1);
    std::vector<Value> out;
    for (const Value& v : x.as_array().items) {
      Value r = lookup_in(v, key);
      if (r.is_undefined()) continue;
      // Array results are flattened by one level. Looking up "a" in [{"a":[1,2]},{"a":3}] gives 1,
      // 2, 3, while a lookup in a single object returns its array whole.
      if (r.is_array()) for (const Value& y : r.as_array().items) out.push_back(y);
      else out.push_back(r);
    }
    return seq_of(std::move(out));
  }
  if (x.is_object()) {
    const Value* v = x.as_object().find(key);
    // A missing key is not an error; it gives undefined, which the array branch above then skips.
    return v ? *v : Value();
  }
  return Value();
}

QV_JSONATA_BUILTIN(builtin_lookup) { return lookup_in(arg(a, 0), arg(a, 1).as_string()); }

QV_JSONATA_BUILTIN(builtin_spread) {
  const Value& x = arg(a, 0);
  if (x.is_array()) {
    check_stack(-1);
    std::vector<Value> out;
    for (const Value& v : x.as_array().items) {
      // The recursive call expects an argument list, so each item is wrapped as the only argument.
      std::vector<Value> one{v};
      Value r = builtin_spread(ctx, one, input, env);
      if (r.is_array()) for (const Value& y : r.as_array().items) out.push_back(y);
      else if (!r.is_undefined()) out.push_back(r);
    }
    return seq_of(std::move(out));
  }
  if (x.is_object()) {
    std::vector<Value> out;
    for (auto& [k, v] : x.as_object().members) {
      // Each member gets a fresh object of its own: {"a":1,"b":2} becomes {"a":1}, {"b":2}. Append
      // is enough because the new object has no keys yet.
      Value o = make_object();
      o.as_object().append(k, v);
      out.push_back(o);
    }
    return seq_of(std::move(out));
  }
  return x;
}

QV_JSONATA_BUILTIN(builtin_merge) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  Value r = make_object();
  // Objects are taken in array order and stored with set, not append, because the same key may
  // occur in several of them.
  for (const Value& o : x.as_array().items)
    for (auto& [k, v] : o.as_object().members) r.as_object().set(k, v);
  return r;
}

QV_JSONATA_BUILTIN(builtin_sift) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  Value r = make_object();
  for (auto& [k, v] : x.as_object().members) {
    Value res = call_with_arity(ctx, arg(a, 1), v, Value(k), x, input, env);
    // Keys come from one object and so do not repeat, which is why append suffices here.
    if (truthy(res)) r.as_object().append(k, v);
  }
  // When nothing passes the test the result is undefined, not an empty object.
  if (r.as_object().size() == 0) return Value();
  return r;
}

QV_JSONATA_BUILTIN(builtin_each) {
  const Value& x = arg(a, 0);
  if (x.is_undefined()) return Value();
  std::vector<Value> out;
  for (auto& [k, v] : x.as_object().members) {
    Value res = call_with_arity(ctx, arg(a, 1), v, Value(k), x, input, env);
    // Undefined results leave no gap in the sequence.
    if (!res.is_undefined()) out.push_back(res);
  }
  return seq_of(std::move(out));
}

}  // namespace qv::jsonata::detail
