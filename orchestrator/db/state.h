#pragma once
// The local server's shared state: the local token, the database path, the device-event hub, the one
// database connection behind its lock with the device workspace index, and the features' own in-memory
// state (feature_states.h), which each feature declares beside its code. Built once by open_database;
// every handler, tool and task holds a shared handle.
//
// Two kinds of function touch the database: those that take the state lock it themselves
// (lock_database), and those that take a locked connection (`sql::Connection&`) and never lock.
// A function of the first kind is never called while the lock is held.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/event_hub.h"
#include "orchestrator/db/feature_states.h"
#include "orchestrator/db/poison_lock.h"
#include "orchestrator/db/random_hash.h"
#include "platform/base/result.h"
#include "platform/json/value.h"
#include "platform/sql/connection.h"

namespace qv::orch {

template <class V>
using IdMap = std::unordered_map<std::string, V, RandomHash, std::equal_to<>>;
using IdSet = std::unordered_set<std::string, RandomHash, std::equal_to<>>;

// One item of the device-event hub: the event, the account it is for (empty: any account), optionally
// the device it is addressed to, and whether it is meant for that device alone.
struct DeviceEventEnvelope {
  json::Value event;
  std::string account_id;
  std::optional<std::string> device_id;
  bool device_only = false;
  // A layout announcement of one device's batch: that device gets `echo_event` in place of `event`; a
  // null `event` then means nothing for the other devices.
  std::optional<std::string> echo_device;
  json::Value echo_event;
};

struct OrchestratorState {
  std::string local_token;
  std::optional<std::filesystem::path> database_path;
  EventHub<DeviceEventEnvelope> events{64};
  PoisonLock<sql::Connection> database;
  // device id -> the workspace ids of its stored layout report
  PoisonLock<IdMap<IdSet>> device_workspace_index;
  // Each feature's own in-memory tables (connected shells, waiting requests, worker runs, pairings, ...).
  FeatureStates features;
  // The server is stopping: exchanges with outside services still under way end at once, so the
  // requests waiting for them answer and the stop need not wait out their time limits.
  std::atomic<bool> stopping{false};

  OrchestratorState(std::string token, std::optional<std::filesystem::path> path, sql::Connection db,
                    IdMap<IdSet> workspace_index)
      : local_token(std::move(token)),
        database_path(std::move(path)),
        database(std::move(db)),
        device_workspace_index(std::move(workspace_index)) {}
};

using StateHandle = std::shared_ptr<OrchestratorState>;
using DatabaseGuard = PoisonLock<sql::Connection>::Guard;

// Exclusive use of the connection until the guard is dropped; SERVER_DATABASE_LOCK_FAILED once a
// holder has failed.
Result<DatabaseGuard, CoreError> lock_database(OrchestratorState& state);

// The workspace ids of every stored layout report, by device id. A report that does not read fails the
// whole load with `conversion_failed` for column 1 carrying the reader's text.
Result<IdMap<IdSet>, sql::DbError> load_device_workspace_index(sql::Connection& db);

// Write-ahead log, foreign keys, migrations, layouts; then the state. On failure the connection is
// closed and the message says which step failed.
Result<StateHandle, std::string> open_database(sql::Connection db, std::string local_token,
                                               std::optional<std::filesystem::path> database_path);

// Creates the data folder (0700) and the database file (0600) when missing, opens the connection
// (read-write, create, URI names, no per-connection mutex) and calls open_database.
Result<StateHandle, std::string> open_orchestrator_state(const std::filesystem::path& database_path,
                                                         std::string local_token);

}  // namespace qv::orch
