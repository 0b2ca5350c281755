#pragma once
// The small queries over an account's stored layout records: ownership through the chain workspace →
// desktop → window / shortcut / wallpaper, the children of a parent, whether an asset can be a
// wallpaper, and one stored record read back by table and id. Each runs on the caller's locked
// connection or transaction and changes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/definition/declarations.h"
#include "contract/error/core_error.h"
#include "contract/layout/layout_records.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace qv::devices {

Result<bool, CoreError> desktop_in_account(sql::Connection& db, std::string_view desktop_id,
                                           std::string_view account_id);
// Ignores legacy claims.
Result<bool, CoreError> workspace_in_account(sql::Connection& db, std::string_view workspace_id,
                                             std::string_view account_id);

// The ids of the account's records below one parent, ascending. Only ("windows", "desktop_id"),
// ("desktops", "workspace_id"), ("desktop_shortcuts", "desktop_id") and ("desktop_wallpapers",
// "desktop_id") are accepted; any other pair fails before the database is touched.
Result<std::vector<std::string>, CoreError> list_layout_children(sql::Connection& db, std::string_view child_table,
                                                                 std::string_view parent_column,
                                                                 std::string_view parent_id,
                                                                 std::string_view account_id);

// SERVER_LAYOUT_CHILD_RELATION_READ_FAILED for any failure of the child listing; the database error's
// text is dropped.
CoreError layout_child_relation_read_error(sql::DbError error);

// A built-in png / webp / jpeg asset, or a stored version of the account whose format is exactly one
// of "png", "jpeg", "webp".
Result<bool, CoreError> wallpaper_asset_usable(sql::Connection& db, std::string_view account_id,
                                               const def::AssetDep& asset);

// SERVER_LAYOUT_CHANGE_APPLY_FAILED with the database error's text as its detail.
CoreError layout_change_db_error(const sql::DbError& error);

// One stored record as its table holds it, when the account owns it.
using StoredLayoutRecord = std::variant<layout::Workspace, layout::Desktop, layout::AppWindow,
                                        layout::RawDesktopShortcut, layout::RawDesktopWallpaper>;
Result<std::optional<StoredLayoutRecord>, CoreError> read_stored_layout_record(sql::Connection& db,
                                                                               std::string_view table,
                                                                               std::string_view id,
                                                                               std::string_view account_id);

// The account's records of the five tables in canonical order, read under one hold of the caller.
// SERVER_LAYOUT_ENTITIES_READ_FAILED / SERVER_LAYOUT_ENTITIES_JSON_PARSE_FAILED.
struct AccountLayout {
  std::vector<layout::Workspace> workspaces;
  std::vector<layout::Desktop> desktops;
  std::vector<layout::AppWindow> windows;
  std::vector<layout::RawDesktopShortcut> desktop_shortcuts;
  std::vector<layout::RawDesktopWallpaper> desktop_wallpapers;
};
Result<std::vector<layout::Workspace>, CoreError> read_account_workspaces(sql::Connection& db, std::string_view account_id);
Result<std::vector<layout::Desktop>, CoreError> read_account_desktops(sql::Connection& db, std::string_view account_id);
Result<std::vector<layout::AppWindow>, CoreError> read_account_windows(sql::Connection& db, std::string_view account_id);
Result<AccountLayout, CoreError> read_account_layout(sql::Connection& db, std::string_view account_id);

}  // namespace qv::devices
