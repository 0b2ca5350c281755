/*
 * Reads single rows from the layout, device and account tables, each with a fixed statement that
 * one() runs with bound values and a row reader. Nothing here takes a lock or begins a
 * transaction, so a caller that needs several answers to agree has to see to that itself.
 */
#include "orchestrator/devices/layout_lookups.h"

#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

template <class Reader>
auto one(sql::Connection& db, std::string_view statement, sql::Params values, Reader reader) {
  return sql::query_row(db, statement, values, reader);
}

}  // namespace

// The optional is empty when the layout has no active_workspace_id or holds a JSON null there, as
// json_extract gives NULL for both. A device without a layout row is a different case.
Lookup<std::optional<std::string>> query_layout_active_workspace(sql::Connection& db, std::string_view device_id) {
  return one(db, "SELECT json_extract(layout, '$.active_workspace_id') FROM device_layouts WHERE device_id=?1",
             {device_id}, sql::read_opt_text0);
}

// Does not look at the account, so it answers for a desktop of any account.
Lookup<std::string> query_desktop_workspace(sql::Connection& db, std::string_view desktop_id) {
  return one(db, "SELECT workspace_id FROM desktops WHERE id=?1", {desktop_id}, sql::read_text0);
}

Lookup<std::string> query_device_layout(sql::Connection& db, std::string_view device_id) {
  return one(db, "SELECT layout FROM device_layouts WHERE device_id=?1", {device_id}, sql::read_text0);
}

// Without an ORDER BY it is not fixed which device is returned, and revoked ones are not left out.
Lookup<std::string> query_account_any_device(sql::Connection& db, std::string_view account_id) {
  return one(db, "SELECT id FROM devices WHERE account_id=?1 LIMIT 1", {account_id}, sql::read_text0);
}

Lookup<std::string> query_wallpaper_data(sql::Connection& db, std::string_view wallpaper_id,
                                         std::string_view account_id) {
  return one(db,
             "SELECT p.data FROM desktop_wallpapers p JOIN desktops d ON d.id=p.desktop_id JOIN workspaces w ON "
             "w.id=d.workspace_id WHERE p.id=?1 AND w.account_id=?2",
             {wallpaper_id, account_id}, sql::read_text0);
}

// The joins tie the window to the account through its desktop and workspace, so another account's
// window finds no row.
Lookup<std::string> query_window_data(sql::Connection& db, std::string_view window_id, std::string_view account_id) {
  return one(db,
             "SELECT v.data FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON "
             "w.id=d.workspace_id WHERE v.id=?1 AND w.account_id=?2",
             {window_id, account_id}, sql::read_text0);
}

Lookup<ActiveDevice> query_active_device(sql::Connection& db, std::string_view device_id, std::string_view account_id) {
  return one(db, "SELECT name,last_active_at FROM devices WHERE id=?1 AND account_id=?2 AND revoked_at IS NULL",
             {device_id, account_id}, [](const sql::Row& r) -> Lookup<ActiveDevice> {
               // The name must be present, while last_active_at may be NULL; a column that cannot
               // be read is returned as the lookup's error.
               ActiveDevice out;
               QV_TRY_ASSIGN(out.name, r.text(0));
               QV_TRY_ASSIGN(out.last_active_at, r.opt_text(1));
               return out;
             });
}

// EXISTS yields a row in every case, so an unknown id is false rather than a missing row.
Lookup<bool> query_workspace_in_account(sql::Connection& db, std::string_view workspace_id,
                                        std::string_view account_id) {
  return one(db, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1 AND account_id=?2)", {workspace_id, account_id},
             sql::read_bool0);
}

Lookup<bool> query_desktop_in_account(sql::Connection& db, std::string_view desktop_id, std::string_view account_id) {
  return one(db,
             "SELECT EXISTS(SELECT 1 FROM desktops d JOIN workspaces w ON d.workspace_id=w.id WHERE d.id=?1 AND "
             "w.account_id=?2)",
             {desktop_id, account_id}, sql::read_bool0);
}

// An account without workspaces gives 0, as count(*) yields a row even when nothing matches.
Lookup<std::int64_t> count_account_workspaces(sql::Connection& db, std::string_view account_id) {
  return one(db, "SELECT count(*) FROM workspaces WHERE account_id=?1", {account_id}, sql::read_i64_0);
}

}  // namespace qv::orch
