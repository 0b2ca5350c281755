#include "orchestrator/workers/worker_run.h"

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/workers/worker_decl.h"
#include "orchestrator/workers/worker_process.h"

namespace qv::workers {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> trigger_kind(const json::Value& trigger) {
  if (!trigger.is_object()) return std::nullopt;
  const json::Value* kind = trigger.find("kind");
  if (!kind || !kind->is_string()) return std::nullopt;
  return std::string(kind->as_string());
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from).append(with);
  }
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

CoreError redact_secrets(CoreError error, const std::map<std::string, std::string, std::less<>>& secrets) {
  std::vector<std::string_view> values;
  for (const auto& [id, value] : secrets) {
    if (!value.empty()) values.push_back(value);
  }
  std::stable_sort(values.begin(), values.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (std::string_view v : values) {
    replace_all(error.message, v, "[REDACTED]");
    for (auto& line : error.details) replace_all(line, v, "[REDACTED]");
  }
  return error;
}

Result<WorkerRunOutcome, CoreError> run_worker(orch::OrchestratorState& state, WorkerRunRequest request) {
  const auto kind = trigger_kind(request.trigger);
  const orch::WorkerRunKey key{request.account_id, request.app_id, kind == "webhook"};

  std::shared_ptr<std::timed_mutex> run_lock;
  {
    auto locks = state.workers.run_locks.lock();
    if (!locks) return Err(err_server_database_lock_failed());
    auto& slot = (**locks)[key];
    if (!slot) slot = std::make_shared<std::timed_mutex>();
    run_lock = slot;
  }
  std::unique_lock<std::timed_mutex> held(*run_lock, std::defer_lock);
  if (request.deadline) {
    if (!held.try_lock_until(*request.deadline)) return Err(err_worker_run_wait_timeout(request.app_id));
  } else {
    held.lock();
  }

  QV_TRY_ASSIGN(auto loaded, load_worker_decl(state, request.app_id));
  Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(loaded.worker.timeout_secs.value_or(kDefaultWorkerTimeoutSecs));
  if (request.deadline && *request.deadline < deadline) deadline = *request.deadline;

  if (kind == "schedule") {
    QV_TRY_ASSIGN(auto again, load_worker_decl(state, request.app_id));
    if (!again.worker.schedule) return WorkerRunOutcome{};
    storage::StorageAddress at{request.account_id, request.app_id, std::nullopt};
    QV_TRY_ASSIGN(auto enabled, storage::read_storage_item(state, at, again.worker.schedule->enabled_entry));
    if (!(enabled.content == json::Value(true))) return WorkerRunOutcome{};
  }

  const Clock::time_point started = Clock::now();
  {
    auto status = state.workers.status.lock();
    if (!status) return Err(err_server_database_lock_failed());
    auto& record = (**status)[key];
    record.running = true;
    record.last_run_at = orch::now_rfc3339();
    record.last_trigger = kind;
  }

  SecretCollection secrets;
  WorkerProcessRequest process{request.account_id, request.app_id, request.workspace_id,
                               std::move(request.trigger), std::move(request.call_path), deadline};
  auto outcome = spawn_worker_process(state, process, secrets);
  if (!outcome) outcome = Err(redact_secrets(std::move(outcome).error(), secrets));

  orch::WorkerStatus snapshot;
  {
    auto status = state.workers.status.lock();
    if (status) {
      auto& record = (**status)[key];
      record.running = false;
      record.last_duration_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
      record.last_ok = outcome.ok();
      record.last_error = outcome ? std::nullopt : std::optional<std::string>(outcome.error().message);
      snapshot = record;
    }
  }
  {
    auto history = state.workers.history.lock();
    if (history) {
      auto& list = (**history)[{request.account_id, request.app_id}];
      list.insert(list.begin(), snapshot);
      if (list.size() > orch::kWorkerHistoryLimit) list.resize(orch::kWorkerHistoryLimit);
    }
  }
  return outcome;
}

Result<WorkerRunOutcome, CoreError> invoke_worker_action(orch::OrchestratorState& state, std::string_view account_id,
                                                         std::string_view app_id, std::string_view action,
                                                         std::optional<json::Value> args,
                                                         std::optional<std::string> workspace_id,
                                                         std::vector<std::string> call_path, Deadline deadline) {
  QV_TRY_ASSIGN(auto loaded, load_worker_decl(state, app_id));
  if (std::find(loaded.worker.actions.begin(), loaded.worker.actions.end(), action) == loaded.worker.actions.end()) {
    return Err(err_worker_action_not_declared(app_id, action));
  }
  json::Value trigger = json::Value::object();
  trigger.append_member("kind", "action");
  trigger.append_member("action", action);
  trigger.append_member("args", args ? std::move(*args) : json::Value());
  trigger.append_member("workspace_id", workspace_id ? json::Value(*workspace_id) : json::Value());
  return run_worker(state, WorkerRunRequest{std::string(account_id), std::string(app_id), std::move(trigger),
                                            std::move(workspace_id), std::move(call_path), deadline});
}

Result<orch::WorkerStatus, CoreError> worker_status(orch::OrchestratorState& state, std::string_view account_id,
                                                    std::string_view app_id) {
  QV_TRY(load_worker_decl(state, app_id));
  auto status = state.workers.status.lock();
  if (!status) return Err(err_server_database_lock_failed());
  for (bool webhook : {false, true}) {
    auto it = (**status).find(orch::WorkerRunKey{std::string(account_id), std::string(app_id), webhook});
    if (it != (**status).end()) return it->second;
  }
  return orch::WorkerStatus{};
}

Result<std::vector<orch::WorkerStatus>, CoreError> worker_run_history(orch::OrchestratorState& state,
                                                                      std::string_view account_id,
                                                                      std::string_view app_id) {
  QV_TRY(load_worker_decl(state, app_id));
  auto history = state.workers.history.lock();
  if (!history) return Err(err_server_database_lock_failed());
  auto it = (**history).find({std::string(account_id), std::string(app_id)});
  if (it == (**history).end()) return std::vector<orch::WorkerStatus>{};
  return it->second;
}

}  // namespace qv::workers
