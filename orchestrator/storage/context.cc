/*
 * Collects stored app state for one workspace as a flat list of JSON objects, in registry order
 * and then declaration order. For each app with storage it lists the item metadata once, then
 * walks the declared entries: md entries are looked up in that list, marked json entries are read
 * one by one. The list and read calls each take the database lock themselves, so the result is not
 * a single snapshot. Any error ends the whole collection.
 */
#include "orchestrator/storage/context.h"

#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/storage/storage_decl.h"

namespace qv::storage {
namespace {
bool scoped(const def::StorageEntryDecl& e) { return validation::is_workspace_scoped(e.key); }
json::Value revision_value(const std::optional<std::string>& r) { return r ? json::Value(*r) : json::Value(); }
}  // namespace

Result<std::vector<json::Value>, CoreError> app_storage_context(orch::OrchestratorState& state,
                                                                std::string_view workspace_id) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto apps, orch::list_registry_apps(state));
  const std::optional<std::string> workspace{std::string(workspace_id)};
  std::vector<json::Value> out;
  for (const orch::RegistryApp& app : apps) {
    const auto& storage = app.version.definition.storage;
    if (!storage) continue;
    const std::string& app_id = app.app.id;
    QV_TRY_ASSIGN(StorageSnapshot listed, list_storage_items(state, StorageAddress{account, app_id, workspace}));
    for (const def::StorageEntryDecl& entry : storage->entries) {
      if (entry.collection) continue;
      // An entry that is not workspace-scoped is resolved and read without a workspace, though the
      // listing above was asked for with one.
      const std::optional<std::string> ws = scoped(entry) ? workspace : std::nullopt;
      QV_TRY_ASSIGN(std::string key, resolve_workspace_storage_key(entry, ws));
      if (entry.kind == def::StorageKind::Md) {
        const StorageItemMeta* found = nullptr;
        for (const auto& item : listed.items) {
          if (item.entry_id == entry.id && item.key == key) found = &item;
        }
        // An md entry with nothing stored is still in the list, with no revision. A miss therefore
        // means that the listing skipped the entry, for instance because the declaration changed
        // after the apps were loaded.
        if (!found) return Err(err_storage_context_metadata_missing(entry.id));
        json::Value v = json::Value::object(
            {{"app_id", app_id}, {"entry_id", entry.id}, {"key", key}, {"kind", "md"}});
        // Null when nothing is stored under the key yet.
        v.set("revision", revision_value(found->revision));
        out.push_back(std::move(v));
      } else if (entry.agent_context.value_or(false)) {
        // An entry never written yields its declared default here, with a null revision.
        QV_TRY_ASSIGN(StorageReadReply read, read_storage_item(state, StorageAddress{account, app_id, ws}, entry.id));
        json::Value v = json::Value::object({{"app_id", app_id}, {"entry_id", entry.id}, {"key", key}});
        v.set("value", std::move(read.content));
        v.set("revision", revision_value(read.revision));
        out.push_back(std::move(v));
      }
    }
  }
  return out;
}

}  // namespace qv::storage
