#pragma once
// Input schemas of the tools, by tool name: each made once per process, on first use, and then
// served as compact JSON text.

#include <span>
#include <string>
#include <string_view>

namespace qv::schema {

// The input schema of the tool `name`, or null for a name that is no tool.
const std::string* tool_input_schema_text(std::string_view name);
// The names of the tools that have an input schema, in a fixed order.
std::span<const std::string_view> tool_names();

}  // namespace qv::schema
