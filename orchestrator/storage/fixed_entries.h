#pragma once
// The fixed (non-collection) storage entries of an app: list, read, write and reset. Each takes the
// database lock itself; write and reset make their revision compare and their change inside one
// transaction, and return the change for the caller to announce once committed.

#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "contract/storage/storage_records.h"
#include "orchestrator/db/state.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/base/result.h"

namespace qv::storage {

struct StorageAddress {
  std::string account_id;
  std::string app_id;
  std::optional<std::string> workspace_id;
};

template <class Reply>
struct StorageOutcome {
  Reply reply;
  std::string account_id;
  StorageChange change;
};

Result<StorageSnapshot, CoreError> list_storage_items(orch::OrchestratorState& state, const StorageAddress& at);
Result<StorageReadReply, CoreError> read_storage_item(orch::OrchestratorState& state, const StorageAddress& at,
                                                      std::string_view entry_id);
Result<StorageOutcome<StorageWriteReply>, CoreError> write_storage_item(
    orch::OrchestratorState& state, const StorageAddress& at, std::string_view entry_id, const json::Value& value,
    const std::optional<std::string>& expected_revision);
Result<StorageOutcome<StorageResetReply>, CoreError> reset_storage_item(
    orch::OrchestratorState& state, const StorageAddress& at, std::string_view entry_id,
    const std::optional<std::string>& expected_revision);

CoreError write_failure_error(ItemFailure failure, std::string_view entry_id, std::string_view key);
CoreError reset_failure_error(ItemFailure failure, std::string_view entry_id, std::string_view key);

}  // namespace qv::storage
