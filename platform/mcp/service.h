#pragma once
// The MCP endpoint: JSON-RPC 2.0 over streamable HTTP, mounted on one path of the HTTP router.
//
// - POST carries one JSON-RPC message. Requests are answered with one JSON reply; notifications and
//   responses are accepted with 202 and no body.
// - "initialize" opens a session (its id travels in "Mcp-Session-Id"); other requests must name a live
//   session (400 without one, 404 for an unknown or expired one), unless they run under the per-request
//   protocol: "server/discover", or a request whose "_meta" states the per-request version or later.
// - GET opens the session's event stream (keep-alive comments; the server sends no requests of its own);
//   DELETE ends the session. Sessions live in memory and expire after an idle time.
// - tools/list and tools/call go to a `ToolProvider` made per session by the layer above; every other
//   method gets a fixed default answer.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/http/message.h"
#include "platform/http/router.h"
#include "platform/http/runtime.h"
#include "platform/http/task.h"
#include "platform/json/value.h"

namespace qv::mcp {

struct RpcError {
  int code;
  std::string message;
  std::optional<json::Value> data;
};

// What a tool handler sees of the request it serves.
struct CallContext {
  const http::Request& http;       // headers and the attributes the authentication layer attached
  std::string_view session_id;     // empty under the per-request protocol without a session
  std::string_view protocol_version;
};

class ToolProvider {
 public:
  virtual ~ToolProvider() = default;
  // The JSON array of every tool descriptor, sorted by name: the "tools" member of "tools/list", sent as is.
  virtual std::string_view tools_json() const = 0;
  // The descriptor ("name", "description", "inputSchema") of the tool with exactly that name, or null.
  virtual const json::Value* find_tool(std::string_view name) const = 0;
  // Runs a tool known to `find_tool`; gives the tool result object ("content", "isError") or a JSON-RPC
  // error. An error -32602 whose message begins "failed to deserialize parameters:" reaches the agent as a
  // tool result marked as an error.
  virtual http::Task<qv::Result<json::Value, RpcError>> call(std::string_view name, json::Value arguments,
                                                             const CallContext& context) = 0;
};

struct ServerInfo {
  std::string name;
  std::string version;
  std::string instructions;                           // empty: none
  json::Value capabilities = json::Value::object();   // e.g. {"tools":{}}
};

struct ServiceOptions {
  // A session without requests and without an open event stream for this long is forgotten.
  std::chrono::steady_clock::duration idle_timeout = std::chrono::minutes(30);
  // How often idle sessions are looked for.
  std::chrono::steady_clock::duration sweep_every = std::chrono::minutes(1);
  // Keep-alive comments on a session's event stream.
  std::chrono::steady_clock::duration ping_every = std::chrono::seconds(15);
};

class McpService {
 public:
  // `factory` gives the provider of a new session (and of each request served without a session).
  McpService(http::Runtime& runtime, ServerInfo info, std::function<std::shared_ptr<ToolProvider>()> factory,
             ServiceOptions options = {});
  ~McpService();
  McpService(const McpService&) = delete;
  McpService& operator=(const McpService&) = delete;

  // The handler to mount at the endpoint's path; it keeps the service's state alive.
  http::Handler handler() const;
  std::size_t session_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The tool result of a text: {"content":[{"type":"text","text":TEXT}],"isError":IS_ERROR}.
json::Value text_tool_result(std::string text, bool is_error);

}  // namespace qv::mcp
