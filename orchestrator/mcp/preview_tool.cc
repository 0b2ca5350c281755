// preview_app: the preview of a stored app or of a definition, with the caller's workspace when the
// agent names none. The preview blocks while a source's request is in flight, so it runs on a thread
// of its own; relayed sources go through the account's relay connections.
#include "contract/error/catalogue_gen.h"
#include "orchestrator/connections/connection_relay.h"
#include "orchestrator/mcp/app_tools.h"
#include "orchestrator/mcp/blocking_call.h"
#include "orchestrator/preview/preview.h"
#include "platform/json/writer.h"
#include "platform/mcp/service.h"

namespace qv::mcp_tools {

namespace {

using Relayed = Result<preview::RelayReply, preview::RelayFailure>;

preview::RelayFailure relay_failure(connections::RelayError error) {
  return preview::RelayFailure{std::move(error.error), static_cast<std::uint16_t>(error.status)};
}

// A GET of a preview source through the named relay connection of the account.
Relayed relay_for_preview(orch::OrchestratorState& state, const std::string& account_id,
                          const preview::RelayRequest& request) {
  auto connection = connections::load_relay_connection(state, account_id, request.connection);
  if (!connection) return Err(relay_failure(std::move(connection).error()));
  connections::ConnectionRequest outgoing;
  outgoing.app_id = request.app_id;
  outgoing.method = def::HttpMethod::Get;
  outgoing.path = request.path;
  if (!request.query.empty()) outgoing.query = request.query;
  outgoing.accept = request.accept == "text" ? connections::ConnectionAccept::Text : connections::ConnectionAccept::Json;
  auto reply = connections::relay_connection_request(*connection, outgoing, request.access);
  if (!reply) return Err(relay_failure(std::move(reply).error()));
  preview::RelayReply out;
  out.status = reply->status;
  out.text = std::move(reply->text);
  out.json = std::move(reply->json);
  out.bytes = out.text ? out.text->size() : out.json ? json::to_string(*out.json).size() : 0;
  return out;
}

Result<std::string, CoreError> run_preview(orch::OrchestratorState& state, const tool_args::PreviewArgs& args) {
  preview::PreviewServices services;
  services.relay = [&state](const std::string& account_id, const preview::RelayRequest& request) {
    return relay_for_preview(state, account_id, request);
  };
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
