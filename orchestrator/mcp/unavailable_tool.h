#pragma once
// A tool whose service this server does not offer yet: its arguments are read as usual, then the call
// answers MCP_TOOL_UNAVAILABLE naming the tool.

#include "contract/error/catalogue_gen.h"
#include "orchestrator/mcp/tool_route.h"

namespace qv::mcp_tools {

template <class Args, const std::string_view* Name>
CallOutcome unavailable(const ToolCall&, const json::Value& arguments) {
  auto args = tool_args::read_args<Args>(arguments);
  if (!args) return Err(deserialize_error(args.error()));
  return tool_error_result(err_mcp_tool_unavailable(*Name));
}

template <const std::string_view* Name>
CallOutcome unavailable_none(const ToolCall&, const json::Value&) {
  return tool_error_result(err_mcp_tool_unavailable(*Name));
}

}  // namespace qv::mcp_tools
