#include "orchestrator/mcp/tool_result.h"

#include "orchestrator/db/utilities.h"
#include "platform/json/writer.h"
#include "platform/mcp/service.h"
#include "platform/text/base64.h"

namespace qv::mcp_tools {

json::Value tool_text_result(const json::Value& value) { return mcp::text_tool_result(json::to_string(value), false); }

json::Value tool_error_result(const CoreError& error) {
  orch::log_core_error(error, "mcp");
  return mcp::text_tool_result(core_error_to_json(error), true);
}

void add_png_content(json::Value& result, std::string base64_png) {
  json::Value* content = result.find("content");
  content->push_back(json::Value::object(
      {{"type", json::Value("image")}, {"data", json::Value(std::move(base64_png))}, {"mimeType", json::Value("image/png")}}));
}

std::string base64_text(std::string_view bytes) { return qv::text::base64_encode(bytes); }

}  // namespace qv::mcp_tools
