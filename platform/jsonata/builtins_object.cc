// Built-in functions of the object family: $keys, $lookup, $spread, $merge, $sift, $each.
#include <unordered_set>

#include "platform/jsonata/builtins.h"

namespace qv::jsonata::detail {

// --- objects
void keysInto(const Value& x, std::vector<Value>& out, std::unordered_set<std::string>& seen) {
  checkStack(-1);
  if (x.isArray()) {
    for (const Value& v : x.asArray().items) keysInto(v, out, seen);
  } else if (x.isObject()) {
    for (auto& [k, v] : x.asObject().members)
      if (seen.insert(k).second) out.emplace_back(k);
  }
}

QV_JSONATA_BUILTIN(fKeys) {
  std::vector<Value> out;
  std::unordered_set<std::string> seen;
  keysInto(arg(a, 0), out, seen);
  return seqOf(std::move(out));
}

Value lookupIn(const Value& x, const std::string& key) {
  if (x.isArray()) {
    checkStack(-1);
    std::vector<Value> out;
    for (const Value& v : x.asArray().items) {
      Value r = lookupIn(v, key);
      if (r.isUndefined()) continue;
      if (r.isArray()) for (const Value& y : r.asArray().items) out.push_back(y);
      else out.push_back(r);
    }
    return seqOf(std::move(out));
  }
  if (x.isObject()) {
    const Value* v = x.asObject().find(key);
    return v ? *v : Value();
  }
  return Value();
}

QV_JSONATA_BUILTIN(fLookup) { return lookupIn(arg(a, 0), arg(a, 1).asString()); }

QV_JSONATA_BUILTIN(fSpread) {
  const Value& x = arg(a, 0);
  if (x.isArray()) {
    checkStack(-1);
    std::vector<Value> out;
    for (const Value& v : x.asArray().items) {
      std::vector<Value> one{v};
      Value r = fSpread(ctx, one, input, env);
      if (r.isArray()) for (const Value& y : r.asArray().items) out.push_back(y);
      else if (!r.isUndefined()) out.push_back(r);
    }
    return seqOf(std::move(out));
  }
  if (x.isObject()) {
    std::vector<Value> out;
    for (auto& [k, v] : x.asObject().members) {
      Value o = makeObject();
      o.asObject().append(k, v);
      out.push_back(o);
    }
    return seqOf(std::move(out));
  }
  return x;
}

QV_JSONATA_BUILTIN(fMerge) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  Value r = makeObject();
  for (const Value& o : x.asArray().items)
    for (auto& [k, v] : o.asObject().members) r.asObject().set(k, v);
  return r;
}

QV_JSONATA_BUILTIN(fSift) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  Value r = makeObject();
  for (auto& [k, v] : x.asObject().members) {
    Value res = callWithArity(ctx, arg(a, 1), v, Value(k), x, input, env);
    if (truthy(res)) r.asObject().append(k, v);
  }
  if (r.asObject().size() == 0) return Value();
  return r;
}

QV_JSONATA_BUILTIN(fEach) {
  const Value& x = arg(a, 0);
  if (x.isUndefined()) return Value();
  std::vector<Value> out;
  for (auto& [k, v] : x.asObject().members) {
    Value res = callWithArity(ctx, arg(a, 1), v, Value(k), x, input, env);
    if (!res.isUndefined()) out.push_back(res);
  }
  return seqOf(std::move(out));
}

}  // namespace qv::jsonata::detail
