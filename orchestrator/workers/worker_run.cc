/*
 * Carries one worker run from request to recorded outcome, either on the calling thread or queued.
 * Both ways derive a key from the account, the app and whether the trigger is a webhook, take that
 * key's run lock and meet in run_with_lock_held, which loads the declaration, runs the process and
 * records the result. The action functions check the declaration first, build a trigger and then
 * join the same path. Run locks, status records and history sit in WorkerTables, each behind its
 * own table lock, which is not held while the process runs.
 */
#include "orchestrator/workers/worker_run.h"

#include <algorithm>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/workers/worker_decl.h"
#include "orchestrator/workers/worker_process.h"
#include "orchestrator/workers/worker_tables.h"
#include "platform/base/thread_start.h"

namespace qv::orch {

// Run locks, statuses, history and the schedule plan are all reached through this accessor, so
// callers that share a state work on the same tables.
WorkerTables& worker_tables(OrchestratorState& state) { return state.features.get<WorkerTables>(); }

}  // namespace qv::orch

namespace qv::workers {
namespace {

using Clock = std::chrono::steady_clock;

// A trigger that is no object, or whose "kind" is missing or not a string, gives nullopt. Such a
// run counts as an ordinary one: it is not keyed as a webhook and skips the schedule gate. The
// result is a copy, so it survives the later move of the trigger.
std::optional<std::string> trigger_kind(const json::Value& trigger) {
  if (!trigger.is_object()) return std::nullopt;
  const json::Value* kind = trigger.find("kind");
  if (!kind || !kind->is_string()) return std::nullopt;
  return std::string(kind->as_string());
}

// `what` must not be empty: find would then match at the same position forever. The text is
// scanned once, left to right, and inserted replacements are not searched again in that call.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from).append(with);
  }
  // Each match moves `from` past a non-empty `what`, so zero here means there was no match and the
  // text can stay as it is.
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
  // Longer values go first because one secret may contain another. With "abc" and "abcdef",
  // replacing "abc" first would turn "abcdef" into "[REDACTED]def" and leave its tail readable.
  std::stable_sort(values.begin(), values.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (std::string_view v : values) {
    replace_all(error.message, v, "[REDACTED]");
    for (auto& line : error.details) replace_all(line, v, "[REDACTED]");
  }
  return error;
}

namespace {

// The run lock of the key, made on first use.
Result<std::shared_ptr<orch::WorkerRunLock>, CoreError> run_lock_of(orch::OrchestratorState& state,
                                                                    const orch::WorkerRunKey& key) {
  auto locks = orch::worker_tables(state).run_locks.lock();
  if (!locks) return Err(err_server_database_lock_failed());
  auto& slot = (**locks)[key];
  // The shared pointer lets the caller keep using the run lock after the table lock is dropped on
  // return. Waiting for a turn therefore does not block runs of other keys.
  if (!slot) slot = std::make_shared<orch::WorkerRunLock>();
  return slot;
}

// The run from its declaration on, with the run lock held; the lock is released at the end on every path.
Result<WorkerRunOutcome, CoreError> run_with_lock_held(orch::OrchestratorState& state, WorkerRunRequest request,
                                                       const orch::WorkerRunKey& key,
                                                       const std::optional<std::string>& kind,
                                                       orch::WorkerRunLock& run_lock) {
  // Declared before the first early return, so a failed declaration load, a closed schedule gate
  // and a normal end all pass the lock on. Callers must not release it again.
  struct Release {
    orch::WorkerRunLock& lock;
    ~Release() { lock.release(); }
  } release{run_lock};

  QV_TRY_ASSIGN(auto loaded, load_worker_decl(state, request.app_id));
  // The timeout counts from here, after the wait in the queue, and an inherited deadline can only
  // shorten it. With the default of 30 seconds, an inherited deadline 5 seconds away wins, while
  // one 60 seconds away leaves the 30.
  Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(loaded.worker.timeout_secs.value_or(kDefaultWorkerTimeoutSecs));
  if (request.deadline && *request.deadline < deadline) deadline = *request.deadline;

  // A scheduled run may have waited behind others, so its switch is read again now that the lock
  // is held. If the schedule is gone or the entry is not exactly true, the run ends as an empty
  // success and leaves no trace in status or history.
  if (kind == "schedule") {
    QV_TRY_ASSIGN(auto again, load_worker_decl(state, request.app_id));
    if (!again.worker.schedule) return WorkerRunOutcome{};
    storage::StorageAddress at{request.account_id, request.app_id, std::nullopt};
    QV_TRY_ASSIGN(auto enabled, storage::read_storage_item(state, at, again.worker.schedule->enabled_entry));
    if (!(enabled.content == json::Value(true))) return WorkerRunOutcome{};
  }

  const Clock::time_point started = Clock::now();
  {
    auto status = orch::worker_tables(state).status.lock();
    if (!status) return Err(err_server_database_lock_failed());
    // The first run of a key creates its record here. Duration, result and error are left alone,
    // so while this run is in progress they still describe the previous finished one.
    auto& record = (**status)[key];
    record.running = true;
    record.last_run_at = orch::now_rfc3339();
    record.last_trigger = kind;
  }

  SecretCollection secrets;
  // Trigger and call path are moved out, but the account and app ids must stay in the request
  // because the history key below needs them.
  WorkerProcessRequest process{request.account_id, request.app_id, request.workspace_id,
                               std::move(request.trigger), std::move(request.call_path), deadline};
  auto outcome = spawn_worker_process(state, process, loaded, secrets);
  // Redaction comes before the error is recorded or returned, so status, history and the caller
  // all get the same cleaned message.
  if (!outcome) outcome = Err(redact_secrets(std::move(outcome).error(), secrets));

  orch::WorkerStatus snapshot;
  {
    auto status = orch::worker_tables(state).status.lock();
    // From here on a failed table lock only costs the bookkeeping; the outcome of the finished
    // process is still returned.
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
    auto history = orch::worker_tables(state).history.lock();
    if (history) {
      // The key has no webhook flag, so ordinary and webhook runs of an app share one list,
      // ordered by when they finished. Inserting at the front makes the resize drop the oldest
      // entry.
      auto& list = (**history)[{request.account_id, request.app_id}];
      list.insert(list.begin(), snapshot);
      if (list.size() > orch::kWorkerHistoryLimit) list.resize(orch::kWorkerHistoryLimit);
    }
  }
  return outcome;
}

}  // namespace

Result<WorkerRunOutcome, CoreError> run_worker(orch::OrchestratorState& state, WorkerRunRequest request) {
  const auto kind = trigger_kind(request.trigger);
  const orch::WorkerRunKey key{request.account_id, request.app_id, kind == "webhook"};
  QV_TRY_ASSIGN(std::shared_ptr<orch::WorkerRunLock> run_lock, run_lock_of(state, key));
  // In the queue behind the runs that came first; an inherited deadline bounds the wait.
  auto turn = std::make_shared<std::promise<void>>();
  std::future<void> granted = turn->get_future();
  // An empty ticket means the lock was free and is now held. Otherwise the callback fulfils the
  // promise when the turn comes; it owns the promise through a shared pointer, so it does not
  // depend on this stack frame.
  if (auto ticket = run_lock->acquire_or_queue([turn] { turn->set_value(); })) {
    // The turn can be granted just as the wait times out. Only a successful cancel proves that the
    // run has left the queue; if cancel fails, the lock is already on its way to this run, which
    // must take it and go on, or nobody would release it.
    if (request.deadline && granted.wait_until(*request.deadline) == std::future_status::timeout &&
        run_lock->cancel(*ticket)) {
      return Err(err_worker_run_wait_timeout(request.app_id));
    }
    granted.wait();
  }
  return run_with_lock_held(state, std::move(request), key, kind, *run_lock);
}

void start_worker_run(orch::StateHandle state, WorkerRunRequest request, WorkerRunDone done) {
  if (request.deadline) {
    // A bounded wait is a blocking one: it runs on a thread of its own.
    auto held = std::make_shared<std::pair<WorkerRunRequest, WorkerRunDone>>(std::move(request), std::move(done));
    // The request and callback sit in a shared pair so that `done` is still at hand here if the
    // thread cannot be started.
    auto thread = start_thread([state = std::move(state), held]() mutable {
      held->second(run_worker(*state, std::move(held->first)));
    });
    if (!thread) return held->second(Err(err_worker_process_start_failed(IoError::other(thread.error()))));
    thread->detach();
    return;
  }
  const auto kind = trigger_kind(request.trigger);
  orch::WorkerRunKey key{request.account_id, request.app_id, kind == "webhook"};
  auto run_lock = run_lock_of(*state, key);
  if (!run_lock) {
    done(Err(std::move(run_lock).error()));
    return;
  }
  // Owns all that a queued run needs after this function has returned. The turn callback and the
  // run's thread share it, and its request is moved out once, when the run starts.
  struct Pending {
    orch::StateHandle state;
    WorkerRunRequest request;
    WorkerRunDone done;
    orch::WorkerRunKey key;
    std::optional<std::string> kind;
    std::shared_ptr<orch::WorkerRunLock> lock;
  };
  auto pending = std::make_shared<Pending>(
      Pending{std::move(state), std::move(request), std::move(done), std::move(key), kind, *run_lock});
  // Its turn starts the run on a thread of its own; until then the run is only an entry of the queue.
  // Without a thread for it the run fails before its process starts, and the lock goes to the next run.
  auto turn = [pending] {
    auto thread = start_thread([pending] {
      // The run lock is released inside run_with_lock_held, so `done` is called without it and may
      // take its time without delaying the next run.
      pending->done(run_with_lock_held(*pending->state, std::move(pending->request), pending->key, pending->kind,
                                       *pending->lock));
    });
    if (thread) return thread->detach();
    // No run_with_lock_held was entered, so nothing else would release the lock on this path.
    pending->lock->release();
    pending->done(Err(err_worker_process_start_failed(IoError::other(thread.error()))));
  };
  // No ticket means the lock is already held, and the callback was not queued, so the turn is
  // taken right here.
  if (!pending->lock->acquire_or_queue(turn)) turn();
}

namespace {

// The run of a declared action: trigger {"kind": "action", "action", "args", "workspace_id"}.
Result<WorkerRunRequest, CoreError> action_run(orch::OrchestratorState& state, std::string_view account_id,
                                               std::string_view app_id, std::string_view action,
                                               std::optional<json::Value> args,
                                               std::optional<std::string> workspace_id,
                                               std::vector<std::string> call_path, Deadline deadline) {
  QV_TRY_ASSIGN(auto loaded, load_worker_decl(state, app_id));
  // Names must match a declared action exactly; an undeclared one is refused before it takes a
  // place in the queue.
  if (std::find(loaded.worker.actions.begin(), loaded.worker.actions.end(), action) == loaded.worker.actions.end()) {
    return Err(err_worker_action_not_declared(app_id, action));
  }
  json::Value trigger = json::Value::object();
  trigger.append_member("kind", "action");
  trigger.append_member("action", action);
  // Both keys are present even without a value: missing args or workspace become null. The
  // workspace id is copied into the trigger first because the request below takes it by move.
  trigger.append_member("args", args ? std::move(*args) : json::Value());
  trigger.append_member("workspace_id", workspace_id ? json::Value(*workspace_id) : json::Value());
  return WorkerRunRequest{std::string(account_id), std::string(app_id), std::move(trigger), std::move(workspace_id),
                          std::move(call_path), deadline};
}

}  // namespace

Result<WorkerRunOutcome, CoreError> invoke_worker_action(orch::OrchestratorState& state, std::string_view account_id,
                                                         std::string_view app_id, std::string_view action,
                                                         std::optional<json::Value> args,
                                                         std::optional<std::string> workspace_id,
                                                         std::vector<std::string> call_path, Deadline deadline) {
  QV_TRY_ASSIGN(WorkerRunRequest run, action_run(state, account_id, app_id, action, std::move(args),
                                                 std::move(workspace_id), std::move(call_path), deadline));
  return run_worker(state, std::move(run));
}

void start_worker_action(orch::StateHandle state, std::string_view account_id, std::string_view app_id,
                         std::string_view action, std::optional<json::Value> args,
                         std::optional<std::string> workspace_id, std::vector<std::string> call_path,
                         WorkerRunDone done) {
  // Passing no deadline makes start_worker_run take its queue branch, where waiting costs no
  // thread.
  auto run = action_run(*state, account_id, app_id, action, std::move(args), std::move(workspace_id),
                        std::move(call_path), std::nullopt);
  if (!run) {
    done(Err(std::move(run).error()));
    return;
  }
  start_worker_run(std::move(state), std::move(*run), std::move(done));
}

Result<orch::WorkerStatus, CoreError> worker_status(orch::OrchestratorState& state, std::string_view account_id,
                                                    std::string_view app_id) {
  QV_TRY(load_worker_decl(state, app_id));
  auto status = orch::worker_tables(state).status.lock();
  if (!status) return Err(err_server_database_lock_failed());
  // The lookup uses find, not operator[], because a query must not create records: an empty
  // ordinary record would hide the webhook one from later calls.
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
  auto history = orch::worker_tables(state).history.lock();
  if (!history) return Err(err_server_database_lock_failed());
  // The list is copied out while the table lock is held, so later runs do not change what the
  // caller got.
  auto it = (**history).find({std::string(account_id), std::string(app_id)});
  if (it == (**history).end()) return std::vector<orch::WorkerStatus>{};
  return it->second;
}

}  // namespace qv::workers
