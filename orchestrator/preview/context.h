#pragma once
// What a preview reads from the server's records: the values of the definition's storage entries for
// the caller's account (and the workspace asked for, or the one of the window named), and the last known
// state of a window.

#include <optional>
#include <string>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "data/expression_input.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace qv::preview {

struct PreviewStorage {
  data::JsonMap values;  // entry id → value
  data::JsonMap meta;    // {"bucket_id"} when the definition has a storage section
};

// Every declared entry's stored value (its default when nothing is stored); a workspace-bound entry
// without a workspace is left out unless an expression reads it.
Result<PreviewStorage, CoreError> load_preview_storage(orch::OrchestratorState& state,
                                                       const def::AppDefinition& definition,
                                                       const std::optional<std::string>& workspace_id,
                                                       const std::optional<std::string>& window_id);

// The window's state from the newest layout report that lists it, else from the server's window
// records; none when neither knows it.
Result<std::optional<data::JsonMap>, CoreError> load_preview_window_state(orch::OrchestratorState& state,
                                                                          std::string_view window_id);

// The workspace is the account's, or has no row and a legacy ownership record names the account.
Result<bool, sql::DbError> workspace_accessible(sql::Connection& db, std::string_view workspace_id,
                                                std::string_view account_id);

}  // namespace qv::preview
