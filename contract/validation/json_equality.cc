/*
 * Compares, hashes and reorders JSON values, each by recursion into arrays and objects. Equality
 * and hash form a pair: whatever the first treats as equal must hash alike, so a change to number
 * or member handling in one has to be matched in the other. Unequal values may still share a hash,
 * so a match has to be confirmed by comparison.
 */
#include "contract/validation/json_equality.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::validation {
namespace {

// The result depends on the order of mixing, which suits arrays, where [1,2] and [2,1] are
// different values.
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

bool json_values_equal(const json::Value& a, const json::Value& b) {
  if (a.is_number() && b.is_number()) {
    // 1 and 1.0 differ here, because one is an integer and the other is not.
    if (a.is_integer() != b.is_integer()) return false;
    if (a.is_integer()) return a.kind() == b.kind() && a == b;  // Uint holds every integer >= 0, Int the rest
    return a.as_double() == b.as_double();
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    auto x = a.items();
    auto y = b.items();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!json_values_equal(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes and distinct names, finding each member of a in b is enough; no second
    // search from b is needed.
    if (a.size() != b.size()) return false;
    for (const json::Member& m : a.members()) {
      const json::Value* other = b.find(m.key());
      if (other == nullptr || !json_values_equal(m.value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::size_t json_value_hash(const json::Value& v) {
  // The kind seeds the hash, so an empty array and an empty object start apart. Null has no
  // content to add and returns this seed.
  std::size_t h = static_cast<std::size_t>(v.kind()) * 0x100000001b3ULL;
  if (v.is_double()) {
    double d = v.as_double();
    if (d == 0) d = 0;  // -0.0 and 0.0 are equal
    return mix(h, std::hash<double>{}(d));
  }
  if (v.is_uint()) return mix(h, std::hash<std::uint64_t>{}(v.as_uint()));
  if (v.is_int()) return mix(h, std::hash<std::int64_t>{}(v.as_int()));
  if (v.is_bool()) return mix(h, v.as_bool() ? 1 : 2);
  if (v.is_string()) return mix(h, std::hash<std::string_view>{}(v.as_string()));
  if (v.is_array()) {
    for (const json::Value& item : v.items()) h = mix(h, json_value_hash(item));
    return h;
  }
  if (v.is_object()) {
    // Members in any order: combined by a sum, which does not depend on their order.
    std::size_t sum = 0;
    for (const json::Member& m : v.members()) {
      sum += mix(std::hash<std::string_view>{}(m.key()), json_value_hash(m.value));
    }
    return mix(h, sum);
  }
  return h;
}

// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. Arrays keep their element order,
// since it is part of their value.
json::Value canonical_json_value(json::Value v) {
  if (v.is_array()) {
    for (json::Value& item : v.items()) item = canonical_json_value(std::move(item));
    return v;
  }
  if (!v.is_object()) return v;
  // Pointers are sorted instead of members, and each value is then moved out once. They point into
  // v, so v must not gain or lose members until the last move.
  std::vector<json::Member*> members;
  members.reserve(v.size());
  for (json::Member& m : v.members()) members.push_back(&m);
  std::sort(members.begin(), members.end(),
            [](const json::Member* a, const json::Member* b) { return a->key() < b->key(); });
  json::Value out = json::Value::object();
  out.reserve(members.size());
  for (json::Member* m : members) out.append_member(m->key(), canonical_json_value(std::move(m->value)));
  return out;
}

}  // namespace qv::validation
