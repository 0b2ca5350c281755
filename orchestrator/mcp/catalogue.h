#pragma once
// The tool catalogue of the MCP endpoint: 37 tools in four groups (app and account, storage, worker,
// comment), each with its Korean description and input schema; "tools/list" sorted by name from one text
// made once per process; calls routed by exact name.

#include <memory>
#include <span>
#include <string_view>

#include "orchestrator/db/state.h"
#include "orchestrator/server/http_router.h"
#include "platform/mcp/service.h"

namespace qv::mcp_tools {

struct ToolDescription {
  std::string_view name;
  std::string_view description;
};

// The 37 tools in registration order (the app and account tools first, then storage, worker, comment).
std::span<const ToolDescription> tool_descriptions();

// The catalogue a new MCP session serves, over the shared state.
std::shared_ptr<mcp::ToolProvider> make_tool_catalogue(orch::StateHandle state);

// What the local server's MCP endpoint serves: the authoring guide as instructions and this catalogue.
orch::McpTools local_server_mcp_tools();

}  // namespace qv::mcp_tools
