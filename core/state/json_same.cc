/*
 * Compares two JSON trees by recursion and stops at the first difference. Arrays and objects are
 * measured by size before their contents are visited, and the map comparison hands each pair of
 * values to the same function.
 */
#include "core/state/json_same.h"

#include <string_view>
#include <unordered_map>

namespace qv::core {

bool json_same(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::Null:
      return true;
    case json::Kind::Bool:
      return a.as_bool() == b.as_bool();
    case json::Kind::Uint:
      return a.as_uint() == b.as_uint();
    case json::Kind::Int:
      return a.as_int() == b.as_int();
    case json::Kind::Double:
      // A NaN does not equal itself, so a value holding one counts as changed even against its own
      // copy.
      return a.as_double() == b.as_double();
    case json::Kind::String:
      return a.as_string() == b.as_string();
    case json::Kind::Array: {
      auto x = a.items();
      auto y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!json_same(x[i], y[i])) return false;
      return true;
    }
    case json::Kind::Object: {
      auto x = a.members();
      auto y = b.members();
      if (x.size() != y.size()) return false;
      // Same order (the usual case): one pass. Otherwise look each member up by key.
      bool in_order = true;
      for (std::size_t i = 0; i < x.size() && in_order; ++i) {
        if (x[i].key() != y[i].key()) in_order = false;
        else if (!json_same(x[i].value, y[i].value)) return false;
      }
      if (in_order) return true;
      // Reached when a key is out of place: for a, b against b, a the first pass stops at once and
      // this lookup decides. The keys are views into b, which outlives the table.
      std::unordered_map<std::string_view, const json::Value*> by_key;
      by_key.reserve(y.size());
      for (const auto& m : y) by_key[m.key()] = &m.value;
      // Sizes are equal already, so with unique keys finding each member of a in b is enough.
      for (const auto& m : x) {
        auto it = by_key.find(m.key());
        if (it == by_key.end() || !json_same(m.value, *it->second)) return false;
      }
      return true;
    }
  }
  return false;
}

bool json_map_same(const std::map<std::string, json::Value>& a, const std::map<std::string, json::Value>& b) {
  if (a.size() != b.size()) return false;
  // Both maps iterate in key order, so equal maps line up pair by pair.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !json_same(i->second, j->second)) return false;
  return true;
}

}  // namespace qv::core
