#include "orchestrator/workers/worker_background.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>

#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/workers/worker_run.h"

namespace qv::workers {
namespace {

// The background runs still going, so that a stopping server can wait for them.
struct RunningCount {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t running = 0;
};

RunningCount& running_runs() {
  static RunningCount* count = new RunningCount();  // never destroyed: a run may end after exit starts
  return *count;
}

// One background run, counted from its start until the last copy of its token is gone: the token lives in
// the run's completion, so the count covers the wait in the queue (which holds no thread) and the run.
class CountedRun {
 public:
  CountedRun() {
    std::lock_guard lock(count_.mutex);
    ++count_.running;
  }
  CountedRun(const CountedRun&) = delete;
  CountedRun& operator=(const CountedRun&) = delete;
  ~CountedRun() {
    std::lock_guard lock(count_.mutex);
    if (--count_.running == 0) count_.done.notify_all();
  }

 private:
  RunningCount& count_ = running_runs();
};

// The completion of a background run: a failure is one line on `err`, after `what`.
WorkerRunDone report_failure(std::ostream& err, const char* what) {
  return [&err, what, counted = std::make_shared<CountedRun>()](WorkerRunOutcomeOrError ran) {
    if (!ran) err << what << ran.error().message << "\n";
  };
}

}  // namespace

void wait_for_background_runs() {
  RunningCount& count = running_runs();
  std::unique_lock lock(count.mutex);
  count.done.wait(lock, [&] { return count.running == 0; });
}

void run_deferred_worker_action(orch::StateHandle state, std::string account_id, std::string app_id,
                                DeferredAction deferred) {
  std::vector<std::string> call_path{app_id};
  start_worker_action(std::move(state), account_id, app_id, deferred.action, std::move(deferred.args),
                      std::move(deferred.workspace_id), std::move(call_path),
                      report_failure(std::cerr, "웹훅 후속 실행 실패: "));
}

void spawn_worker_watch_run(orch::StateHandle state, std::string account_id, std::string app_id,
                            std::string entry_id, std::optional<std::string> workspace_id, std::ostream& err) {
  std::optional<def::AppDefinition> definition;
  {
    auto db = orch::lock_database(*state);
    if (!db) {
      err << "워커 감시 실행 실패: " << db.error().message << "\n";
      return;
    }
    auto loaded = storage::load_app_storage_decl(**db, app_id);
    if (!loaded) {
      err << "워커 감시 실행 실패: " << loaded.error().message << "\n";
      return;
    }
    definition = std::move(loaded).value();
  }
  if (!definition || !definition->worker) return;
  const auto& watched = definition->worker->watch_entries;
  if (std::find(watched.begin(), watched.end(), entry_id) == watched.end()) return;

  json::Value trigger = json::Value::object();
  trigger.append_member("kind", "watch");
  trigger.append_member("entry_id", entry_id);
  trigger.append_member("workspace_id", workspace_id ? json::Value(*workspace_id) : json::Value());
  std::vector<std::string> call_path{app_id};
  start_worker_run(std::move(state),
                   WorkerRunRequest{std::move(account_id), std::move(app_id), std::move(trigger),
                                    std::move(workspace_id), std::move(call_path), std::nullopt},
                   report_failure(err, "워커 감시 실행 실패: "));
}

void spawn_scheduled_worker_run(orch::StateHandle state, std::string account_id, std::string app_id) {
  json::Value trigger = json::Value::object();
  trigger.append_member("kind", "schedule");
  std::vector<std::string> call_path{app_id};
  start_worker_run(std::move(state),
                   WorkerRunRequest{std::move(account_id), std::move(app_id), std::move(trigger), std::nullopt,
                                    std::move(call_path), std::nullopt},
                   report_failure(std::cerr, "워커 주기 실행 실패: "));
}

}  // namespace qv::workers
