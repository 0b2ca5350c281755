#pragma once
// Account-wide storage operations: the "storage.snapshot" events a connecting device receives,
// and the removal of a deleted workspace's items.

#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace qv::storage {

// One "storage.snapshot" event per registry app that declares storage; the lock is taken per app.
Result<std::vector<json::Value>, CoreError> storage_snapshot_events(orch::OrchestratorState& state,
                                                                    std::string_view account_id);

struct RemovedStorageItem {
  std::string app_id;
  std::string bucket_id;
  std::string key;
  std::string kind;
  std::optional<std::string> entry_id;
  bool operator==(const RemovedStorageItem&) const = default;
};

// A stored kind other than "json" and "md": the key and the kind text.
struct UnsupportedKind {
  std::string key;
  std::string kind;
};
struct RemoveFailure {
  std::optional<sql::DbError> database;
  std::optional<UnsupportedKind> unsupported;
};

// Deletes every item of the account's buckets that belongs to the workspace, inside the caller's
// transaction; the removed items, ordered by app and key.
Result<std::vector<RemovedStorageItem>, RemoveFailure> remove_workspace_storage_items(sql::Connection& db,
                                                                                     std::string_view account_id,
                                                                                     std::string_view workspace_id);

}  // namespace qv::storage
