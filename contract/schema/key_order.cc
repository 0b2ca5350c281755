/*
 * Rebuilds a schema with its keys in a fixed order: the head keys, the others as they came, then
 * the definitions. Each key decides how its value is walked, so that names and data are not
 * mistaken for keywords.
 */
#include "contract/schema/key_order.h"

#include <array>
#include <string_view>

namespace qv::schema {
namespace {

constexpr std::array<std::string_view, 7> kHead = {"$id", "$schema", "title", "description", "type", "format", "properties"};
constexpr std::array<std::string_view, 2> kTail = {"$defs", "definitions"};

enum class Mode { Schema, Map, Plain };

bool is_fixed(std::string_view key) {
  for (auto k : kHead)
    if (k == key) return true;
  for (auto k : kTail)
    if (k == key) return true;
  return false;
}

// Under "properties" and its like the keys are names: a property called "title" keeps its place,
// though its value is ordered as a schema. Defaults, examples and "x-" values are data and are
// copied untouched.
Mode mode_of(std::string_view key) {
  if (key == "default" || key == "examples") return Mode::Plain;
  if (key.size() >= 2 && key[0] == 'x' && key[1] == '-') return Mode::Plain;
  if (key == "$defs" || key == "properties" || key == "definitions" || key == "dependentSchemas" ||
      key == "patternProperties")
    return Mode::Map;
  return Mode::Schema;
}

json::Value write(const json::Value& v, Mode mode);

void put(json::Value& out, std::string_view key, const json::Value& v) {
  out.append_member(key, write(v, mode_of(key)));
}

json::Value write(const json::Value& v, Mode mode) {
  if (mode == Mode::Plain) return v;
  if (v.is_array()) {
    json::Value out = json::Value::array();
    out.reserve(v.size());
    for (const auto& item : v.items()) out.push_back(write(item, Mode::Schema));
    return out;
  }
  if (!v.is_object()) return v;
  json::Value out = json::Value::object();
  out.reserve(v.size());
  if (mode == Mode::Map) {
    for (const auto& m : v.members()) out.append_member(m.key(), write(m.value, Mode::Schema));
    return out;
  }
  for (auto k : kHead)
    if (const auto* f = v.find(k)) put(out, k, *f);
  // Skipping the fixed keys keeps them from being written twice.
  for (const auto& m : v.members())
    if (!is_fixed(m.key())) put(out, m.key(), m.value);
  for (auto k : kTail)
    if (const auto* f = v.find(k)) put(out, k, *f);
  return out;
}

}  // namespace

json::Value ordered_schema_value(const json::Value& schema) { return write(schema, Mode::Schema); }

}  // namespace qv::schema
