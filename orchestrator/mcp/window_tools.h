#pragma once
// The window tools read_window and act_window: the action checks made before any shell is asked, and
// the tool result of an exchange (the report as text, the picture as a second content when one came).

#include <optional>

#include "platform/base/result.h"
#include "contract/declarations/window_control.h"
#include "orchestrator/devices/window_control.h"
#include "orchestrator/mcp/tool_route.h"

namespace qv::mcp_tools {

// The first rule the action breaks: typed text over 16 KiB, a scroll amount outside 1 to 10,000.
Result<void, CoreError> check_window_action(const decl::WindowAction& action);

// A failure that carries an "applied" value gets the line "applied: true|false" once in its details.
json::Value window_control_tool_result(Result<devices::WindowControlOutcome, devices::WindowControlFault> outcome);

http::Task<CallOutcome> adapt_read_window(const ToolCall* call, json::Value arguments);
http::Task<CallOutcome> adapt_act_window(const ToolCall* call, json::Value arguments);

}  // namespace qv::mcp_tools
