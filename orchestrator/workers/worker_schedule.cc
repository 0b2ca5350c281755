/*
 * Starts worker runs that are due by their schedule. A background thread repeats
 * worker_schedule_pass, which gathers scheduled workers from registry and built-in apps, lists the
 * accounts, and checks each pair's enabled entry against the planned instants in the schedule
 * table. Time, jitter and the start of a run go through ScheduleHooks, so the pass itself depends
 * on no real clock or random source.
 */
#include "orchestrator/workers/worker_schedule.h"

#include <iostream>
#include <random>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/workers/worker_background.h"
#include "orchestrator/workers/worker_run.h"
#include "orchestrator/workers/worker_tables.h"
#include "platform/base/thread_start.h"
#include "platform/sql/statement.h"

namespace qv::workers {
namespace {

struct Candidate {
  std::string app_id;
  def::WorkerScheduleDecl schedule;
};

// Renders the details on one line: two entries a and b give ["a", "b"], and no entries give [].
std::string detail_list(const CoreError& e) {
  std::string out = "[";
  for (std::size_t i = 0; i < e.details.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + e.details[i] + "\"";
  }
  return out + "]";
}

}  // namespace

void worker_schedule_pass(orch::OrchestratorState& state, const ScheduleHooks& hooks, std::ostream& err) {
  auto registry = orch::list_registry_apps(state);
  if (!registry) {
    err << "워커 앱 조회 실패: " << registry.error().message << "\n";
    return;
  }
  std::vector<Candidate> candidates;
  for (const auto& app : *registry) {
    const auto& worker = app.version.definition.worker;
    if (worker && worker->schedule) candidates.push_back({app.app.id, *worker->schedule});
  }
  // Built-in apps are looked up by id through their storage declaration. The database lock is
  // taken anew for each id, and an app that cannot be read is left out of this pass only.
  for (std::string_view id : orch::kBuiltinAppIds) {
    auto db = orch::lock_database(state);
    if (!db) continue;
    auto definition = storage::load_app_storage_decl(**db, id);
    if (!definition || !*definition || !(*definition)->worker || !(*definition)->worker->schedule) continue;
    candidates.push_back({std::string(id), *(*definition)->worker->schedule});
  }

  std::vector<std::string> accounts;
  {
    auto db = orch::lock_database(state);
    Result<std::vector<std::string>, CoreError> listed = Err(CoreError{});
    if (!db) {
      listed = Err(std::move(db).error());
    } else {
      // UNION drops duplicates, so an account found in both tables is visited once per pass.
      auto rows = sql::collect_rows(**db, "SELECT account_id FROM mcp_principal UNION SELECT account_id FROM app_storage_buckets",
                                    {}, sql::read_text0);
      if (rows) listed = std::move(rows).value();
      else listed = Err(err_worker_schedule_account_list_database_failed(rows.error().text));
    }
    if (!listed) {
      orch::log_core_error(listed.error(), "워커 계정 조회");
      err << "워커 계정 조회 오류 상세: " << detail_list(listed.error()) << "\n";
      return;
    }
    accounts = std::move(listed).value();
  }

  for (const auto& candidate : candidates) {
    for (const auto& account : accounts) {
      auto enabled = storage::read_storage_item(
          state, storage::StorageAddress{account, candidate.app_id, std::nullopt}, candidate.schedule.enabled_entry);
      if (!enabled) {
        err << "워커 주기 설정 조회 실패: " << enabled.error().message << "\n";
        continue;
      }
      bool start = false;
      {
        auto table = orch::worker_tables(state).schedule.lock();
        if (!table) continue;
        const auto key = std::make_pair(account, candidate.app_id);
        // Only the boolean true enables a pair. Any other content erases its plan, so a pair that
        // is switched on again is due at once.
        if (enabled->content == json::Value(true)) {
          auto it = (**table).find(key);
          // The next instant counts from now, not from the missed one, so a late pass does not
          // cause a burst of catch-up runs. With an interval of 60 and a jitter draw of 7, the
          // pair is next due in 67 seconds.
          if (it == (**table).end() || it->second <= hooks.now()) {
            std::uint32_t extra = hooks.jitter(candidate.schedule.jitter_secs.value_or(0));
            (**table)[key] = hooks.now() + std::chrono::seconds(std::uint64_t{candidate.schedule.interval_secs} + extra);
            start = true;
          }
        } else {
          (**table).erase(key);
        }
      }
      // Called after the schedule lock is dropped. The plan has already moved on, so a run that
      // fails is not tried again before its next instant.
      if (start) hooks.start(account, candidate.app_id);
    }
  }
}

ScheduleHooks default_schedule_hooks(const orch::StateHandle& state) {
  // Copies of the hooks share one generator through the pointers, and the mutex is needed because
  // drawing a number changes its state.
  auto rng = std::make_shared<std::mt19937_64>(std::random_device{}());
  auto rng_lock = std::make_shared<std::mutex>();
  ScheduleHooks hooks;
  hooks.now = [] { return std::chrono::steady_clock::now(); };
  hooks.jitter = [rng, rng_lock](std::uint32_t max) {
    std::lock_guard lock(*rng_lock);
    return std::uniform_int_distribution<std::uint32_t>(0, max)(*rng);
  };
  // Counted among the background runs, which a stopping server waits for.
  hooks.start = [state](const std::string& account, const std::string& app) {
    spawn_scheduled_worker_run(state, account, app);
  };
  return hooks;
}

Result<std::unique_ptr<WorkerScheduler>, std::string> WorkerScheduler::start(orch::StateHandle state) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<WorkerScheduler> scheduler(new WorkerScheduler());
  // The thread holds its own references to the state and the stop flag and does not touch the
  // scheduler object.
  QV_TRY_ASSIGN(scheduler->thread_, start_thread([state, stop = scheduler->stop_] {
                  ScheduleHooks hooks = default_schedule_hooks(state);
                  while (!stop->load()) {
                    worker_schedule_pass(*state, hooks, std::cerr);
                    // The one-second pause is cut into ten naps of 100 ms, so a stop request is
                    // noticed quickly.
                    for (int i = 0; i < 10 && !stop->load(); ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  }
                }));
  return scheduler;
}

WorkerScheduler::~WorkerScheduler() {
  // The flag must be set before the join, or the loop would never end. A pass in progress is
  // finished first. If the thread never started, it is not joinable and there is nothing to wait
  // for.
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace qv::workers
