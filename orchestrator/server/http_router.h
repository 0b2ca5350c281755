#pragma once
// The local server's HTTP interface over its shared state: "/api/health", the MCP endpoint "/mcp" (MCP
// layer, then the 48 MiB body limit, then the MCP service) and the device block under "/api/device"
// (device layer before each route's body limit).

#include <functional>
#include <memory>
#include <string>

#include "orchestrator/db/state.h"
#include "platform/http/router.h"
#include "platform/http/runtime.h"
#include "platform/mcp/service.h"

namespace qv::orch {

inline constexpr std::size_t kMcpBodyLimit = 48u << 20;

struct HttpApi {
  std::shared_ptr<const http::Router> router;
  std::shared_ptr<mcp::McpService> mcp;  // holds the MCP sessions
};

// What the MCP endpoint serves: its instructions and the tool catalogue of each new session. The
// start-up passes the server's own (orchestrator/mcp); without a catalogue nothing is listed and every call
// answers "tool not found".
struct McpTools {
  std::string instructions;
  std::function<std::shared_ptr<mcp::ToolProvider>(StateHandle)> catalogue;
};

HttpApi build_http_router(StateHandle state, http::Runtime& runtime, McpTools tools);

// The MCP server's identity, capabilities (tools only) and the given instructions.
mcp::ServerInfo mcp_server_info(std::string instructions);

}  // namespace qv::orch
