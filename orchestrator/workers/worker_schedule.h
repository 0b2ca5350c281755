#pragma once
// Scheduled worker runs: about once a second a pass looks at every app whose worker has a schedule, for
// every known account, and starts a run for each (account, app) whose enabled entry holds true and whose
// planned instant has come. The plan lives in memory: after a restart every enabled pair runs at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::workers {

struct ScheduleHooks {
  std::function<std::chrono::steady_clock::time_point()> now;
  // A whole number from 0 to `max` inclusive, uniformly drawn.
  std::function<std::uint32_t(std::uint32_t max)> jitter;
  // Starts the run of a due pair; not awaited.
  std::function<void(const std::string& account_id, const std::string& app_id)> start;
};

// The server's clock, a random source seeded by the system, and runs among the background runs
// (worker_background.h), whose failures go to standard error.
ScheduleHooks default_schedule_hooks(const orch::StateHandle& state);

// One pass. Failures are written to `err` (one line each) and never stop the scheduler.
void worker_schedule_pass(orch::OrchestratorState& state, const ScheduleHooks& hooks, std::ostream& err);

// The scheduler task: a pass at once, then one a second after each pass ends, until destroyed.
class WorkerScheduler {
 public:
  // The system's reason when its thread cannot be started.
  static Result<std::unique_ptr<WorkerScheduler>, std::string> start(orch::StateHandle state);
  ~WorkerScheduler();
  WorkerScheduler(const WorkerScheduler&) = delete;
  WorkerScheduler& operator=(const WorkerScheduler&) = delete;

 private:
  WorkerScheduler() = default;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace qv::workers
