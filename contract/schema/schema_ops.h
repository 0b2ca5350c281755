#pragma once
// Small operations on schema values that the body builders share.

#include <string_view>

#include "platform/json/value.h"

namespace qv::schema {

// The meta-schema of the JSON Schema edition that every generated schema follows.
inline constexpr std::string_view kMetaSchema = "https://json-schema.org/draft/2020-12/schema";

// Sets `key` to the text `value` unless the text is empty; a boolean schema is first made an
// object (true: {}, false: {"not": {}}). An existing key keeps its place.
void json_map_insert_str(json::Value& schema, std::string_view key, std::string_view value);

// Makes `schema` also admit null (the schema of an optional value).
void to_nullable_schema(json::Value& schema);

// {"type": "string", "const": value}.
json::Value string_const(std::string_view value);

// Adds a property: under "properties" (created at the end when absent), and its name to
// "required" (likewise) unless `optional`.
void add_property(json::Value& schema, std::string_view name, bool optional, json::Value property);

// The reference to a definition: {"$ref": "#/$defs/<name, escaped>"}.
json::Value definition_ref(std::string_view name);
// A definition name as it stands in a reference (JSON Pointer and URI fragment escapes).
std::string escape_definition_name(std::string_view name);

}  // namespace qv::schema
