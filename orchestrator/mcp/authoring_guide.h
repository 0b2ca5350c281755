#pragma once
// The Korean guide for agents that write apps, sent as the MCP server's instructions: lines ended by
// CR LF, the last one included.

#include <string_view>

namespace qv::mcp_tools {

std::string_view authoring_guide();

}  // namespace qv::mcp_tools
