#pragma once
// Schema step 20: every stored item's workspace, derived from its key and its app's storage
// declarations, written to app_storage_items.workspace_id; then user_version 20. One transaction.

#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace qv::orch {

Result<void, sql::DbError> storage_scope_migration(sql::Connection& db);

}  // namespace qv::orch
