/*
 * Applies a transfer bundle to one account in a single transaction, then broadcasts fresh state to
 * the account's devices. The steps run in a fixed order, assets, apps, layout records, stored
 * values, because the later ones ask the database or the skip sets what the earlier ones stored or
 * left out. Content that clashes with what is already here is named in the reply and the import
 * goes on, while an error returned by a step leaves before the commit. The broadcasts start only
 * after the commit, when the transaction and its database handle are gone.
 */
#include "orchestrator/apps/transfer_import.h"

#include <algorithm>

#include "contract/device_events/device_events.h"
#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server_rules.h"
#include "contract/layout/layout_records.h"
#include "contract/validation/definition_equality.h"
#include "contract/validation/load.h"
#include "orchestrator/apps/app_events.h"
#include "orchestrator/apps/asset_checks.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/apps/records/app_list.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/layout_checks.h"
#include "orchestrator/storage/app_values.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/snapshots.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

CoreError database_failed(const sql::DbError& e) { return err_server_transfer_import_database_failed(e.text); }

// The import under construction: its connection, account, reply and working sets.
struct Import {
  // Borrowed: the handle and the open transaction belong to import_account, so this object must
  // not outlive them.
  sql::Connection& db;
  std::string account_id;
  TransferResult result;
  // The same labels as result.skipped, kept as a set for lookups. The apps step searches it for
  // the asset keys a definition lists.
  std::set<std::string> skipped_labels;
  // Bare app ids, not labels. The window step and import_stored_values read it, so it has to be
  // filled before either runs.
  std::set<std::string> skipped_apps;
  // Desktops this import left out. The account may still own a desktop with that id: if D sits in
  // workspace A here and the bundle places it in B, account_desktop(D) is true, and only this set
  // keeps the bundle's shortcuts and wallpapers for D off the existing desktop.
  std::set<std::string> skipped_desktops;

  void skip(std::string label) {
    // The copy goes into the set first, because the next line moves the label away.
    skipped_labels.insert(label);
    result.skipped.push_back(std::move(label));
  }

  // Inserts the record unless a row holds its id: the same text passes silently, another text is named.
  Result<void, CoreError> layout_record(std::string_view table, std::string_view id, const std::string& data,
                                        std::string_view insert, sql::Params params) {
    // A table name cannot be bound as a parameter, so it is concatenated; callers pass literals,
    // never bundle text. The lookup goes by id alone, so an id held by another account counts as
    // taken too.
    auto stored = sql::query_optional(db, "SELECT data FROM " + std::string(table) + " WHERE id=?1", {id},
                                          sql::read_text0);
    if (!stored) return Err(database_failed(stored.error()));
    // The outer value tells whether the query worked, the inner one whether a row exists. The
    // texts are compared byte by byte, so `data` must come from the same codec call that produced
    // the stored text; another spacing or field order would count as other content.
    if (*stored) {
      if (**stored != data) skip(std::string(table) + ":" + std::string(id));
      return Ok();
    }
    // Only a real insert reaches the counter; a record that was already here is not counted.
    if (auto done = sql::execute(db, insert, std::move(params)); !done) return Err(database_failed(done.error()));
    ++result.imported;
    return Ok();
  }

  // Desktops are tied to an account through their workspace, hence the join. An unknown desktop
  // and one of another account both give false, and a desktop inserted earlier in this transaction
  // is already visible.
  Result<bool, CoreError> account_desktop(const std::string& desktop_id) {
    auto found = sql::query_optional(
        db, "SELECT d.id FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE d.id=?1 AND w.account_id=?2",
        {desktop_id, account_id}, sql::read_text0);
    if (!found) return Err(database_failed(found.error()));
    return found->has_value();
  }

  Result<void, CoreError> assets(const std::vector<decl::AssetUpload>& uploads, std::string_view now) {
    for (const decl::AssetUpload& upload : uploads) {
      const std::string label = asset_transfer_key(upload.id, upload.version);
      // Read before storing, because afterwards a new asset could not be told from one that was
      // already here. Only the counter below depends on it.
      QV_TRY_ASSIGN(auto existing, load_asset_for_transfer(db, account_id, upload.id, upload.version));
      QV_TRY_ASSIGN(auto checked, check_asset_upload(upload));
      auto stored = store_asset_version(db, account_id, checked, now);
      if (!stored) {
        // Conflict is the one failure that leaves a single asset out; any other error ends the
        // import. The label must stay the asset_transfer_key form, since the apps step looks for
        // exactly that key.
        if (stored.error().code != ErrorCode::Conflict) return Err(std::move(stored).error());
        skip(label);
      } else if (!existing) {
        // Storing succeeded although the asset was here before: nothing new came in, so it is
        // neither counted nor named.
        ++result.imported;
      }
    }
    return Ok();
  }

  Result<void, CoreError> apps(const std::vector<def::AppDefinition>& definitions, std::string_view now) {
    for (const def::AppDefinition& given : definitions) {
      // The definition is written back to text and read through the loader, so a bundled app has
      // to pass the loader's validation before its id or assets are used. A definition that fails
      // ends the import.
      QV_TRY_ASSIGN(def::AppDefinition definition, validation::load_app_definition(codec::to_text(given)));
      const std::string& id = definition.id;
      // A built-in id is an error for the whole bundle, not a skipped entry.
      if (decl::is_builtin_app_id(id)) return Err(err_server_transfer_import_builtin_app(id));
      struct Row {
        bool deleted = false;
        std::optional<std::string> current;
      };
      // The LEFT JOIN and the missing deleted_at filter are deliberate: a deleted app, or one
      // whose current version has no row, still comes back and marks the id as taken. With an
      // inner join such an app would look free, and the insert below would run into the existing
      // id.
      auto row = sql::query_optional(
          db,
          "SELECT a.deleted_at IS NOT NULL, v.definition FROM apps a LEFT JOIN app_versions v ON v.app_id=a.id AND "
          "v.version=a.current_version WHERE a.id=?1",
          {id}, [](const sql::Row& r) -> Result<Row, sql::DbError> {
            Row out;
            QV_TRY_ASSIGN(out.deleted, r.boolean(0));
            QV_TRY_ASSIGN(out.current, r.opt_text(1));
            return out;
          });
      if (!row) return Err(database_failed(row.error()));
      if (*row) {
        // Stays false for a deleted app, a missing version row and a stored definition that no
        // longer reads, so each of these leaves the bundled app out instead of failing the import.
        bool same = false;
        if (!(*row)->deleted && (*row)->current) {
          auto current = orch::read_stored_definition(*(*row)->current);
          same = current && validation::definitions_equal(*current, definition);
        }
        if (!same) {
          skip("app:" + id);
          skipped_apps.insert(id);
        }
        // No existing app is changed here. With an equal definition it also stays out of
        // skipped_apps, so its windows and stored values are still imported.
        continue;
      }
      // A listed asset that was left out has other content here under the same id and version. The
      // app would run with that content, so it is left out as well, and its windows and values
      // follow through skipped_apps.
      if (any_asset_transfer_key_listed(definition.assets, skipped_labels)) {
        skip("app:" + id);
        skipped_apps.insert(id);
        continue;
      }
      // Has to come after the assets step: assets that arrived in the same bundle are in the
      // database by now.
      QV_TRY(check_definition_assets(db, account_id, definition));
      // An imported app starts at version 1, whatever number it had on the other server. The 1
      // here and the 1 given to insert_app_version must agree, because definitions are found by
      // joining v.version to a.current_version.
      auto inserted = sql::execute(
          db, "INSERT INTO apps(id,name,current_version,created_at,updated_at) VALUES(?1,?2,1,?3,?3)",
          {id, definition.name, std::string(now)});
      if (!inserted) return Err(database_failed(inserted.error()));
      if (auto version = orch::insert_app_version(db, definition, 1, now, "transfer"); !version) {
        return Err(database_failed(version.error()));
      }
      ++result.imported;
    }
    return Ok();
  }

  // Each record is stored as the layout writer's text of it, the form the layout change route
  // compares against.
  Result<void, CoreError> layout(const layout::LayoutChanges& changes) {
    // Parents go first: desktops look up their workspace in the table, and shortcuts, wallpapers
    // and windows look up their desktop.
    for (const layout::Workspace& ws : changes.workspaces) {
      const std::string data = codec::to_text(ws);
      QV_TRY(layout_record("workspaces", ws.id, data,
                           "INSERT INTO workspaces(id,account_id,data,created_at) VALUES(?1,?2,?3,?4)",
                           {ws.id, account_id, data, ws.created_at}));
    }
    for (const layout::Desktop& desktop : changes.desktops) {
      const std::string& id = desktop.id;
      // Asks the table, not the bundle, so both a workspace that was already here and one just
      // inserted will do. If another account holds workspace W, the loop above inserted nothing
      // for this account, the query finds no row, and the desktop is left out with it.
      auto owned = sql::query_optional(db, "SELECT id FROM workspaces WHERE id=?1 AND account_id=?2",
                                       {desktop.workspace_id, account_id}, sql::read_text0);
      if (!owned) return Err(database_failed(owned.error()));
      if (!*owned) {
        skip("desktop:" + id);
        skipped_desktops.insert(id);
        continue;
      }
      // A desktop that already sits in another workspace is caught before layout_record, which
      // would not enter it in skipped_desktops.
      auto placed = sql::query_optional(db, "SELECT workspace_id FROM desktops WHERE id=?1", {id}, sql::read_text0);
      if (!placed) return Err(database_failed(placed.error()));
      if (*placed && **placed != desktop.workspace_id) {
        skip("desktops:" + id);
        skipped_desktops.insert(id);
        continue;
      }
      const std::string data = codec::to_text(desktop);
      QV_TRY(layout_record("desktops", id, data,
                           "INSERT INTO desktops(id,workspace_id,data,created_at) VALUES(?1,?2,?3,?4)",
                           {id, desktop.workspace_id, data, desktop.created_at}));
    }
    for (const layout::RawDesktopShortcut& shortcut : changes.desktop_shortcuts) {
      // False also when the desktop is in neither the bundle nor the database, so a stray shortcut
      // is named instead of inserted.
      QV_TRY_ASSIGN(bool ours, account_desktop(shortcut.desktop_id));
      if (!ours || skipped_desktops.contains(shortcut.desktop_id)) {
        skip("desktop_shortcuts:" + shortcut.id);
        continue;
      }
      const std::string data = codec::to_text(shortcut);
      QV_TRY(layout_record("desktop_shortcuts", shortcut.id, data,
                           "INSERT INTO desktop_shortcuts(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5)",
                           {shortcut.id, shortcut.desktop_id, shortcut.app_id, data, shortcut.created_at}));
    }
    for (const layout::RawDesktopWallpaper& wallpaper : changes.desktop_wallpapers) {
      QV_TRY_ASSIGN(bool ours, account_desktop(wallpaper.desktop_id));
      // A built-in asset needs no row. Any other must be stored for this account in the exact
      // version the wallpaper names.
      bool asset_here = decl::is_builtin_asset(wallpaper.asset.id, wallpaper.asset.version);
      if (!asset_here) {
        auto row = sql::query_optional(db, "SELECT id FROM asset_versions WHERE account_id=?1 AND id=?2 AND version=?3",
                                       {account_id, wallpaper.asset.id, static_cast<std::int64_t>(wallpaper.asset.version)},
                                       sql::read_text0);
        if (!row) return Err(database_failed(row.error()));
        asset_here = row->has_value();
      }
      if (!ours || !asset_here || skipped_desktops.contains(wallpaper.desktop_id)) {
        skip("desktop_wallpapers:" + wallpaper.id);
        continue;
      }
      const std::string data = codec::to_text(wallpaper);
      QV_TRY(layout_record("desktop_wallpapers", wallpaper.id, data,
                           "INSERT INTO desktop_wallpapers(id,desktop_id,data,updated_at) VALUES(?1,?2,?3,?4)",
                           {wallpaper.id, wallpaper.desktop_id, data, wallpaper.updated_at}));
    }
    for (const layout::AppWindow& given : changes.windows) {
      // A copy, because the bundle is const and the app version may be replaced below.
      layout::AppWindow window = given;
      QV_TRY_ASSIGN(bool ours, account_desktop(window.desktop_id));
      // A left-out app can still exist here with another definition, and the window would then
      // open that one.
      if (!ours || skipped_apps.contains(window.app_id)) {
        skip("window:" + window.id);
        continue;
      }
      // Version numbers of the other server mean nothing here, so the window takes the app's
      // current version: a window saved with version 7 of an app just imported as version 1 is
      // stored with 1. This precedes the text comparison, so importing the bundle again, with the
      // app still at 1, yields the same text and passes silently. Windows of built-in apps keep
      // their number.
      if (!decl::is_builtin_app_id(window.app_id)) {
        auto current = sql::query_optional(db, "SELECT current_version FROM apps WHERE id=?1 AND deleted_at IS NULL",
                                           {window.app_id}, sql::read_u32_0);
        if (!current) return Err(database_failed(current.error()));
        // Reached when the app is missing or deleted here and the apps step did not already list
        // it, for instance when the bundle holds a window without its app.
        if (!*current) {
          skip("window:" + window.id);
          continue;
        }
        window.app_version = **current;
      }
      const std::string data = codec::to_text(window);
      QV_TRY(layout_record("windows", window.id, data,
                           "INSERT INTO windows(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5)",
                           {window.id, window.desktop_id, window.app_id, data, window.created_at}));
    }
    return Ok();
  }
};

// Device events after the commit: every live app, the storage snapshots and the app values of the
// built-in apps.
Result<void, CoreError> announce_import(orch::OrchestratorState& state, std::string_view account_id,
                                        const LayoutWriter& layout) {
  QV_TRY_ASSIGN(auto registry, orch::list_registry_apps(state));
  for (const orch::RegistryApp& app : registry) {
    events::AppPublished event;  // not opened, no workspace
    codec::to_value(app, event.app);
    storage::broadcast_account_event(state, account_id, events::device_event_value(event));
  }
  std::optional<std::string> device;
  {
    // The handle lives only inside this block, so it is gone before layout.snapshot, which
    // receives the state and not this connection.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    // Which device is found does not matter: the snapshot needs some device id, and the result
    // goes to the whole account. An account without devices gets no layout snapshot.
    auto found = sql::query_optional(*db, "SELECT id FROM devices WHERE account_id=?1 LIMIT 1", {account_id},
                                     sql::read_text0);
    if (!found) return Err(database_failed(found.error()));
    device = std::move(found).value();
  }
  if (device) {
    QV_TRY_ASSIGN(json::Value snapshot, layout.snapshot(state, *device));
    storage::broadcast_account_event(state, account_id, std::move(snapshot));
  }
  QV_TRY_ASSIGN(auto snapshots, storage::storage_snapshot_events(state, account_id));
  for (json::Value& event : snapshots) storage::broadcast_account_event(state, account_id, std::move(event));
  for (std::string_view app_id : orch::kBuiltinAppIds) {
    QV_TRY_ASSIGN(auto listed, storage::list_app_values(state, account_id, app_id));
    storage::broadcast_account_event(state, account_id,
                            events::device_event_value(events::AppValuesSnapshot{
                                std::string(app_id), std::move(listed.bucket_id), std::move(listed.items)}));
  }
  return Ok();
}

}  // namespace

Result<TransferResult, CoreError> import_account(orch::OrchestratorState& state, std::string_view account_id,
                                                 const TransferBundle& bundle, const LayoutWriter& layout) {
  // The checks of the layout change route; their own error is not passed on.
  const layout::LayoutChanges& changes = bundle.layout;
  // Runs before the database is locked, so an invalid layout is refused without touching a row.
  if (!devices::layout_changes_valid(changes) || !devices::check_window_states(changes)) {
    return Err(err_server_transfer_import_layout_invalid());
  }
  // The import only adds, so a bundle that carries deletions is refused as a whole, not applied
  // without them.
  if (!changes.deleted_workspaces.empty() || !changes.deleted_desktops.empty() || !changes.deleted_windows.empty() ||
      !changes.deleted_desktop_shortcuts.empty() || !changes.deleted_desktop_wallpapers.empty()) {
    return Err(err_server_transfer_import_deletions_present());
  }

  TransferResult result;
  {
    // Declared before the transaction and therefore destroyed after it: on an early return the
    // transaction ends while its connection is still held.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto transaction = sql::Transaction::begin(*db);
    if (!transaction) return Err(database_failed(transaction.error()));
    // One timestamp for all assets and apps of this import. Layout records keep the times they
    // carry in the bundle.
    const std::string now = orch::now_rfc3339();
    // The empty braces are the reply and the three skip sets, in field order; a new field in
    // Import has to be matched here.
    Import import{*db, std::string(account_id), {}, {}, {}, {}};
    QV_TRY(import.assets(bundle.assets, now));
    QV_TRY(import.apps(bundle.apps, now));
    QV_TRY(import.layout(bundle.layout));
    // Last, because it needs the apps in the database and skipped_apps complete. It adds to the
    // same reply as the steps before it.
    QV_TRY(import_stored_values(*db, account_id, bundle.values, import.skipped_apps, import.result));
    if (auto committed = transaction->commit(); !committed) return Err(database_failed(committed.error()));
    result = std::move(import.result);
  }
  // Stands outside the block because announce_import locks the database itself, and devices should
  // only hear of committed rows.
  QV_TRY(announce_import(state, account_id, layout));
  return result;
}

}  // namespace qv::apps
