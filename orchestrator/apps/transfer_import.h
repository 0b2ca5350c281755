#pragma once
// The account import: a bundle exported on another server applied to one account of this one. It only
// adds: what is here with the same content is passed over, what is here with other content (or cannot be
// placed) is left out and named in the reply. Everything is written in one transaction, so a failure
// leaves the server as it was; the account's devices get fresh snapshots after the commit.

#include <set>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "orchestrator/apps/layout_writer.h"
#include "orchestrator/apps/transfer_records.h"
#include "orchestrator/db/state.h"
#include "platform/sql/connection.h"

namespace qv::apps {

// After the commit the account's devices get every live app, the layout snapshot (when the account has
// a device), the storage snapshots and the built-in apps' values.
Result<TransferResult, CoreError> import_account(orch::OrchestratorState& state, std::string_view account_id,
                                                 const TransferBundle& bundle, const LayoutWriter& layout);

// The stored-values step, on the import's open transaction: each value of a live app (or a built-in
// app) written where its key belongs, unless its app was left out, its key is no storage path or its
// workspace is another account's.
Result<void, CoreError> import_stored_values(sql::Connection& db, std::string_view account_id,
                                             const std::vector<TransferValue>& values,
                                             const std::set<std::string>& skipped_apps, TransferResult& result);

}  // namespace qv::apps
