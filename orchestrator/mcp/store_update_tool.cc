/*
 * Turns the tool's arguments into one store update request, awaits its outcome and encodes that as
 * the reply.
 */
#include "orchestrator/mcp/store_update_tool.h"

#include "contract/codec/codec.h"
#include "orchestrator/apps/store_updates.h"

namespace qv::mcp_tools {

// Unreadable arguments end as a protocol error, while a failed request goes through finish as the
// tool's own result.
http::Task<CallOutcome> adapt_update_app_from_store(const ToolCall* call, json::Value arguments) {
  auto args = tool_args::read_args<tool_args::UpdateAppFromStoreArgs>(arguments);
  if (!args) co_return Err(deserialize_error(args.error()));
  const orch::McpPrincipal principal = call->principal();
  // Filled by position: the caller's device comes first, the device named in the arguments second.
  // A missing "replace" counts as false.
  apps::StoreUpdateAsk ask{principal.device_id,   args->device_id, effective_workspace(*call, args->workspace_id),
                           args->app_id,          args->store_url, args->replace.value_or(false)};
  auto outcome = co_await apps::request_store_update(call->handle, std::move(ask), apps::kStoreUpdateWait,
                                                     &call->context.http);
  if (!outcome) co_return finish(Err(std::move(outcome.error())));
  json::Value result;
  codec::to_value(*outcome, result);
  co_return finish(std::move(result));
}

}  // namespace qv::mcp_tools
