#pragma once
// The request layers of the local server: the per-route body limit, the device layer of "/api/device"
// and the MCP layer of "/mcp". The authentication layers refuse before any body byte is read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/db/access.h"
#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::orch {

// The token of "authorization: Bearer TOKEN" (first value, visible ASCII or tab only, the prefix
// case-sensitive); nothing when the header does not read so.
std::optional<std::string_view> read_bearer_token(const http::Request& req);

// Reads the whole body up to `limit` bytes before the route; a longer body is answered 413
// SERVER_HTTP_BODY_TOO_LARGE naming the limit.
http::Layer http_body_limit_layer(std::size_t limit);
// Accepts a token of a device that is not revoked, checks the workspace of workspace paths against the
// device's account, and attaches the `DeviceIdentity`.
http::Layer device_auth_layer(StateHandle state);
// Accepts the local token (the local owner) or a device token of the MCP principal's account, checks the
// workspace header, and attaches the `McpPrincipal`.
http::Layer mcp_auth_layer(StateHandle state);

// The caller a request carries, or the local owner without workspace when no layer attached one.
McpPrincipal request_principal(const http::Request& req);

}  // namespace qv::orch
