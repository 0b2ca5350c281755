#pragma once
// How every tool answers: a value as one compact JSON text, a failure as the error record's JSON in a
// result marked as an error (and logged with the class "mcp").

#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/json/value.h"

namespace qv::mcp_tools {

// {"content":[{"type":"text","text":<compact JSON of value>}],"isError":false}
json::Value tool_text_result(const json::Value& value);
// Logs the error, then {"content":[{"type":"text","text":<error JSON>}],"isError":true}.
json::Value tool_error_result(const CoreError& error);
// Appends {"type":"image","data":<base64>,"mimeType":"image/png"} to a result's contents.
void add_png_content(json::Value& result, std::string base64_png);
// Standard Base64 with "=" padding.
std::string base64_text(std::string_view bytes);

}  // namespace qv::mcp_tools
