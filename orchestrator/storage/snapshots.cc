/*
 * Relates stored item rows to the entries that app definitions declare, once for listing and once
 * for removal. Listing walks the registry apps, reads each declaring app's bucket and turns the
 * matching rows into one event per app. Removal reads a workspace's rows, deletes them, then works
 * out from the rows in memory which entry each one belonged to. Both take the first entry that
 * fits, so declaration order decides between overlapping entries.
 */
#include "orchestrator/storage/snapshots.h"

#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "contract/storage/storage_records.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/storage_items.h"
#include "orchestrator/storage/workspace_items.h"
#include "platform/sql/statement.h"

namespace qv::storage {

Result<std::vector<json::Value>, CoreError> storage_snapshot_events(orch::OrchestratorState& state,
                                                                    std::string_view account_id) {
  // No database lock is held by this function here, since it takes its own further down for each
  // app.
  QV_TRY_ASSIGN(auto apps, orch::list_registry_apps(state));
  std::vector<json::Value> events;
  for (const orch::RegistryApp& app : apps) {
    const auto& storage = app.version.definition.storage;
    if (!storage) continue;
    StorageSnapshot snapshot;
    snapshot.bucket_id = storage_bucket_id(account_id, app.app.id);
    {
      // The inner block ends the lock's life before the event is built and the next app begins.
      // The events together are therefore not one consistent view across apps.
      QV_TRY_ASSIGN(auto db, orch::lock_database(state));
      auto rows = sql::collect_rows(*db, "SELECT key,kind,revision FROM app_storage_items WHERE bucket_id=?1 ORDER BY key",
                                    {snapshot.bucket_id}, orch::texts_from_row<3>);
      // A failed query for one app drops the events already gathered and fails the whole call.
      if (!rows) return Err(err_storage_snapshot_list_database_failed(app.app.id, rows.error().text));
      for (auto& [key, kind, revision] : *rows) {
        for (const def::StorageEntryDecl& e : storage->entries) {
          // Rows that match no declared entry are left out without an error, such as documents
          // inside a collection or keys of an entry since dropped.
          if (!validation::storage_key_matches_template(e.key, key)) continue;
          // Kind is read leniently: text other than "md" becomes Json. The removal below is strict
          // about the same column.
          snapshot.items.push_back(StorageItemMeta{e.id, key, kind == "md" ? StorageKind::Md : StorageKind::Json,
                                                   revision, true});
          break;
        }
      }
    }
    events.push_back(events::device_event_value(events::StorageSnapshotEvent{app.app.id, std::move(snapshot)}));
  }
  return events;
}

Result<std::vector<RemovedStorageItem>, RemoveFailure> remove_workspace_storage_items(sql::Connection& db,
                                                                                     std::string_view account_id,
                                                                                     std::string_view workspace_id) {
  // The rows must be read before the delete, as they are the source of the returned list.
  auto rows = sql::collect_rows(db, orch::kWorkspaceStorageItems, {account_id, workspace_id},
                                orch::workspace_storage_item_from_row);
  if (!rows) return Err(RemoveFailure{std::move(rows).error(), std::nullopt});
  if (auto d = sql::execute(db,
                            "DELETE FROM app_storage_items WHERE workspace_id=?2 AND bucket_id IN (SELECT id FROM "
                            "app_storage_buckets WHERE account_id=?1)",
                            {account_id, workspace_id});
      !d) {
    return Err(RemoveFailure{std::move(d).error(), std::nullopt});
  }
  std::vector<RemovedStorageItem> out;
  for (orch::WorkspaceStorageItem& row : *rows) {
    if (row.kind != "json" && row.kind != "md") {
      // By now the delete has run, so the caller must roll back on this failure to keep the items.
      return Err(RemoveFailure{std::nullopt, UnsupportedKind{row.key, row.kind}});
    }
    // The entry id starts empty and stays so when the definition is absent, unreadable or has no
    // covering entry. The item is still reported.
    RemovedStorageItem item{row.app_id, row.bucket_id, row.key, row.kind, std::nullopt};
    if (row.definition) {
      if (auto definition = orch::read_stored_definition(*row.definition); definition && definition->storage) {
        for (const def::StorageEntryDecl& e : definition->storage->entries) {
          if (!validation::is_workspace_scoped(e.key)) continue;
          auto resolved = resolve_workspace_storage_key(e, std::string(workspace_id));
          if (!resolved) continue;
          // A collection covers documents below its resolved key, while a plain entry must equal
          // the stored key exactly.
          bool covers = e.collection ? validation::valid_collection_document_path(*resolved, row.key) : *resolved == row.key;
          if (covers) {
            item.entry_id = e.id;
            break;
          }
        }
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace qv::storage
