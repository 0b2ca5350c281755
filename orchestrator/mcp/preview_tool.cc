// preview_app: the preview of a stored app or of a definition, with the caller's workspace when the
// agent names none. The preview blocks while a source's request is in flight, so it runs on a thread
// of its own; relayed sources go through the account's relay connections.
#include "contract/error/catalogue_gen.h"
#include "orchestrator/mcp/app_tools.h"
#include "orchestrator/mcp/blocking_call.h"
#include "orchestrator/preview/preview.h"
#include "orchestrator/preview/server_relay.h"
#include "platform/json/writer.h"
#include "platform/mcp/service.h"

namespace qv::mcp_tools {

namespace {

Result<std::string, CoreError> run_preview(orch::OrchestratorState& state, const tool_args::PreviewArgs& args) {
  preview::PreviewServices services;
  services.relay = preview::server_relay(state);
  return preview::preview_app_definition(state, args, services);
}

}  // namespace

http::Task<CallOutcome> adapt_preview_app(const ToolCall* call, json::Value arguments) {
  auto args = tool_args::read_args<tool_args::PreviewArgs>(arguments);
  if (!args) co_return Err(deserialize_error(args.error()));
  args->workspace_id = effective_workspace(*call, args->workspace_id);
  orch::OrchestratorState* state = &call->state;
  using Report = Result<std::string, CoreError>;
  BlockingJob<Report> job{[state, a = &*args] { return run_preview(*state, *a); }, {}};
  Report report = co_await RunBlocking<Report>{&job};
  if (!report) co_return tool_error_result(report.error());
  co_return mcp::text_tool_result(std::move(*report), false);
}

}  // namespace qv::mcp_tools
