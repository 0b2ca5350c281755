#include "orchestrator/mcp/tool_result.h"

#include "orchestrator/db/utilities.h"
#include "platform/json/writer.h"
#include "platform/mcp/service.h"

namespace qv::mcp_tools {

json::Value tool_text_result(const json::Value& value) { return mcp::text_tool_result(json::to_string(value), false); }

json::Value tool_error_result(const CoreError& error) {
  orch::log_core_error(error, "mcp");
  return mcp::text_tool_result(core_error_to_json(error), true);
}

}  // namespace qv::mcp_tools
