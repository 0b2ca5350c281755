/*
 * Finds the declared storage entry that a name or document key belongs to and works out its
 * concrete key for a workspace. Each resolver loads the app's definition under the database lock
 * and takes the first entry that fits, so declaration order decides between overlapping entries.
 * The results hold copies, because the definition is gone once the resolver returns.
 */
#include "orchestrator/app_values/builtin_entries.h"

#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/storage/storage_decl.h"

namespace qv::storage {
namespace {

// The runtime definition under the caller's lock; none is APP_BUILTIN_SPEC_NOT_FOUND.
Result<def::AppDefinition, CoreError> runtime_definition(sql::Connection& db, std::string_view app_id) {
  QV_TRY_ASSIGN(auto definition, apps::load_builtin_runtime_spec(db, app_id));
  if (!definition) return Err(err_app_builtin_spec_not_found(app_id));
  return std::move(*definition);
}

}  // namespace

Result<BuiltinStorageTarget, CoreError> resolve_builtin_storage_entry(orch::OrchestratorState& state,
                                                                      std::string_view app_id, std::string_view name,
                                                                      const std::optional<std::string>& workspace_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(def::AppDefinition definition, runtime_definition(*db, app_id));
  const def::StorageEntryDecl* found = nullptr;
  if (definition.storage) {
    for (const def::StorageEntryDecl& entry : definition.storage->entries) {
      // The template test does not know the workspace, so it can also accept a key made for
      // another one.
      if (entry.id == name || entry.key == name || validation::storage_key_matches_template(entry.key, name)) {
        found = &entry;
        break;
      }
    }
  }
  if (!found) return Err(err_app_builtin_storage_entry_not_declared(app_id, name));
  QV_TRY_ASSIGN(std::string key, resolve_workspace_storage_key(*found, workspace_id));
  // With a call for workspace w1, a key that the template makes for w2 got this far and is refused
  // here, since the resolved key differs.
  if (name != found->id && name != found->key && name != key) return Err(err_app_builtin_storage_key_mismatch(app_id, name));
  return BuiltinStorageTarget{*found, std::move(key)};
}

Result<BuiltinCollectionTarget, CoreError> resolve_builtin_collection_entry(
    orch::OrchestratorState& state, std::string_view app_id, std::string_view document_key,
    const std::optional<std::string>& workspace_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  QV_TRY_ASSIGN(def::AppDefinition definition, runtime_definition(*db, app_id));
  if (definition.storage) {
    for (const def::StorageEntryDecl& entry : definition.storage->entries) {
      if (!entry.collection) continue;
      auto path = resolve_workspace_storage_key(entry, workspace_id);
      // An entry that cannot be resolved for this workspace is passed over, as a later collection
      // may still hold the key.
      if (!path) continue;
      if (!validation::valid_collection_document_path(*path, document_key)) continue;
      // Cuts off the path and its slash: with path "notes", "notes/a.md" gives substr(6), "a.md".
      std::string document(document_key.substr(path->size() + 1));
      return BuiltinCollectionTarget{entry, std::move(*path), std::move(document)};
    }
  }
  return Err(err_app_builtin_collection_not_declared(app_id, document_key));
}

}  // namespace qv::storage
