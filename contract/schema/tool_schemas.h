#pragma once
// Input schemas of the tools, by tool name: each made once per process, on first use, and then
// served as compact JSON text.

#include <span>
#include <string>
#include <string_view>

#include "contract/codec/describe.h"
#include "platform/json/value.h"

namespace qv::schema {

// The input schema of a tool whose arguments are read into `record`: its root schema without
// "title" and "description", keys in the schema key order.
json::Value tool_input_schema(const codec::TypeDesc& record);

// The input schema of the tool `name`, or null for a name that is no tool.
const std::string* tool_input_schema_text(std::string_view name);
// The names of the tools that have an input schema, in a fixed order.
std::span<const std::string_view> tool_names();

}  // namespace qv::schema
