/*
 * Answers ownership questions about an account's layout and reads its stored rows back as typed
 * records. The statements written out here all bind the account id, so a row of another account
 * looks the same as a row that does not exist. Reads of one record and reads of the whole account
 * both go through `read_record`, so they decode and check ids alike. Database failures are turned
 * into catalogue errors before they leave.
 */
#include "orchestrator/devices/layout_queries.h"

#include "contract/codec/codec.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/readers.h"
#include "platform/sql/statement.h"

namespace qv::devices {

namespace {

// Desktops are tied to an account through their workspace, hence the join. EXISTS yields exactly
// one row holding 0 or 1, so an unknown desktop comes back as false and an error can only mean
// that the query itself failed.
constexpr std::string_view kDesktopInAccount =
    "SELECT EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE d.id=?1 AND "
    "w.account_id=?2)";

// One accepted pair of child table and parent column with its complete statement. The two names
// are only compared with the caller's arguments and never pasted into SQL text.
struct ChildQuery {
  std::string_view table;
  std::string_view column;
  std::string_view sql;
};

// Each statement joins up to `workspaces` to test the account, so a parent that belongs to another
// account gives an empty list, just like a parent without children. The ORDER BY on the id keeps
// the result the same from call to call.
constexpr ChildQuery kChildQueries[] = {
    {"windows", "desktop_id",
     "SELECT v.id FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON w.id=d.workspace_id "
     "WHERE v.desktop_id=?1 AND w.account_id=?2 ORDER BY v.id"},
    {"desktops", "workspace_id",
     "SELECT d.id FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE d.workspace_id=?1 AND "
     "w.account_id=?2 ORDER BY d.id"},
    {"desktop_shortcuts", "desktop_id",
     "SELECT s.id FROM desktop_shortcuts s JOIN desktops d ON d.id=s.desktop_id JOIN workspaces w ON "
     "w.id=d.workspace_id WHERE s.desktop_id=?1 AND w.account_id=?2 ORDER BY s.id"},
    {"desktop_wallpapers", "desktop_id",
     "SELECT p.id FROM desktop_wallpapers p JOIN desktops d ON d.id=p.desktop_id JOIN workspaces w ON "
     "w.id=d.workspace_id WHERE p.desktop_id=?1 AND w.account_id=?2 ORDER BY p.id"},
};

// `table` labels the entry for the reader; `read_stored_layout_record` picks the statement by its
// position in the array.
struct StoredQuery {
  std::string_view table;
  std::string_view sql;
};

// The order is fixed: `read_stored_layout_record` uses indexes 0 to 4 and pairs each with a record
// type. Moving an entry would decode, for example, a window's JSON as a desktop, so add new
// entries at the end or change the indexes along with them.
constexpr StoredQuery kStoredQueries[] = {
    {"workspaces", "SELECT data FROM workspaces WHERE id=?1 AND account_id=?2"},
    {"desktops",
     "SELECT d.data FROM desktops d JOIN workspaces w ON w.id=d.workspace_id WHERE d.id=?1 AND w.account_id=?2"},
    {"windows",
     "SELECT v.data FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON w.id=d.workspace_id "
     "WHERE v.id=?1 AND w.account_id=?2"},
    {"desktop_shortcuts",
     "SELECT s.data FROM desktop_shortcuts s JOIN desktops d ON d.id=s.desktop_id JOIN workspaces w ON "
     "w.id=d.workspace_id WHERE s.id=?1 AND w.account_id=?2"},
    {"desktop_wallpapers",
     "SELECT p.data FROM desktop_wallpapers p JOIN desktops d ON d.id=p.desktop_id JOIN workspaces w ON "
     "w.id=d.workspace_id WHERE p.id=?1 AND w.account_id=?2"},
};

// Decodes one `data` text into T, giving a plain string as the error so that each caller can
// choose its own catalogue error. Shortcuts and wallpapers must also pass a check of their id
// after decoding; for the other types a successful decode is enough.
template <class T>
Result<T, std::string> read_record(std::string_view text) {
  auto r = codec::from_text<T>(text);
  if (!r) return Err(r.error().text());
  if constexpr (std::is_same_v<T, layout::RawDesktopShortcut>) {
    if (!layout::shortcut_id_fits(*r)) return Err(std::string(layout::kShortcutIdMismatch));
  } else if constexpr (std::is_same_v<T, layout::RawDesktopWallpaper>) {
    if (!layout::wallpaper_id_fits(*r)) return Err(std::string(layout::kWallpaperIdMismatch));
  }
  return std::move(*r);
}

// Keeps three outcomes apart: a failed query is a read error, no row is a success holding an empty
// optional, and a row that does not decode or fails its id check is an invalid-entity error. The
// detailed text from `read_record` is dropped here.
template <class T>
Result<std::optional<StoredLayoutRecord>, CoreError> read_stored(sql::Connection& db, std::string_view sql,
                                                                 std::string_view id, std::string_view account_id) {
  auto text = sql::query_optional(db, sql, {id, account_id}, sql::read_text0);
  if (!text) return Err(err_server_layout_canonical_entity_read_failed());
  if (!*text) return std::optional<StoredLayoutRecord>();
  auto record = read_record<T>(**text);
  if (!record) return Err(err_server_layout_canonical_entity_invalid());
  return std::optional<StoredLayoutRecord>(std::move(*record));
}

// Gives `read_record` to the loader as its decoder, so the id checks for shortcuts and wallpapers
// also apply when a whole account is read.
template <class T>
Result<std::vector<T>, CoreError> read_entities(sql::Connection& db, std::string_view sql, std::string_view account_id) {
  return orch::load_layout_entities<T>(db, sql, account_id, [](std::string_view text) { return read_record<T>(text); });
}

}  // namespace

Result<bool, CoreError> desktop_in_account(sql::Connection& db, std::string_view desktop_id,
                                           std::string_view account_id) {
  auto r = sql::query_row(db, kDesktopInAccount, {desktop_id, account_id}, sql::read_bool0);
  if (!r) return Err(err_server_layout_desktop_lookup_failed());
  return *r;
}

Result<bool, CoreError> workspace_in_account(sql::Connection& db, std::string_view workspace_id,
                                             std::string_view account_id) {
  // A workspace row carries its account id itself, so no join is needed here.
  auto r = sql::query_row(db, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1 AND account_id=?2)",
                          {workspace_id, account_id}, sql::read_bool0);
  if (!r) return Err(err_server_layout_workspace_lookup_failed());
  return *r;
}

CoreError layout_child_relation_read_error(sql::DbError) { return err_server_layout_child_relation_read_failed(); }

Result<std::vector<std::string>, CoreError> list_layout_children(sql::Connection& db, std::string_view child_table,
                                                                 std::string_view parent_column,
                                                                 std::string_view parent_id,
                                                                 std::string_view account_id) {
  for (const ChildQuery& q : kChildQueries) {
    // Both names have to match. The pair ("windows", "workspace_id") passes over all four entries
    // and ends in the unsupported error below, not in an empty list.
    if (q.table != child_table || q.column != parent_column) continue;
    auto ids = sql::collect_rows(db, q.sql, {parent_id, account_id}, sql::read_text0);
    if (!ids) return Err(layout_child_relation_read_error(std::move(ids).error()));
    return std::move(*ids);
  }
  return Err(err_server_layout_child_relation_unsupported());
}

Result<bool, CoreError> wallpaper_asset_usable(sql::Connection& db, std::string_view account_id,
                                               const def::AssetDep& asset) {
  // 255 is the value taken to mean that the asset is not built in; anything else is cast to a
  // format. A built-in asset is decided here for good: one of another format gives false without a
  // look at the account's own versions.
  const std::uint8_t builtin = decl::builtin_asset_format(asset.id, asset.version);
  if (builtin != 255) {
    const auto format = static_cast<decl::AssetFormat>(builtin);
    return format == decl::AssetFormat::Png || format == decl::AssetFormat::Webp ||
           format == decl::AssetFormat::Jpeg;
  }
  // The version is widened to a signed 64-bit integer for binding. The account id is part of the
  // key, so an asset stored only under another account is not found and counts as unusable, not as
  // an error.
  auto format = sql::query_optional(db, "SELECT format FROM asset_versions WHERE account_id=?1 AND id=?2 AND version=?3",
                                    {account_id, asset.id, static_cast<std::int64_t>(asset.version)},
                                    sql::read_text0);
  // A failed lookup is reported as a failed layout change, with the database text kept, and not as
  // a layout read error.
  if (!format) return Err(layout_change_db_error(format.error()));
  if (!*format) return false;
  // The comparison is exact, so "jpg" or "PNG" gives false.
  return **format == "png" || **format == "jpeg" || **format == "webp";
}

CoreError layout_change_db_error(const sql::DbError& error) {
  return err_server_layout_change_apply_failed(std::string_view(error.text));
}

// The table name selects both the statement and the record type, and the alternative held by the
// returned variant tells the caller which one it was. An unknown name fails without running a
// query, while a known table without a matching row gives an empty optional.
Result<std::optional<StoredLayoutRecord>, CoreError> read_stored_layout_record(sql::Connection& db,
                                                                               std::string_view table,
                                                                               std::string_view id,
                                                                               std::string_view account_id) {
  if (table == "workspaces") return read_stored<layout::Workspace>(db, kStoredQueries[0].sql, id, account_id);
  if (table == "desktops") return read_stored<layout::Desktop>(db, kStoredQueries[1].sql, id, account_id);
  if (table == "windows") return read_stored<layout::AppWindow>(db, kStoredQueries[2].sql, id, account_id);
  if (table == "desktop_shortcuts") {
    return read_stored<layout::RawDesktopShortcut>(db, kStoredQueries[3].sql, id, account_id);
  }
  if (table == "desktop_wallpapers") {
    return read_stored<layout::RawDesktopWallpaper>(db, kStoredQueries[4].sql, id, account_id);
  }
  return Err(err_server_layout_canonical_entity_table_unsupported());
}

Result<std::vector<layout::Workspace>, CoreError> read_account_workspaces(sql::Connection& db,
                                                                         std::string_view account_id) {
  return read_entities<layout::Workspace>(db, orch::kWorkspacesOfAccount, account_id);
}

Result<std::vector<layout::Desktop>, CoreError> read_account_desktops(sql::Connection& db, std::string_view account_id) {
  return read_entities<layout::Desktop>(db, orch::kDesktopsOfAccount, account_id);
}

Result<std::vector<layout::AppWindow>, CoreError> read_account_windows(sql::Connection& db,
                                                                       std::string_view account_id) {
  return read_entities<layout::AppWindow>(db, orch::kWindowsOfAccount, account_id);
}

// Runs five separate reads and starts no transaction, so the lists fit together only if the caller
// holds the connection or transaction throughout. The first failure ends the function and the
// lists read so far are discarded, so a caller never gets a partial layout.
Result<AccountLayout, CoreError> read_account_layout(sql::Connection& db, std::string_view account_id) {
  AccountLayout out;
  QV_TRY_ASSIGN(out.workspaces, read_account_workspaces(db, account_id));
  QV_TRY_ASSIGN(out.desktops, read_account_desktops(db, account_id));
  QV_TRY_ASSIGN(out.windows, read_account_windows(db, account_id));
  QV_TRY_ASSIGN(out.desktop_shortcuts,
                read_entities<layout::RawDesktopShortcut>(db, orch::kShortcutsOfAccount, account_id));
  QV_TRY_ASSIGN(out.desktop_wallpapers,
                read_entities<layout::RawDesktopWallpaper>(db, orch::kWallpapersOfAccount, account_id));
  return out;
}

}  // namespace qv::devices
