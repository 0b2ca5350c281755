#pragma once
// The app value operations of built-in apps that follow the runtime definition their shell registered. A
// key inside a declared collection is a document of that collection; any other key is read as the plain
// item and written only as a declared fixed entry's concrete key. Changes are announced as
// "app_value.changed" / "app_value.moved" besides the storage events, after their commit.

#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "contract/storage/storage_requests.h"
#include "orchestrator/db/state.h"
#include "orchestrator/storage/app_values.h"
#include "orchestrator/storage/collections.h"
#include "platform/base/result.h"

namespace qv::storage {

// The documents of the declared collection whose concrete path for the workspace is `collection`.
Result<CollectionListReply, CoreError> list_builtin_collection_documents(orch::OrchestratorState& state,
                                                                         std::string_view account_id,
                                                                         std::string_view app_id,
                                                                         std::string_view collection,
                                                                         const std::optional<std::string>& workspace_id);

Result<AppValueRead, CoreError> read_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                               std::string_view app_id, std::string_view key,
                                               const std::optional<std::string>& workspace_id);

// The new revision.
Result<std::string, CoreError> write_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                               std::string_view app_id, std::string_view key, StorageKind kind,
                                               const json::Value& content,
                                               const std::optional<std::string>& expected_revision,
                                               const std::optional<std::string>& workspace_id,
                                               const WatchRunStarter& watch = nullptr);

Result<void, CoreError> delete_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                         std::string_view app_id, std::string_view key,
                                         const std::optional<std::string>& expected_revision,
                                         const std::optional<std::string>& workspace_id,
                                         const WatchRunStarter& watch = nullptr);

// The moved document's revision.
Result<std::string, CoreError> move_app_value(orch::OrchestratorState& state, std::string_view account_id,
                                              std::string_view app_id, const AppValueMoveRequest& request,
                                              const std::optional<std::string>& workspace_id);

}  // namespace qv::storage
