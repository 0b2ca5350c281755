// The worker and secret tools: secrets of an app's worker (stored, listed, deleted; a value never comes
// back), running a declared action, the worker's status and its recent runs.
#include "contract/codec/codec.h"
#include "orchestrator/db/access.h"
#include "orchestrator/mcp/blocking_call.h"
#include "orchestrator/mcp/tool_route.h"
#include "orchestrator/workers/worker_records.h"
#include "orchestrator/workers/worker_run.h"
#include "orchestrator/workers/worker_secrets.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

using namespace tool_args;

ToolValue handle_set_app_secret(const ToolCall& call, SetSecretArgs args) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
  return workers::set_worker_secret(call.state, account, args.app_id, args.secret_id, args.value);
}

ToolValue handle_list_app_secrets(const ToolCall& call, AppArgs args) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
  return workers::list_worker_secrets(call.state, account, args.app_id);
}

ToolValue handle_delete_app_secret(const ToolCall& call, SecretArgs args) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
  QV_TRY_ASSIGN(bool deleted, workers::delete_worker_secret(call.state, account, args.app_id, args.secret_id));
  return Value::object({{"deleted", Value(deleted)}});
}

ToolValue handle_get_app_worker_status(const ToolCall& call, AppArgs args) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
  QV_TRY_ASSIGN(orch::WorkerStatus status, workers::worker_status(call.state, account, args.app_id));
  Value v;
  codec::to_value(status, v);
  return v;
}

ToolValue handle_list_worker_runs(const ToolCall& call, AppArgs args) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
  QV_TRY_ASSIGN(std::vector<orch::WorkerStatus> runs, workers::worker_run_history(call.state, account, args.app_id));
  Value list = Value::array();
  for (std::size_t i = 0; i < runs.size() && i < 50; ++i) {
    Value v;
    codec::to_value(runs[i], v);
    list.push_back(std::move(v));
  }
  return Value::object({{"runs", std::move(list)}});
}

// Runs the action to its end: finished, failed or out of time.
ToolValue invoke_app_worker(orch::OrchestratorState& state, const InvokeArgs& args,
                            const std::optional<std::string>& workspace) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(workers::WorkerRunOutcome outcome,
                workers::invoke_worker_action(state, account, args.app_id, args.action, args.args, workspace,
                                              {args.app_id}, std::nullopt));
  Value v;
  codec::to_value(workers::WorkerInvokeReply{std::move(outcome.result), std::move(outcome.updated_entries)}, v);
  return v;
}

http::Task<CallOutcome> adapt_invoke_app_worker(const ToolCall* call, json::Value arguments) {
  auto args = tool_args::read_args<InvokeArgs>(arguments);
  if (!args) co_return Err(deserialize_error(args.error()));
  const std::optional<std::string> workspace = effective_workspace(*call, args->workspace_id);
  orch::OrchestratorState* state = &call->state;
  BlockingJob<ToolValue> job{[state, a = &*args, workspace] { return invoke_app_worker(*state, *a, workspace); }, {}};
  ToolValue value = co_await RunBlocking<ToolValue>{&job};
  co_return finish(std::move(value));
}

constexpr ToolRoute kRoutes[] = {
    {"set_app_secret", &adapt<SetSecretArgs, &handle_set_app_secret>},
    {"list_app_secrets", &adapt<AppArgs, &handle_list_app_secrets>},
    {"delete_app_secret", &adapt<SecretArgs, &handle_delete_app_secret>},
    {"invoke_app_worker", nullptr, &adapt_invoke_app_worker},
    {"get_app_worker_status", &adapt<AppArgs, &handle_get_app_worker_status>},
    {"list_worker_runs", &adapt<AppArgs, &handle_list_worker_runs>},
};

}  // namespace

std::span<const ToolRoute> worker_tool_routes() { return kRoutes; }

}  // namespace qv::mcp_tools
