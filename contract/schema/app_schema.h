#pragma once
// The JSON Schema of an app definition: the root schema made for the definition root, generated
// once per process and then served as it is.

#include <string>

#include "platform/json/value.h"

namespace qv::schema {

// The root schema of an app definition ("title" "AppDefinition", every type it reaches under
// "$defs"), keys in the schema key order.
const json::Value& app_definition_schema();
// The same as compact JSON text.
const std::string& app_definition_schema_text();

// The reference to the app definition's definition, made by `g` (adding the definition and
// everything it reaches on first use).
class Generator;
json::Value app_schema(Generator& g);

}  // namespace qv::schema
