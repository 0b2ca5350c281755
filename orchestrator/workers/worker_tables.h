#pragma once
// The in-memory tables of worker runs, empty after a restart: one run lock per (account, app,
// webhook flag), the status of each such key, and the newest 50 finished runs per (account, app).
// Reached through the server's state with worker_tables(state).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "orchestrator/db/poison_lock.h"
#include "orchestrator/db/state.h"
#include "platform/json/value.h"

namespace qv::orch {

struct WorkerStatus {
  bool running = false;
  std::optional<std::string> last_run_at;
  std::optional<std::string> last_trigger;
  std::optional<std::uint64_t> last_duration_ms;
  std::optional<bool> last_ok;
  std::optional<std::string> last_error;
  bool operator==(const WorkerStatus&) const = default;
};

struct WorkerRunKey {
  std::string account_id;
  std::string app_id;
  bool webhook = false;
  auto operator<=>(const WorkerRunKey&) const = default;
};

inline constexpr std::size_t kWorkerHistoryLimit = 50;

// The run lock of one key, served first come, first served. A run that finds it taken waits as an
// entry of the queue and holds no thread: the run before it hands the lock over by calling the
// waiter's turn on its own thread when it releases (the turn should only start the run elsewhere).
class WorkerRunLock {
 public:
  using Ticket = std::uint64_t;
  using Turn = std::function<void()>;

  // Takes the lock when it is free (none: the caller holds it now); otherwise queues `turn` behind
  // the earlier waiters and gives its ticket. `turn` runs with the lock held by its run.
  std::optional<Ticket> acquire_or_queue(Turn turn) {
    std::lock_guard guard(mutex_);
    if (!held_) {
      held_ = true;
      return std::nullopt;
    }
    waiters_.push_back(Waiter{++last_ticket_, std::move(turn)});
    return last_ticket_;
  }
  // Takes a queued waiter out (its deadline passed); false when its turn has come already.
  bool cancel(Ticket ticket) {
    std::lock_guard guard(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->ticket == ticket) {
        waiters_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Hands the lock to the first waiter, or frees it.
  void release() {
    Turn next;
    {
      std::lock_guard guard(mutex_);
      if (waiters_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiters_.front().turn);
      waiters_.pop_front();
    }
    next();
  }
  std::size_t waiting() const {
    std::lock_guard guard(mutex_);
    return waiters_.size();
  }

 private:
  struct Waiter {
    Ticket ticket;
    Turn turn;
  };
  mutable std::mutex mutex_;
  bool held_ = false;
  Ticket last_ticket_ = 0;
  std::deque<Waiter> waiters_;
};

struct WorkerTables {
  // An entry is made the first time its key runs and is never removed.
  PoisonLock<std::map<WorkerRunKey, std::shared_ptr<WorkerRunLock>>> run_locks;
  PoisonLock<std::map<WorkerRunKey, WorkerStatus>> status;
  // Newest first; webhook and other runs of one app share one list.
  PoisonLock<std::map<std::pair<std::string, std::string>, std::vector<WorkerStatus>>> history;
  // The next planned run of each scheduled (account, app).
  PoisonLock<std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point>> schedule;
};

WorkerTables& worker_tables(OrchestratorState& state);

}  // namespace qv::orch
