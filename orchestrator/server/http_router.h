#pragma once
// The local server's HTTP interface over its shared state: "/api/health", the MCP endpoint "/mcp" (MCP
// layer, then the 48 MiB body limit, then the MCP service) and the device block under "/api/device"
// (device layer before each route's body limit).

#include <memory>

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

HttpApi build_http_router(StateHandle state, http::Runtime& runtime);

// The MCP server's identity and capabilities (tools only).
mcp::ServerInfo mcp_server_info();

}  // namespace qv::orch
