// The worker and secret tools: secrets of an app's worker (stored, listed, deleted; a value never comes
// back), running a declared action, the worker's status and its recent runs.
#include "contract/codec/codec.h"
#include "orchestrator/db/access.h"
#include "orchestrator/mcp/blocking_call.h"
#include "platform/http/channel.h"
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

// Starts the action: it is queued behind the app's earlier runs and the task awaits the receiver, so no
// thread waits for the run's turn. (A plain function: the arguments never become coroutine parameters.)
http::Receiver<workers::WorkerRunOutcomeOrError> start_invoke(const ToolCall& call, const std::string& account,
                                                              const InvokeArgs& args,
                                                              const std::optional<std::string>& workspace) {
  auto [sender, receiver] = http::one_shot<workers::WorkerRunOutcomeOrError>();
  auto answer = std::make_shared<http::OneShotSender<workers::WorkerRunOutcomeOrError>>(std::move(sender));
  // The call's own handle keeps the state while the run goes on; a call made without one borrows it.
  orch::StateHandle state = call.handle ? call.handle : orch::StateHandle(orch::StateHandle(), &call.state);
  workers::start_worker_action(std::move(state), account, args.app_id, args.action, args.args, workspace,
                               {args.app_id},
                               [answer](workers::WorkerRunOutcomeOrError ran) { answer->send(std::move(ran)); });
  return std::move(receiver);
}

ToolValue invoke_reply(workers::WorkerRunOutcomeOrError ran) {
  if (!ran) return Err(std::move(ran).error());
  Value v;
  codec::to_value(workers::WorkerInvokeReply{std::move(ran->result), std::move(ran->updated_entries)}, v);
  return v;
}

// Runs the action to its end: finished, failed or out of time.
http::Task<CallOutcome> adapt_invoke_app_worker(const ToolCall* call, json::Value arguments) {
  auto args = tool_args::read_args<InvokeArgs>(arguments);
  if (!args) co_return Err(deserialize_error(args.error()));
  const std::optional<std::string> workspace = effective_workspace(*call, args->workspace_id);
  auto account = orch::mcp_principal_account_id(call->state);
  if (!account) co_return finish(Err(std::move(account).error()));
  auto receiver = start_invoke(*call, *account, *args, workspace);
  auto got = co_await receiver.next();
  if (!got) co_return Err(mcp::RpcError{-32603, "The worker run ended without an answer", std::nullopt});
  co_return finish(invoke_reply(std::move(*got.value)));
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
