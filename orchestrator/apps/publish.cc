/*
 * Turns a definition text into a stored registry version and announces it. publish_app loads the
 * definition, settles workspace, account and opening device, then takes the database lock for one
 * transaction in which run_publish_transaction, insert_install_connections and load_published_app
 * run in that order. An early error return inside that block skips the commit. PublishChanges
 * carries the migrated windows and the flags from the transaction to the announcement.
 */
#include "orchestrator/apps/publish.h"

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/definition_equality.h"
#include "contract/validation/load.h"
#include "data/state_migrate.h"
#include "orchestrator/apps/app_events.h"
#include "orchestrator/apps/asset_checks.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_list.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/publish_check.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

// The app's row joined with the definition text of its current version. Deleted apps are included,
// flagged, so that version numbers continue when one is published again.
struct CurrentRow {
  std::uint32_t current_version = 0;
  bool deleted = false;
  std::optional<std::string> installation;
  std::string definition;
};

Result<std::optional<CurrentRow>, sql::DbError> read_current_row(sql::Connection& db, std::string_view app_id) {
  return sql::query_optional(
      db,
      "SELECT a.current_version,a.deleted_at IS NOT NULL,a.installation_json,v.definition FROM apps a JOIN "
      "app_versions v ON v.app_id=a.id AND v.version=a.current_version WHERE a.id=?1",
      {app_id}, [](const sql::Row& r) -> Result<CurrentRow, sql::DbError> {
        CurrentRow out;
        QV_TRY_ASSIGN(out.current_version, r.u32(0));
        QV_TRY_ASSIGN(out.deleted, r.boolean(1));
        QV_TRY_ASSIGN(out.installation, r.opt_text(2));
        QV_TRY_ASSIGN(out.definition, r.text(3));
        return out;
      });
}

}  // namespace

// The same database failure has one error for a store install and another for an ordinary
// publication, so callers pass on which of the two is running.
CoreError publish_database_error(const sql::DbError& source, std::string_view app_id, bool installing) {
  if (installing) return err_registryinstall_database_failed(app_id, source.text);
  return err_server_app_publish_database_failed(app_id, source.text);
}

Result<std::vector<AppWindow>, CoreError> migrate_app_windows(sql::Connection& db, const def::AppDefinition& definition,
                                                              std::uint32_t version, std::string_view now) {
  // The rows are collected in full before the first update, so the loop does not rewrite the table
  // under its own open query.
  auto rows = sql::collect_rows(db, "SELECT id,data FROM windows WHERE app_id=?1 ORDER BY created_at,id",
                                {definition.id}, orch::texts_from_row<2>);
  if (!rows) return Err(err_server_app_publish_database_failed(definition.id, rows.error().text));
  std::vector<AppWindow> out;
  out.reserve(rows->size());
  for (const auto& [id, data] : *rows) {
    auto window = read_app_window(data);
    // One window that cannot be read fails the whole publication instead of being left behind on
    // the old version.
    if (!window) return Err(err_server_app_publish_window_state_invalid(id, window.error()));
    // The state goes through the new definition's migration before the window is stamped with the
    // new version, so state and version are saved together in one update.
    window->state = data::apply_state_migrate(definition, window->state);
    window->app_version = version;
    window->updated_at = std::string(now);
    const std::string text = write_app_window(*window);
    auto updated = sql::execute(db, "UPDATE windows SET data=?2 WHERE id=?1", {id, text});
    if (!updated) return Err(err_server_app_publish_database_failed(definition.id, updated.error().text));
    out.push_back(std::move(window).value());
  }
  return out;
}

// The order matters: the origin check comes before anything is written, assets come before the
// version that refers to them, and the installation record comes last because it needs the final
// version number.
Result<PublishChanges, CoreError> run_publish_transaction(sql::Connection& db, const def::AppDefinition& definition,
                                                          const std::vector<decl::AssetUpload>& asset_uploads,
                                                          std::string_view account_id, std::string_view now,
                                                          std::string_view created_by,
                                                          const std::optional<InstallContext>& install) {
  const std::string& app_id = definition.id;
  const bool installing = install.has_value();
  auto db_error = [&](const sql::DbError& e) { return publish_database_error(e, app_id, installing); };

  auto current = read_current_row(db, app_id);
  if (!current) return Err(db_error(current.error()));
  std::optional<orch::Installation> installation;
  // The stored installation is parsed for ordinary publications too, so a record that does not
  // parse stops those as well.
  if (*current) {
    QV_TRY_ASSIGN(installation, orch::parse_app_installation((*current)->installation, app_id));
  }

  if (install) {
    std::optional<LiveApp> live;
    // A deleted app counts as not live. Installing over it therefore must not name an expected
    // version, and its old origin is not compared.
    if (*current && !(*current)->deleted) live = LiveApp{(*current)->current_version, installation};
    QV_TRY_ASSIGN(bool already, check_install_origin(*install, live, app_id));
    // Leaves with no windows and unchanged set, before the uploads are stored. publish_app still
    // goes on to insert_install_connections, so a connection missing from the account can be added
    // even then.
    if (already) return PublishChanges{{}, true, false, false};
  }

  // Uploads are stored first so that the check of the definition's assets can find those sent with
  // the same request.
  for (const decl::AssetUpload& upload : asset_uploads) {
    QV_TRY_ASSIGN(auto checked, check_asset_upload(upload));
    QV_TRY(store_asset_version(db, account_id, checked, now));
  }
  QV_TRY(check_definition_assets(db, account_id, definition));

  PublishChanges changes;
  std::uint32_t version = 1;
  if (!*current) {
    // The first publication has version 1 in both tables, matching the initial value of version.
    auto inserted = sql::execute(db,
                                 "INSERT INTO apps(id,name,current_version,created_at,updated_at) "
                                 "VALUES(?1,?2,1,?3,?3)",
                                 {app_id, definition.name, now});
    if (!inserted) return Err(db_error(inserted.error()));
    auto row = orch::insert_app_version(db, definition, 1, now, created_by);
    if (!row) return Err(db_error(row.error()));
  } else {
    const CurrentRow& row = **current;
    auto stored = orch::read_stored_definition(row.definition);
    if (!stored) return Err(err_server_app_publish_stored_definition_json_invalid(app_id, stored.error()));
    version = row.current_version;
    // An equal definition adds no version and migrates no windows. An install is still not
    // reported as unchanged, because its installation record is written below.
    if (validation::definitions_equal(*stored, definition)) {
      changes.unchanged = !installing;
    } else {
      // The storage check compares the stored definition with the new one before any version row
      // is added, so a refusal comes ahead of the version change.
      QV_TRY(storage::check_storage_publish(db, app_id, *stored, definition));
      // Numbers continue from the current version, also for a deleted app: one deleted at version
      // 4 returns as version 5 if its definition changed, or as 4 if it did not.
      version = row.current_version + 1;
      auto added = orch::insert_app_version(db, definition, version, now, created_by);
      if (!added) return Err(db_error(added.error()));
      auto updated = sql::execute(db, "UPDATE apps SET name=?2,current_version=?3,updated_at=?4 WHERE id=?1",
                                  {app_id, definition.name, version, now});
      if (!updated) return Err(db_error(updated.error()));
      QV_TRY_ASSIGN(changes.windows, migrate_app_windows(db, definition, version, now));
    }
    // Reviving does not depend on the definition having changed, so an ordinary publication can
    // report both unchanged and revived.
    if (row.deleted) {
      auto revived = sql::execute(db, "UPDATE apps SET deleted_at=NULL WHERE id=?1", {app_id});
      if (!revived) return Err(db_error(revived.error()));
      changes.revived = true;
    }
  }

  if (install) {
    // check_install_origin later compares this version with the current one to detect local
    // changes. An install that ends at version 5 records 5; a later ordinary publication of a
    // changed definition makes 6 current and leaves the record at 5.
    const orch::Installation record{install->origin, version};
    const std::string text = orch::serialize_installation(record);
    auto written = sql::execute(db, "UPDATE apps SET installation_json=?2 WHERE id=?1", {app_id, text});
    if (!written) return Err(err_registryinstall_database_failed(app_id, written.error().text));
    changes.installation_written = true;
  }
  return changes;
}

// Names, times and version come from the database, but the definition is the caller's own. That is
// sound because the current version row was either just written from it or found equal to it.
Result<orch::RegistryApp, CoreError> load_published_app(sql::Connection& db, def::AppDefinition definition,
                                                        bool installing) {
  struct Row {
    std::string name;
    std::uint32_t current_version = 0;
    std::string created_at, updated_at;
    std::optional<std::string> installation;
    std::string version_created_at;
  };
  auto row = sql::query_row(
      db,
      "SELECT a.name,a.current_version,a.created_at,a.updated_at,a.installation_json,v.created_at FROM apps a JOIN "
      "app_versions v ON v.app_id=a.id AND v.version=a.current_version WHERE a.id=?1",
      {definition.id}, [](const sql::Row& r) -> Result<Row, sql::DbError> {
        Row out;
        QV_TRY_ASSIGN(out.name, r.text(0));
        QV_TRY_ASSIGN(out.current_version, r.u32(1));
        QV_TRY_ASSIGN(out.created_at, r.text(2));
        QV_TRY_ASSIGN(out.updated_at, r.text(3));
        QV_TRY_ASSIGN(out.installation, r.opt_text(4));
        QV_TRY_ASSIGN(out.version_created_at, r.text(5));
        return out;
      });
  if (!row) return Err(publish_database_error(row.error(), definition.id, installing));
  QV_TRY_ASSIGN(auto installation, orch::parse_app_installation(std::move(row->installation), definition.id));
  orch::RegistryApp out;
  out.app = orch::App{definition.id, std::move(row->name), row->current_version, std::move(row->created_at),
                      std::move(row->updated_at), std::nullopt, std::nullopt};
  // Origin and installed version stay empty for an app that was never installed from a store.
  if (installation) {
    out.app.origin = installation->origin;
    out.app.installed_version = installation->installed_version;
  }
  // The id is copied before the definition is moved into the same AppVersion.
  std::string id = definition.id;
  out.version =
      orch::AppVersion{std::move(id), row->current_version, std::move(definition), std::move(row->version_created_at)};
  return out;
}

Result<PublishOutcome, CoreError> publish_app(orch::OrchestratorState& state, const PublishRequest& request) {
  QV_TRY_ASSIGN(def::AppDefinition definition, validation::load_app_definition(request.definition_text));
  // This is a copy because the definition is moved away later, while errors after that point still
  // need the id.
  const std::string app_id = definition.id;
  // Built-in ids are refused on both routes, before any lock or write; an install sees it as an
  // origin conflict.
  if (decl::is_builtin_app_id(app_id)) {
    if (request.install) return Err(err_registryinstall_origin_conflict(app_id));
    return Err(err_app_publish_builtin_app_forbidden(app_id));
  }
  const std::string now = orch::now_rfc3339();
  const bool installing = request.install.has_value();

  std::optional<std::string> workspace = request.workspace_id;
  if (workspace) {
    QV_TRY_ASSIGN(bool owned, orch::mcp_owns_workspace(state, *workspace));
    // A workspace the principal does not own is dropped and is no error: the app is still
    // published.
    if (!owned) workspace.reset();
  }
  std::string account;
  // An install goes to the account named in its context; other publications go to the principal's
  // account.
  if (request.install) {
    account = request.install->account_id;
  } else {
    QV_TRY_ASSIGN(account, orch::mcp_principal_account_id(state));
  }

  // The device that opens the app is chosen before the transaction, under its own lock.
  const bool open = request.open && (!request.workspace_id || workspace);
  std::optional<OpenDevice> opened_on;
  if (open) {
    QV_TRY_ASSIGN(opened_on, choose_open_device(state, workspace, request.origin_device,
                                                orch::effective_requires(definition), definition.assets));
  }
  // If an origin device was named but not chosen, opening is given up. Without an origin device it
  // stays wanted even when no shell was found.
  const bool open_wanted = open && (!request.origin_device || opened_on);

  PublishChanges changes;
  orch::RegistryApp app;
  bool connections_added = false;
  {
    // The block bounds the database lock, which is released before the announcements. The
    // transaction is declared after the lock, so it is destroyed first, while the connection is
    // still held.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(publish_database_error(tx.error(), app_id, installing));
    QV_TRY_ASSIGN(changes, run_publish_transaction(*db, definition, request.asset_uploads, account, now,
                                                   request.created_by, request.install));
    if (request.install) {
      // Connections go into the same transaction, so a failed insert also undoes the version and
      // the installation record.
      QV_TRY_ASSIGN(connections_added, insert_install_connections(*db, *request.install, app_id, now));
    }
    // The definition is moved here, so it must not be read after this line.
    QV_TRY_ASSIGN(app, load_published_app(*db, std::move(definition), installing));
    auto committed = tx->commit();
    if (!committed) return Err(publish_database_error(committed.error(), app_id, installing));
  }

  // The publication is already committed at this point. An error from this broadcast or from the
  // announcement reaches the caller but does not undo what was stored.
  if (connections_added) QV_TRY(connections::broadcast_connections_snapshot(state));
  const PublicationNotice notice{open_wanted, workspace, request.origin_device, opened_on, account};
  QV_TRY(announce_publication(state, app, changes, notice));
  return PublishOutcome{std::move(app), changes.unchanged, std::move(opened_on)};
}

}  // namespace qv::apps
