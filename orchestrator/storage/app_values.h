#pragma once
// App values of built-in apps: the items of the account's bucket for a built-in app, addressed by
// storage key. This file holds their records, the checks every operation runs first and the listing of
// the whole bucket; the operations that need the app's runtime definition are orchestrator/app_values.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "contract/storage/storage_records.h"
#include "orchestrator/db/state.h"
#include "orchestrator/storage/collections.h"
#include "platform/base/result.h"

namespace qv::storage {

// The largest text of one app value: an md string's bytes, a json value's compact text.
inline constexpr std::size_t kAppValueLimit = 1048576;

// Starts the worker runs that watch an entry after a write or reset of it, or of one of its documents
// for a collection (account, app, entry id, workspace); must not wait for them. Callers inside the
// server's runtime pass one; others pass none.
using WatchRunStarter = std::function<void(const std::string& account_id, const std::string& app_id,
                                           const std::string& entry_id, const std::optional<std::string>& workspace_id)>;

// The app must be built in and the key a valid storage path.
Result<void, CoreError> check_app_value_target(std::string_view app_id, std::string_view key);

// An md value is a string of at most kAppValueLimit bytes; a json value's compact text is no longer.
Result<void, CoreError> check_app_value_content(std::string_view key, StorageKind kind, const json::Value& content);

// Every item of the bucket, ordered by key: fixed entries, documents and undeclared keys alike.
Result<AppValueList, CoreError> list_app_values(orch::OrchestratorState& state, std::string_view account_id,
                                                std::string_view app_id);

}  // namespace qv::storage
