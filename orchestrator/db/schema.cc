/*
 * Brings a SQLite database up to the current tables by running numbered steps in order, with the
 * file's user_version holding the number of the last step done. migrate_schema_to reads that
 * number and hands each later step to run_step. Most steps are a block of SQL that batch_step
 * wraps in one transaction; those that move data or test a condition first have their own
 * function. In steps 1 to 19 the new number commits together with the step's changes. A database
 * past a step does not run it again, so an edit to an old step reaches only databases still below
 * it.
 */
#include "orchestrator/db/schema.h"

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "contract/error/server_rules.h"
#include "orchestrator/db/device_layout.h"
#include "orchestrator/db/storage_scope_migration.h"
#include "orchestrator/db/utilities.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/text/uuid.h"

namespace qv::orch {
namespace {

using sql::Connection;
using sql::DbError;

// app_versions refers to apps, so an app's row must exist before its versions and be deleted after
// them; step 11 keeps that order. The UNIQUE on token_sha256 stops two devices from sharing a
// token hash.
constexpr std::string_view kStep1 =
    "CREATE TABLE apps (id TEXT PRIMARY KEY, name TEXT NOT NULL, current_version INTEGER NOT NULL, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL);\n"
    "CREATE TABLE app_versions (app_id TEXT NOT NULL REFERENCES apps(id), version INTEGER NOT NULL, "
    "definition TEXT NOT NULL, created_at TEXT NOT NULL, created_by TEXT NOT NULL, PRIMARY KEY(app_id, version));\n"
    "CREATE TABLE devices (id TEXT PRIMARY KEY, name TEXT NOT NULL, token_sha256 TEXT NOT NULL UNIQUE, "
    "created_at TEXT NOT NULL, last_seen_at TEXT, revoked_at TEXT);\n";

// device_id is the primary key, so a device has at most one stored layout. The two agent tables
// last only until step 8, but they must still be made here: step 3 alters one of them, and step 8
// drops both without IF EXISTS.
constexpr std::string_view kStep2 =
    "CREATE TABLE device_layouts (device_id TEXT PRIMARY KEY REFERENCES devices(id), layout TEXT NOT NULL, "
    "reported_at TEXT NOT NULL);\n"
    "CREATE TABLE agents (workspace_id TEXT PRIMARY KEY, device_id TEXT NOT NULL, session_id TEXT NOT NULL UNIQUE, "
    "model_preset TEXT NOT NULL, workspace_name TEXT NOT NULL, created_at TEXT NOT NULL, "
    "cursor INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE TABLE agent_items (id INTEGER PRIMARY KEY AUTOINCREMENT, workspace_id TEXT NOT NULL, kind TEXT NOT NULL, "
    "text TEXT NOT NULL, at TEXT NOT NULL);\n"
    "CREATE INDEX agent_items_workspace_id ON agent_items(workspace_id, id);\n";

// SQLite adds a NOT NULL column only with a non-null default. Rows already in the table read as
// '[]', an empty JSON list.
constexpr std::string_view kStep3 = "ALTER TABLE agent_items ADD COLUMN attachments TEXT NOT NULL DEFAULT '[]';\n";

// The name alone is the key here; step 6 rebuilds the table with the account in front of it, so
// that two accounts can use the same name.
constexpr std::string_view kStep4 =
    "CREATE TABLE connections (name TEXT PRIMARY KEY, kind TEXT NOT NULL, base_url TEXT NOT NULL, "
    "writable INTEGER NOT NULL, paths TEXT NOT NULL DEFAULT '[]', headers TEXT NOT NULL DEFAULT '{}', issuer TEXT, "
    "scopes TEXT, resource TEXT, description TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL);\n";

// `data` holds the whole JSON record, and the other columns repeat the members needed for joins,
// deletes and ordering. workspace_id and desktop_id have no REFERENCES, so SQLite does not check
// these links and step5 removes orphans itself.
constexpr std::string_view kStep5Tables =
    "ALTER TABLE devices ADD COLUMN last_active_at TEXT;\n"
    "CREATE TABLE workspaces (id TEXT PRIMARY KEY, data TEXT NOT NULL, created_at TEXT NOT NULL);\n"
    "CREATE TABLE desktops (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, data TEXT NOT NULL, "
    "created_at TEXT NOT NULL);\n"
    "CREATE TABLE windows (id TEXT PRIMARY KEY, desktop_id TEXT NOT NULL, app_id TEXT NOT NULL, data TEXT NOT NULL, "
    "created_at TEXT NOT NULL);\n";

// The primary key together with CHECK(id=1) limits mcp_principal to a single row.
constexpr std::string_view kStep6Accounts =
    "CREATE TABLE accounts (id TEXT PRIMARY KEY, display_name TEXT NOT NULL, created_at TEXT NOT NULL);\n"
    "CREATE TABLE mcp_principal (id INTEGER PRIMARY KEY CHECK(id=1), account_id TEXT NOT NULL REFERENCES "
    "accounts(id));\n";

// SQLite cannot add a NOT NULL column without a default, nor change a primary key in place, so the
// tables that gain an account are built anew under a "_new" name, filled by step6 and then swapped
// in. desktops and windows reach their account through the workspace and need no rebuild.
constexpr std::string_view kStep6NewTables =
    "CREATE TABLE devices_new (id TEXT PRIMARY KEY, name TEXT NOT NULL, account_id TEXT NOT NULL REFERENCES "
    "accounts(id), token_sha256 TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL, last_seen_at TEXT, revoked_at TEXT, "
    "last_active_at TEXT);\n"
    "CREATE TABLE device_layouts_new (device_id TEXT PRIMARY KEY REFERENCES devices_new(id), layout TEXT NOT NULL, "
    "reported_at TEXT NOT NULL);\n"
    "CREATE TABLE workspaces_new (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), "
    "data TEXT NOT NULL, created_at TEXT NOT NULL);\n"
    "CREATE TABLE connections_new (account_id TEXT NOT NULL REFERENCES accounts(id), name TEXT NOT NULL, "
    "kind TEXT NOT NULL, base_url TEXT NOT NULL, writable INTEGER NOT NULL, paths TEXT NOT NULL DEFAULT '[]', "
    "headers TEXT NOT NULL DEFAULT '{}', issuer TEXT, scopes TEXT, resource TEXT, description TEXT NOT NULL "
    "DEFAULT '', updated_at TEXT NOT NULL, PRIMARY KEY(account_id, name));\n"
    "CREATE TABLE legacy_workspace_owners (workspace_id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES "
    "accounts(id));\n";

// device_layouts goes before devices because it refers to it. Renaming devices_new also carries
// over the reference that device_layouts_new holds to it, so the final tables refer to each other
// under their plain names.
constexpr std::string_view kStep6Swap =
    "DROP TABLE device_layouts;\nDROP TABLE devices;\nALTER TABLE devices_new RENAME TO devices;\n"
    "ALTER TABLE device_layouts_new RENAME TO device_layouts;\nDROP TABLE workspaces;\n"
    "ALTER TABLE workspaces_new RENAME TO workspaces;\nDROP TABLE connections;\n"
    "ALTER TABLE connections_new RENAME TO connections;\n";

// UNIQUE(account_id, app_id) allows one bucket for an account and app. Items are deleted with
// their bucket through the cascade, which is also why step 10 must not drop the bucket table while
// foreign keys are enforced.
constexpr std::string_view kStep7 =
    "CREATE TABLE app_storage_buckets (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), "
    "app_id TEXT NOT NULL REFERENCES apps(id), UNIQUE(account_id, app_id));\n"
    "CREATE TABLE app_storage_items (bucket_id TEXT NOT NULL REFERENCES app_storage_buckets(id) ON DELETE CASCADE, "
    "key TEXT NOT NULL, kind TEXT NOT NULL, content TEXT NOT NULL, revision TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "PRIMARY KEY(bucket_id, key));\n";

constexpr std::string_view kStep8 = "DROP TABLE agent_items; DROP TABLE agents;\n";
constexpr std::string_view kStep9 = "ALTER TABLE apps ADD COLUMN deleted_at TEXT;\n";

// Same columns as in step 7, except that app_id no longer refers to apps. Step 11 deletes the
// built-in apps from apps, and an enforced reference from their buckets would block that.
// app_storage_items refers to its parent by name, so after the rename it points at the new table.
constexpr std::string_view kStep10Rebuild =
    "CREATE TABLE app_storage_buckets_v10 (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), "
    "app_id TEXT NOT NULL, UNIQUE(account_id, app_id));\n"
    "INSERT INTO app_storage_buckets_v10(id,account_id,app_id)\n"
    "SELECT id,account_id,app_id FROM app_storage_buckets;\n"
    "DROP TABLE app_storage_buckets;\n"
    "ALTER TABLE app_storage_buckets_v10 RENAME TO app_storage_buckets;\n";

// Run alone through sql::execute, so it needs no closing semicolon, unlike the texts given to
// batch_step.
constexpr std::string_view kAssetVersions =
    "CREATE TABLE IF NOT EXISTS asset_versions (account_id TEXT NOT NULL REFERENCES accounts(id), id TEXT NOT NULL, "
    "version INTEGER NOT NULL, format TEXT NOT NULL, sha256 TEXT NOT NULL, source TEXT NOT NULL, license TEXT NOT "
    "NULL, byte_size INTEGER NOT NULL, created_at TEXT NOT NULL, bytes BLOB NOT NULL, PRIMARY KEY(account_id, id, "
    "version))";

// app_id has no reference to apps, because built-in apps have no row there after step 11 and a
// reference would refuse their secrets.
constexpr std::string_view kStep12 =
    "CREATE TABLE IF NOT EXISTS app_secrets (account_id TEXT NOT NULL REFERENCES accounts(id), app_id TEXT NOT NULL, "
    "secret_id TEXT NOT NULL, value TEXT NOT NULL, updated_at TEXT NOT NULL, PRIMARY KEY(account_id, app_id, "
    "secret_id));\n";

constexpr std::string_view kStep13 =
    "CREATE TABLE IF NOT EXISTS builtin_app_specs (app_id TEXT PRIMARY KEY, version INTEGER NOT NULL, "
    "storage_json TEXT, worker_json TEXT, updated_at TEXT NOT NULL);\n";

// The items go before the buckets, since the inner SELECT finds them through bucket rows that
// still name the app. Windows can be picked by app because step 5 copied app_id out of the JSON
// record into a column.
constexpr std::string_view kStep14 =
    "DELETE FROM builtin_app_specs WHERE app_id IN ('md-viewer', 'slackbot');\n"
    "DELETE FROM app_secrets WHERE app_id IN ('md-viewer', 'slackbot');\n"
    "DELETE FROM app_storage_items WHERE bucket_id IN (SELECT id FROM app_storage_buckets WHERE app_id IN "
    "('md-viewer', 'slackbot'));\n"
    "DELETE FROM app_storage_buckets WHERE app_id IN ('md-viewer', 'slackbot');\n"
    "DELETE FROM windows WHERE app_id IN ('md-viewer', 'slackbot');\n";

constexpr std::string_view kStep15 =
    "CREATE TABLE IF NOT EXISTS account_preferences (account_id TEXT PRIMARY KEY REFERENCES accounts(id), data TEXT "
    "NOT NULL);";

constexpr std::string_view kStep16 = "ALTER TABLE apps ADD COLUMN installation_json TEXT;\n";

// The replies' foreign key names both columns of the app_comments primary key, so a reply belongs
// to a comment of the same account and is deleted with it while foreign keys are enforced. The
// index starts with account and app and goes on with created_at and id, so one app's comments can
// be read in time order without a sort.
constexpr std::string_view kStep17 =
    "CREATE TABLE IF NOT EXISTS app_comment_apps (account_id TEXT NOT NULL, app_id TEXT NOT NULL, revision INTEGER "
    "NOT NULL, next_number INTEGER NOT NULL, PRIMARY KEY(account_id, app_id));\n"
    "CREATE TABLE IF NOT EXISTS app_comments (account_id TEXT NOT NULL, id TEXT NOT NULL, app_id TEXT NOT NULL, "
    "number INTEGER NOT NULL, created_app_version INTEGER NOT NULL, created_definition_digest TEXT NOT NULL, "
    "created_shell_version TEXT NOT NULL, origin_json TEXT NOT NULL, source_window_id TEXT NOT NULL, anchor_json TEXT "
    "NOT NULL, text TEXT NOT NULL, resolved INTEGER NOT NULL, resolved_app_version INTEGER, sent_at TEXT, "
    "unread_reply INTEGER NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, revision INTEGER NOT NULL, "
    "image_meta_json TEXT, image_png BLOB, PRIMARY KEY(account_id, id));\n"
    "CREATE INDEX IF NOT EXISTS app_comments_by_app ON app_comments(account_id, app_id, created_at, id);\n"
    "CREATE TABLE IF NOT EXISTS app_comment_replies (account_id TEXT NOT NULL, comment_id TEXT NOT NULL, id TEXT NOT "
    "NULL, author TEXT NOT NULL, text TEXT NOT NULL, created_at TEXT NOT NULL, PRIMARY KEY(account_id, comment_id, "
    "id), FOREIGN KEY(account_id, comment_id) REFERENCES app_comments(account_id, id) ON DELETE CASCADE);\n";

// desktop_id is a plain text, so deleting a desktop does not delete its shortcuts; the code that
// deletes the desktop has to. The index serves joins from desktops to shortcuts.
constexpr std::string_view kStep18 =
    "CREATE TABLE IF NOT EXISTS desktop_shortcuts (id TEXT PRIMARY KEY, desktop_id TEXT NOT NULL, app_id TEXT NOT "
    "NULL, data TEXT NOT NULL, created_at TEXT NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS desktop_shortcuts_by_desktop ON desktop_shortcuts(desktop_id);\n";

// Rows carry updated_at and no created_at, and kWallpapersOfAccount orders by it. The index is not
// unique, so the table itself allows several rows for one desktop.
constexpr std::string_view kStep19 =
    "CREATE TABLE IF NOT EXISTS desktop_wallpapers (id TEXT PRIMARY KEY, desktop_id TEXT NOT NULL, data TEXT NOT "
    "NULL, updated_at TEXT NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS desktop_wallpapers_by_desktop ON desktop_wallpapers(desktop_id);\n";

// Kept apart from kBuiltinAppIds, so a change to that list does not alter what this step deletes.
constexpr std::array<std::string_view, 9> kBuiltinIdsOfStep11 = {
    "profiler", "agent", "explorer", "md-editor", "html-report", "web-browser", "calculator", "weather", "store"};

// "BEGIN IMMEDIATE;" + the statements + the version + "COMMIT;", as one batch. A failure rolls the
// open transaction back, so the version stays at the step before.
Result<void, DbError> batch_step(Connection& db, std::string_view statements, int step) {
  std::string text = "BEGIN IMMEDIATE;\n";
  text += statements;
  text += "PRAGMA user_version=" + std::to_string(step) + ";\nCOMMIT;";
  auto r = sql::execute_batch(db, text);
  // When BEGIN itself failed, for example on a busy database, no transaction is open and there is
  // nothing to roll back. The first error is returned whatever the ROLLBACK gives.
  if (!r && !db.autocommit()) (void)sql::execute_batch(db, "ROLLBACK");
  return r;
}

// Opens no transaction of its own: callers run it as the last change before their commit, so the
// number cannot get ahead of the tables.
Result<void, DbError> set_version(Connection& db, int step) {
  return sql::execute_batch(db, "PRAGMA user_version=" + std::to_string(step));
}

// A step can only return a DbError, so a stored layout that cannot be read becomes an
// invalid-query error and the JSON reader's own text is dropped.
DbError record_fault() { return sql::invalid_query_error(); }

// Unpacks the stored layout reports into one row for each workspace, desktop and window. One
// unreadable layout or missing member ends the step before its commit, so no device's data is
// skipped silently.
Result<void, DbError> step5(Connection& db) {
  QV_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
  QV_TRY(sql::execute_batch(db, kStep5Tables));
  struct Report {
    std::string device_id, layout, reported_at;
  };
  // The order decides which copy wins: the upserts below overwrite, so the latest report stays. If
  // device A reported workspace w1 at 10:00 and device B at 11:00, B's record is kept; equal times
  // are settled by device id. Revoked devices take no part.
  QV_TRY_ASSIGN(
      auto reports,
      sql::collect_rows(db,
                        "SELECT l.device_id,l.layout,l.reported_at FROM device_layouts l JOIN devices d ON "
                        "d.id=l.device_id WHERE d.revoked_at IS NULL ORDER BY l.reported_at,d.id",
                        {}, [](const sql::Row& r) -> Result<Report, DbError> {
                          QV_TRY_ASSIGN(std::string a, r.text(0));
                          QV_TRY_ASSIGN(std::string b, r.text(1));
                          QV_TRY_ASSIGN(std::string c, r.text(2));
                          return Report{std::move(a), std::move(b), std::move(c)};
                        }));
  auto field = [](const json::Value& rec, std::string_view name) -> Result<std::string, DbError> {
    auto v = layout_record_text(rec, name);
    if (!v) return Err(record_fault());
    return std::move(v).value();
  };
  for (const Report& report : reports) {
    auto layout = parse_device_layout(report.layout);
    if (!layout) return Err(record_fault());
    // The record pointers lead into `layout`, which lives until the end of this pass.
    for (const json::Value* ws : layout->records("workspaces")) {
      QV_TRY_ASSIGN(std::string id, field(*ws, "id"));
      QV_TRY_ASSIGN(std::string created, field(*ws, "created_at"));
      QV_TRY(sql::execute(db,
                          "INSERT INTO workspaces(id,data,created_at) VALUES(?1,?2,?3) ON CONFLICT(id) DO UPDATE SET "
                          "data=excluded.data,created_at=excluded.created_at",
                          {id, json::to_string(*ws), created}));
    }
    for (const json::Value* dk : layout->records("desktops")) {
      QV_TRY_ASSIGN(std::string id, field(*dk, "id"));
      QV_TRY_ASSIGN(std::string ws, field(*dk, "workspace_id"));
      QV_TRY_ASSIGN(std::string created, field(*dk, "created_at"));
      QV_TRY(sql::execute(db,
                          "INSERT INTO desktops(id,workspace_id,data,created_at) VALUES(?1,?2,?3,?4) ON CONFLICT(id) "
                          "DO UPDATE SET workspace_id=excluded.workspace_id,data=excluded.data,created_at=excluded."
                          "created_at",
                          {id, ws, json::to_string(*dk), created}));
    }
    for (const json::Value* win : layout->records("windows")) {
      QV_TRY_ASSIGN(std::string id, field(*win, "id"));
      QV_TRY_ASSIGN(std::string desktop, field(*win, "desktop_id"));
      QV_TRY_ASSIGN(std::string app, field(*win, "app_id"));
      QV_TRY_ASSIGN(std::string created, field(*win, "created_at"));
      QV_TRY(sql::execute(db,
                          "INSERT INTO windows(id,desktop_id,app_id,data,created_at) VALUES(?1,?2,?3,?4,?5) ON "
                          "CONFLICT(id) DO UPDATE SET desktop_id=excluded.desktop_id,app_id=excluded.app_id,data="
                          "excluded.data,created_at=excluded.created_at",
                          {id, desktop, app, json::to_string(*win), created}));
    }
    // Devices without a report keep a null last_active_at.
    QV_TRY(sql::execute(db, "UPDATE devices SET last_active_at=?2 WHERE id=?1", {report.device_id, report.reported_at}));
  }
  // The layout parser does not check links between records, so a desktop may name an unknown
  // workspace. Desktops must be cleared before windows: the second DELETE then also catches
  // windows whose desktop the first one removed.
  QV_TRY(sql::execute(db, "DELETE FROM desktops WHERE workspace_id NOT IN (SELECT id FROM workspaces)"));
  QV_TRY(sql::execute(db, "DELETE FROM windows WHERE desktop_id NOT IN (SELECT id FROM desktops)"));
  QV_TRY(sql::execute(db,
                      "DELETE FROM device_layouts WHERE device_id IN (SELECT id FROM devices WHERE revoked_at IS NOT "
                      "NULL)"));
  QV_TRY(set_version(db, 5));
  return tx.commit();
}

// Gives all existing data to one new account. The account row comes first because the new tables
// refer to it, and the old tables are dropped only after their rows are copied.
Result<void, DbError> step6(Connection& db) {
  QV_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
  const std::string account = text::uuid_v4();
  const std::string now = now_rfc3339();
  QV_TRY(sql::execute_batch(db, kStep6Accounts));
  QV_TRY(sql::execute(db, "INSERT INTO accounts(id,display_name,created_at) VALUES(?1,'디렉터',?2)", {account, now}));
  QV_TRY(sql::execute(db, "INSERT INTO mcp_principal(id,account_id) VALUES(1,?1)", {account}));
  QV_TRY(sql::execute_batch(db, kStep6NewTables));
  QV_TRY(sql::execute(db,
                      "INSERT INTO devices_new(id,name,account_id,token_sha256,created_at,last_seen_at,revoked_at,"
                      "last_active_at)\nSELECT id,name,?1,token_sha256,created_at,last_seen_at,revoked_at,last_active_"
                      "at FROM devices",
                      {account}));
  // Must follow the copy of devices, since device_layouts_new refers to devices_new.
  QV_TRY(sql::execute(db,
                      "INSERT INTO device_layouts_new(device_id,layout,reported_at)\nSELECT device_id,layout,reported_"
                      "at FROM device_layouts"));
  QV_TRY(sql::execute(db,
                      "INSERT INTO workspaces_new(id,account_id,data,created_at)\nSELECT id,?1,data,created_at FROM "
                      "workspaces",
                      {account}));
  QV_TRY(sql::execute(db,
                      "INSERT INTO connections_new(account_id,name,kind,base_url,writable,paths,headers,issuer,scopes,"
                      "resource,description,updated_at)\nSELECT ?1,name,kind,base_url,writable,paths,headers,issuer,"
                      "scopes,resource,description,updated_at FROM connections",
                      {account}));
  QV_TRY(sql::execute_batch(db, kStep6Swap));
  QV_TRY(set_version(db, 6));
  return tx.commit();
}

Result<void, DbError> step10(Connection& db) {
  QV_TRY(sql::execute_batch(db, "PRAGMA foreign_keys=OFF"));
  auto rebuilt = rebuild_storage_buckets_v10(db);
  // Runs even when the rebuild failed, so the connection does not go on without foreign key
  // checks. The rebuild's error is returned ahead of an error from this line.
  auto back_on = sql::execute_batch(db, "PRAGMA foreign_keys=ON");
  if (!rebuilt) return rebuilt;
  return back_on;
}

Result<void, DbError> step11(Connection& db) {
  QV_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
  QV_TRY_ASSIGN(auto columns, sql::collect_rows(db, "PRAGMA table_info(app_storage_items)", {},
                                                [](const sql::Row& r) { return r.text(1); }));
  // ADD COLUMN fails when the column exists, so the names are read first; column 1 of table_info
  // is the name. Rows already stored get a null workspace_id.
  if (!has_workspace_id_column(columns)) QV_TRY(sql::execute(db, "ALTER TABLE app_storage_items ADD COLUMN workspace_id TEXT"));
  QV_TRY(sql::execute(db, kAssetVersions));
  for (std::string_view id : kBuiltinIdsOfStep11) {
    // Versions go first because they refer to the app's row.
    QV_TRY(sql::execute(db, "DELETE FROM app_versions WHERE app_id=?1", {id}));
    QV_TRY(sql::execute(db, "DELETE FROM apps WHERE id=?1", {id}));
  }
  QV_TRY(set_version(db, 11));
  return tx.commit();
}

Result<void, DbError> step15(Connection& db) {
  QV_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(db));
  QV_TRY(sql::execute(db, kStep15));
  QV_TRY(set_version(db, 15));
  return tx.commit();
}

// The number given to batch_step must equal the case, as it becomes the stored version: a lower
// one would make the step run again, a higher one would skip steps. Zero and numbers above 20 are
// errors.
Result<void, DbError> run_step(Connection& db, int step) {
  switch (step) {
    case 1: return batch_step(db, kStep1, 1);
    case 2: return batch_step(db, kStep2, 2);
    case 3: return batch_step(db, kStep3, 3);
    case 4: return batch_step(db, kStep4, 4);
    case 5: return step5(db);
    case 6: return step6(db);
    case 7: return batch_step(db, kStep7, 7);
    case 8: return batch_step(db, kStep8, 8);
    case 9: return batch_step(db, kStep9, 9);
    case 10: return step10(db);
    case 11: return step11(db);
    case 12: return batch_step(db, kStep12, 12);
    case 13: return batch_step(db, kStep13, 13);
    case 14: return batch_step(db, kStep14, 14);
    case 15: return step15(db);
    case 16: return batch_step(db, kStep16, 16);
    case 17: return batch_step(db, kStep17, 17);
    case 18: return batch_step(db, kStep18, 18);
    case 19: return batch_step(db, kStep19, 19);
    case 20: return storage_scope_migration(db);
    default: return Err(sql::invalid_query_error());
  }
}

}  // namespace

// Replaces the bucket table in one transaction. Foreign keys must be off on entry, as step10
// arranges: with them on, DROP TABLE first deletes the rows, and the cascade would empty
// app_storage_items too.
Result<void, DbError> rebuild_storage_buckets_v10(Connection& db) {
  QV_TRY(sql::execute_batch(db, "BEGIN IMMEDIATE;"));
  auto body = [&]() -> Result<void, DbError> {
    QV_TRY(sql::execute_batch(db, kStep10Rebuild));
    // foreign_key_check gives one row for each broken reference and looks at the whole database,
    // so a broken link in any table stops this step. It runs before COMMIT so that the rebuild can
    // still be undone.
    QV_TRY_ASSIGN(auto problems, sql::query_optional(db, "PRAGMA foreign_key_check", {},
                                                     [](const sql::Row&) -> Result<bool, DbError> { return true; }));
    if (problems) return Err(sql::invalid_query_error());
    QV_TRY(set_version(db, 10));
    return sql::execute_batch(db, "COMMIT;");
  };
  auto r = body();
  // Every failure after BEGIN comes through here, a failed COMMIT included; the body's error is
  // the one returned.
  if (!r) (void)sql::execute_batch(db, "ROLLBACK;");
  return r;
}

Result<void, DbError> migrate_schema_to(Connection& db, std::int64_t target) {
  QV_TRY_ASSIGN(std::int64_t version, sql::pragma_value(db, "user_version", sql::read_i64_0));
  // A file written by a newer program is refused before anything is changed.
  if (version > kSchemaVersion) return Err(sql::invalid_query_error());
  // A new SQLite file has version 0 and starts at step 1; version 9 with target 11 runs steps 10
  // and 11. A target at or below the stored version runs nothing, and one above kSchemaVersion
  // stops there. Steps finished before a failure stay committed, so the next call goes on from the
  // stored number.
  for (std::int64_t step = version + 1; step <= target && step <= kSchemaVersion; ++step) {
    QV_TRY(run_step(db, static_cast<int>(step)));
  }
  return Ok();
}

Result<void, DbError> migrate_schema(Connection& db) { return migrate_schema_to(db, kSchemaVersion); }

}  // namespace qv::orch
