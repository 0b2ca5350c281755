#pragma once
// What the MCP layer speaks: the supported protocol versions and their negotiation, the per-request
// "_meta" members, and the JSON-RPC error codes it answers with.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qv::mcp {

// Oldest first; comparisons are byte by byte.
inline constexpr std::array<std::string_view, 5> kSupportedVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
// The newest version; from it on, each request states its own version in "_meta".
inline constexpr std::string_view kPerRequestVersion = "2026-07-28";
// What "initialize" answers for a version it does not take over.
inline constexpr std::string_view kFallbackVersion = "2025-11-25";

inline constexpr std::string_view kMetaProtocolVersion = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaClientCapabilities = "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kMetaServerInfo = "io.modelcontextprotocol/serverInfo";

namespace rpc_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int unsupported_version = -32022;
// Transport refusals, as MCP servers commonly number them.
inline constexpr int bad_request = -32000;
inline constexpr int session_not_found = -32001;
}  // namespace rpc_code

bool is_supported_version(std::string_view version);

// The version "initialize" answers for the requested one: a listed version older than the per-request
// version is taken over; anything else gets the fallback.
std::string_view negotiate_version(std::string_view requested);

// "2024-11-05, 2025-03-26, ..." for messages.
std::string supported_versions_text();
json::Value supported_versions_array();

}  // namespace qv::mcp
