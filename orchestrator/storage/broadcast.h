#pragma once
// After a storage operation: the HTTP reply of a failed one, and the device events of a committed
// change, addressed to every device of the account.

#include <string>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "orchestrator/storage/storage_items.h"

namespace qv::storage {

struct HttpReply {
  int status = 200;
  std::string body;  // compact JSON
};

// The current revision that a conflict error carries in its first detail, if any.
std::optional<std::string> conflict_current_revision(const CoreError& error);

HttpReply storage_error_status(const CoreError& error);
HttpReply app_value_error_status(const CoreError& error);

// Puts one event for the account on the device-event hub; never fails.
void broadcast_account_event(orch::OrchestratorState& state, std::string_view account_id, json::Value event);

void broadcast_storage_change(orch::OrchestratorState& state, std::string_view app_id, std::string_view account_id,
                              const StorageChange& change);
void broadcast_storage_moved(orch::OrchestratorState& state, std::string_view app_id, std::string_view account_id,
                             const StorageChange& change, std::string_view from_key, std::string_view to_key);
void broadcast_app_value_moved(orch::OrchestratorState& state, std::string_view app_id, std::string_view account_id,
                               const StorageChange& change, std::string_view from_key, std::string_view to_key);

}  // namespace qv::storage
