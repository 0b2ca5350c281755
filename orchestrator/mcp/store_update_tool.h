#pragma once
// tool_update_app_from_store: asks one of the user's shells to update an app from its store (or to
// install it) and reports what the shell did; the call waits for the shell's answer.

#include "orchestrator/mcp/tool_route.h"

namespace qv::mcp_tools {

http::Task<CallOutcome> adapt_update_app_from_store(const ToolCall* call, json::Value arguments);

}  // namespace qv::mcp_tools
