#pragma once
// The in-memory tables of worker runs, empty after a restart: one run lock per (account, app,
// webhook flag), the status of each such key, and the newest 50 finished runs per (account, app).

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "orchestrator/db/poison_lock.h"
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

struct WorkerTables {
  // An entry is made the first time its key runs and is never removed.
  PoisonLock<std::map<WorkerRunKey, std::shared_ptr<std::timed_mutex>>> run_locks;
  PoisonLock<std::map<WorkerRunKey, WorkerStatus>> status;
  // Newest first; webhook and other runs of one app share one list.
  PoisonLock<std::map<std::pair<std::string, std::string>, std::vector<WorkerStatus>>> history;
  // The next planned run of each scheduled (account, app).
  PoisonLock<std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point>> schedule;
};

}  // namespace qv::orch
