#include "orchestrator/workers/worker_background.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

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

template <typename F>
void start_background(F work) {
  RunningCount& count = running_runs();
  {
    std::lock_guard lock(count.mutex);
    ++count.running;
  }
  std::thread([work = std::move(work), &count]() mutable {
    work();
    std::lock_guard lock(count.mutex);
    if (--count.running == 0) count.done.notify_all();
  }).detach();
}

}  // namespace

void wait_for_background_runs() {
  RunningCount& count = running_runs();
  std::unique_lock lock(count.mutex);
  count.done.wait(lock, [&] { return count.running == 0; });
}

void run_deferred_worker_action(orch::StateHandle state, std::string account_id, std::string app_id,
                                DeferredAction deferred) {
  start_background([state = std::move(state), account_id = std::move(account_id), app_id = std::move(app_id),
                    deferred = std::move(deferred)]() mutable {
    auto ran = invoke_worker_action(*state, account_id, app_id, deferred.action, std::move(deferred.args),
                                    std::move(deferred.workspace_id), {app_id}, std::nullopt);
    if (!ran) std::cerr << "웹훅 후속 실행 실패: " << ran.error().message << "\n";
  });
}

void run_storage_watch(orch::OrchestratorState& state, const std::string& account_id, const std::string& app_id,
                       const std::string& entry_id, const std::optional<std::string>& workspace_id,
                       std::ostream& err) {
  std::optional<def::AppDefinition> definition;
  {
    auto db = orch::lock_database(state);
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
  auto ran = run_worker(state, WorkerRunRequest{account_id, app_id, std::move(trigger), workspace_id, {app_id},
                                                std::nullopt});
  if (!ran) err << "워커 감시 실행 실패: " << ran.error().message << "\n";
}

void spawn_worker_watch_run(orch::StateHandle state, std::string account_id, std::string app_id,
                            std::string entry_id, std::optional<std::string> workspace_id) {
  start_background([state = std::move(state), account_id = std::move(account_id), app_id = std::move(app_id),
                    entry_id = std::move(entry_id), workspace_id = std::move(workspace_id)] {
    run_storage_watch(*state, account_id, app_id, entry_id, workspace_id, std::cerr);
  });
}

void spawn_scheduled_worker_run(orch::StateHandle state, std::string account_id, std::string app_id) {
  start_background([state = std::move(state), account_id = std::move(account_id), app_id = std::move(app_id)] {
    json::Value trigger = json::Value::object();
    trigger.append_member("kind", "schedule");
    auto ran = run_worker(*state, WorkerRunRequest{account_id, app_id, std::move(trigger), std::nullopt, {app_id},
                                                   std::nullopt});
    if (!ran) std::cerr << "워커 주기 실행 실패: " << ran.error().message << "\n";
  });
}

}  // namespace qv::workers
