#pragma once
// One tool of the catalogue: its name and the adapter that reads the call's arguments into the tool's
// record and runs its handler. Handlers give a value or an error; the adapter turns either into the
// tool result. Arguments that do not read end the call with -32602 "failed to deserialize parameters: ...",
// which the MCP layer hands to the agent as a result marked as an error.

#include <span>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/tool_args/tool_args.h"
#include "orchestrator/db/state.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/mcp/tool_result.h"
#include "platform/base/result.h"
#include "platform/http/task.h"
#include "platform/json/value.h"
#include "platform/mcp/service.h"

namespace qv::mcp_tools {

// What a handler gets of one "tools/call": the shared state and the request it serves.
struct ToolCall {
  orch::OrchestratorState& state;
  const mcp::CallContext& context;
  orch::StateHandle handle;  // the same state, for work that outlives the call
  // The caller the authentication layer attached (neither member for the local owner without header).
  orch::McpPrincipal principal() const { return orch::request_principal(context.http); }
};

using ToolValue = Result<json::Value, CoreError>;
using CallOutcome = Result<json::Value, mcp::RpcError>;  // a tool result, or a JSON-RPC error
using ToolAdapter = CallOutcome (*)(const ToolCall&, const json::Value& arguments);
// A tool that waits (a worker run): the task is suspended, not the thread.
using AsyncToolAdapter = http::Task<CallOutcome> (*)(const ToolCall* call, json::Value arguments);

struct ToolRoute {
  std::string_view name;
  ToolAdapter adapter = nullptr;
  AsyncToolAdapter async_adapter = nullptr;
};

mcp::RpcError deserialize_error(const codec::ReadError& error);

inline CallOutcome finish(ToolValue value) {
  if (!value) return tool_error_result(value.error());
  return tool_text_result(*value);
}

// A tool with an argument record.
template <class Args, ToolValue (*Handler)(const ToolCall&, Args)>
CallOutcome adapt(const ToolCall& call, const json::Value& arguments) {
  auto args = tool_args::read_args<Args>(arguments);
  if (!args) return Err(deserialize_error(args.error()));
  return finish(Handler(call, std::move(*args)));
}

// A tool without arguments: whatever the call sends is dropped unread.
template <ToolValue (*Handler)(const ToolCall&)>
CallOutcome adapt_none(const ToolCall& call, const json::Value&) {
  return finish(Handler(call));
}

// The effective workspace: the argument, else the caller's workspace header, else none.
std::optional<std::string> effective_workspace(const ToolCall& call, const std::optional<std::string>& argument);

// The routes of each group, in registration order.
std::span<const ToolRoute> app_tool_routes();
std::span<const ToolRoute> storage_tool_routes();
std::span<const ToolRoute> worker_tool_routes();
std::span<const ToolRoute> comment_tool_routes();

}  // namespace qv::mcp_tools
