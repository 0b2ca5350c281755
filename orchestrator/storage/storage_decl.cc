/*
 * Turns an app's declared storage entry into the concrete place where its item lives. A caller
 * loads the definition, finds the entry by id, and resolves it with a workspace and perhaps a
 * document name into a target for the item primitives. Resolving is pure text work; the ownership
 * check is a separate database query that the caller has to make itself. Failures come back as
 * storage errors that name the app, key or workspace concerned.
 */
#include "orchestrator/storage/storage_decl.h"

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/db/storage_keys.h"
#include "platform/sql/statement.h"

namespace qv::storage {
Result<std::optional<def::AppDefinition>, CoreError> load_app_storage_decl(sql::Connection& db,
                                                                           std::string_view app_id) {
  using Out = std::optional<def::AppDefinition>;
  // A built-in app: the storage and worker sections its shell registered (or its definition file).
  if (orch::is_builtin_app_id(app_id)) return apps::load_builtin_runtime_spec(db, app_id);
  auto text = sql::optional_row(orch::query_live_app_current_definition(db, app_id));
  if (!text) return Err(err_storage_definition_read_database_failed(app_id, text.error().text));
  // No live definition is a successful empty result; a definition that is present but cannot be
  // read is an error.
  if (!*text) return Out();
  auto definition = orch::read_stored_definition(**text);
  if (!definition) return Err(err_storage_app_definition_invalid(app_id, definition.error()));
  return Out(std::move(definition).value());
}

Result<std::string, CoreError> resolve_workspace_storage_key(const def::StorageEntryDecl& entry,
                                                             const std::optional<std::string>& workspace_id) {
  const std::string& t = entry.key;
  // A template without the placeholder is already the key, and the workspace id is ignored even if
  // given.
  if (!validation::is_workspace_scoped(t)) return t;
  if (!workspace_id) return Err(err_storage_workspace_required(t));
  std::string key = validation::fill_workspace_placeholder(t, *workspace_id);
  // Matching the filled key against its own template rejects a workspace id that would break the
  // key's form. For example, "shown/{workspace_id}" with w1 gives "shown/w1".
  if (!validation::storage_key_matches_template(t, key)) return Err(err_storage_workspace_key_invalid(key));
  return key;
}

Result<void, CoreError> ensure_workspace_owned(sql::Connection& db, std::string_view account_id,
                                               const std::optional<std::string>& workspace_id) {
  // Without a workspace there is nothing to own, so account-level requests pass without a query.
  if (!workspace_id) return Ok();
  // A legacy owner row counts only while the workspace has no row in workspaces. If workspaces
  // gives w1 to account B, an old legacy row for account A no longer lets A in.
  auto owned = sql::query_row(db,
                              "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1 AND account_id=?2) OR EXISTS(SELECT 1 "
                              "FROM legacy_workspace_owners o WHERE o.workspace_id=?1 AND o.account_id=?2 AND NOT "
                              "EXISTS(SELECT 1 FROM workspaces w WHERE w.id=o.workspace_id))",
                              {*workspace_id, account_id}, sql::read_bool0);
  if (!owned) return Err(err_storage_workspace_check_database_failed(owned.error().text));
  if (!*owned) return Err(err_storage_workspace_not_owned(*workspace_id));
  return Ok();
}

Result<StorageTarget, CoreError> resolve_storage_target(std::string_view account_id, std::string_view app_id,
                                                        const def::StorageEntryDecl& entry,
                                                        const std::optional<std::string>& workspace_id,
                                                        const std::optional<std::string>& document) {
  QV_TRY_ASSIGN(std::string key, resolve_workspace_storage_key(entry, workspace_id));
  if (document) {
    // The name is checked alone first, then the joined path is checked against the collection key.
    // With key "docs" and document "a.md" the result is "docs/a.md".
    if (!validation::valid_storage_key(*document)) return Err(err_storage_document_name_invalid(*document));
    std::string doc_key = key + "/" + *document;
    if (!validation::valid_collection_document_path(key, doc_key)) {
      return Err(err_storage_document_key_invalid(*document));
    }
    key = std::move(doc_key);
  }
  StorageTarget t;
  t.account_id = std::string(account_id);
  t.app_id = std::string(app_id);
  t.bucket_id = storage_bucket_id(account_id, app_id);
  t.key = std::move(key);
  // Recorded only for workspace-scoped entries. Workspace removal deletes by this column, so
  // tagging a shared item with the caller's workspace would delete it along with that workspace.
  if (workspace_id && validation::is_workspace_scoped(entry.key)) t.workspace_id = workspace_id;
  t.kind = entry.kind;
  return t;
}

std::optional<std::string> workspace_id_in_key(const def::StorageEntryDecl& entry, std::string_view key) {
  return orch::workspace_id_in_key(entry.key, key);
}

StorageItemMeta storage_item_meta(const def::StorageEntryDecl& entry, std::string_view key,
                                  const std::optional<std::string>& revision) {
  // The kind comes from the declaration, not from the stored row, and a missing revision yields
  // exists = false.
  return StorageItemMeta{entry.id, std::string(key), entry.kind, revision, revision.has_value()};
}

// The pointer refers into the given definition, which must outlive it. Null covers both an app
// without storage and an unknown id.
const def::StorageEntryDecl* find_entry(const def::AppDefinition& definition, std::string_view entry_id) {
  if (!definition.storage) return nullptr;
  for (const auto& e : definition.storage->entries) {
    if (e.id == entry_id) return &e;
  }
  return nullptr;
}

}  // namespace qv::storage
