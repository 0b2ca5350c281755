#pragma once
// Which storage entries an app declares, which concrete key an entry has for a workspace, whether
// the account may use that workspace, and where an entry's item lives. The caller holds the
// database lock and its own transaction.

#include <optional>
#include <string>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/storage/storage_records.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"

namespace qv::storage {

// The live app's current definition; for a built-in app its runtime definition, holding the storage
// and worker sections its shell registered. None when there is no such app.
Result<std::optional<def::AppDefinition>, CoreError> load_app_storage_decl(sql::Connection& db,
                                                                           std::string_view app_id);
Result<std::string, CoreError> resolve_workspace_storage_key(const def::StorageEntryDecl& entry,
                                                             const std::optional<std::string>& workspace_id);
Result<void, CoreError> ensure_workspace_owned(sql::Connection& db, std::string_view account_id,
                                               const std::optional<std::string>& workspace_id);
Result<StorageTarget, CoreError> resolve_storage_target(std::string_view account_id, std::string_view app_id,
                                                        const def::StorageEntryDecl& entry,
                                                        const std::optional<std::string>& workspace_id,
                                                        const std::optional<std::string>& document);
std::optional<std::string> workspace_id_in_key(const def::StorageEntryDecl& entry, std::string_view key);
StorageItemMeta storage_item_meta(const def::StorageEntryDecl& entry, std::string_view key,
                                  const std::optional<std::string>& revision);

// The declared entry with this id, if any.
const def::StorageEntryDecl* find_entry(const def::AppDefinition& definition, std::string_view entry_id);

}  // namespace qv::storage
