/*
 * Builds and edits schema fragments as plain JSON values, in which members stand in the order they
 * were added. The editing functions change the value they are given: a boolean schema becomes an
 * object before it takes a keyword, and a schema becomes nullable either by widening its own
 * "type" or by moving whole into an anyOf beside a null schema. The building functions return
 * small new objects, and a reference takes its name through two escapes, JSON Pointer first and
 * percent encoding after it.
 */
#include "contract/schema/schema_ops.h"

#include <string>

#include "platform/url/percent.h"

namespace qv::schema {
namespace {

// Judges by "type" alone: {"type":["string","null"]} counts, while true, an enum that holds null
// or a $ref to a nullable definition does not.
bool admits_null(const json::Value& member) {
  if (!member.is_object()) return false;
  const auto* t = member.find("type");
  if (!t) return false;
  if (t->is_string()) return t->as_string() == "null";
  if (t->is_array())
    for (const auto& x : t->items())
      if (x.is_string() && x.as_string() == "null") return true;
  return false;
}

json::Value null_schema() {
  json::Value v = json::Value::object();
  v.append_member("type", json::Value("null"));
  return v;
}

}  // namespace

void json_map_insert_str(json::Value& schema, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  if (schema.is_bool()) {
    bool b = schema.as_bool();
    schema = json::Value::object();
    if (!b) schema.append_member("not", json::Value::object());
  }
  schema.set(key, json::Value(value));
}

void to_nullable_schema(json::Value& s) {
  if (s.is_bool()) {
    if (!s.as_bool()) s = null_schema();
    return;
  }
  if (!s.is_object()) return;
  // A bare anyOf that already lists null stays as it is, so a second call does not nest the
  // wrapped form again.
  if (s.size() == 1) {
    if (const auto* any = s.find("anyOf"); any && any->is_array()) {
      for (const auto& m : any->items())
        if (admits_null(m)) return;
    }
  }
  // Widening "type" would not help here, because these keywords would still reject null by
  // themselves. The whole schema, description included, moves into the first member.
  for (std::string_view k : {"if", "allOf", "anyOf", "oneOf", "$ref"}) {
    if (s.contains(k)) {
      json::Value list = json::Value::array();
      list.push_back(std::move(s));
      list.push_back(null_schema());
      s = json::Value::object();
      s.append_member("anyOf", std::move(list));
      return;
    }
  }
  if (auto* t = s.find("type")) {
    if (t->is_string()) {
      if (t->as_string() != "null") {
        json::Value list = json::Value::array();
        list.push_back(std::move(*t));
        list.push_back(json::Value("null"));
        *t = std::move(list);
      }
    } else if (t->is_array()) {
      bool has = false;
      for (const auto& x : t->items()) has = has || (x.is_string() && x.as_string() == "null");
      if (!has) t->push_back(json::Value("null"));
    }
  }
  if (const auto* c = s.find("const")) {
    // Copied before the erase, since c points into s.
    json::Value value = *c;
    s.erase("const");
    if (!value.is_null()) {
      json::Value list = json::Value::array();
      list.push_back(std::move(value));
      list.push_back(json::Value());
      s.set("enum", std::move(list));
    }
  } else if (auto* e = s.find("enum"); e && e->is_array()) {
    bool has = false;
    for (const auto& x : e->items()) has = has || x.is_null();
    if (!has) e->push_back(json::Value());
  }
}

json::Value string_const(std::string_view value) {
  json::Value v = json::Value::object();
  v.append_member("type", json::Value("string"));
  v.append_member("const", json::Value(value));
  return v;
}

void add_property(json::Value& schema, std::string_view name, bool optional, json::Value property) {
  if (schema.is_bool()) json_map_insert_str(schema, "type", "object");
  if (!schema.contains("properties")) schema.append_member("properties", json::Value::object());
  if (auto* p = schema.find("properties"); p->is_object()) p->set(name, std::move(property));
  if (optional) return;
  // "required" is created with its first name, so a schema whose properties are optional
  // throughout carries no empty list.
  if (!schema.contains("required")) schema.append_member("required", json::Value::array());
  if (auto* r = schema.find("required"); r->is_array()) r->push_back(json::Value(name));
}

std::string escape_definition_name(std::string_view name) {
  std::string pointer;
  pointer.reserve(name.size());
  for (char c : name) {
    // One pass over the input keeps the "~" of an escape from being escaped again: "a/b~c" gives
    // "a~1b~0c".
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
  return url::percent_encoded(pointer, url::percent_sets::kPointerFragment);
}

json::Value definition_ref(std::string_view name) {
  json::Value v = json::Value::object();
  v.append_member("$ref", json::Value("#/$defs/" + escape_definition_name(name)));
  return v;
}

}  // namespace qv::schema
