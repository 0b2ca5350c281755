#pragma once
// The written order of a schema's keys: identifying and descriptive keywords first ("$id",
// "$schema", "title", "description", "type", "format", "properties"), the definitions last
// ("$defs", "definitions"), every other key in insertion order. Applied at every depth of a
// schema; the values that a schema carries as data ("default", "examples", "x-" keys) and the
// order of property names, definitions and list members are left as they are.

#include "platform/json/value.h"

namespace qv::schema {

// A copy of `schema` with the keys of every schema object in the written order.
json::Value ordered_schema_value(const json::Value& schema);

}  // namespace qv::schema
