#pragma once
// Choosers and collectors over the layout lists of the shell state: where the next shortcut goes, the
// desktop positions of a workspace, an app's topmost window, and the identifiers the state merge and
// the state commits follow between the lists. Pure functions; records are matched by their texts byte
// for byte, and results keep list order.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "contract/registry/app_records.h"
#include "core/state/layout_records.h"

namespace qv::core {

// The first column from `counter` that no row-0 shortcut of the desktop occupies; `counter` becomes
// that column plus one.
std::uint32_t next_free_shortcut_column(const std::vector<RawDesktopShortcut>& shortcuts, std::string_view desktop_id,
                                        std::uint32_t& counter);
std::optional<std::uint32_t> highest_desktop_position(const std::vector<Desktop>& desktops, std::string_view workspace_id);
// The workspace's desktop nearest to `position`; the first of equally near ones.
const Desktop* desktop_nearest_position(const std::vector<Desktop>& desktops, std::string_view workspace_id,
                                        std::uint32_t position);
// The app's window on the desktop with the highest z; the last of equally high ones.
const AppWindow* topmost_app_window(const std::vector<AppWindow>& windows, std::string_view desktop_id,
                                    std::string_view app_id);
// The same among the windows that `listed` names with (window id, first, second), unless `any`.
const AppWindow* topmost_listed_app_window(const std::vector<AppWindow>& windows, std::string_view desktop_id,
                                           std::string_view app_id, bool any,
                                           const std::vector<std::tuple<std::string, std::string, std::string>>& listed,
                                           std::string_view first, std::string_view second);

std::vector<std::string> workspace_ids_of_desktops(const std::vector<Desktop>& desktops, const std::set<std::string>& ids);
std::vector<std::string> desktop_ids_in_workspaces(const std::vector<Desktop>& desktops, const std::set<std::string>& ids);
std::vector<std::string> workspace_ids_not_in(const std::vector<Workspace>& workspaces, const std::set<std::string>& ids);

// Identifiers of desktops (by workspace) or windows (by desktop) under a parent, or under any of several.
std::vector<std::string> child_ids_of(const std::vector<Desktop>& desktops, std::string_view workspace_id);
std::vector<std::string> child_ids_of(const std::vector<AppWindow>& windows, std::string_view desktop_id);
std::vector<std::string> child_ids_of_any(const std::vector<Desktop>& desktops, const std::vector<std::string>& workspace_ids);
std::vector<std::string> child_ids_of_any(const std::vector<AppWindow>& windows, const std::vector<std::string>& desktop_ids);
std::vector<std::string> window_ids_of_app(const std::vector<AppWindow>& windows, std::string_view app_id);
// Windows of the built-in store app ("store", the whole id).
std::vector<std::string> store_window_ids(const std::vector<AppWindow>& windows);
// Apps of legacy built-in ids that did not come from a store.
std::vector<std::string> retired_builtin_app_ids(const std::vector<registry::App>& apps);
// Windows of former built-in apps that none of `apps` carries.
std::vector<std::string> windows_of_retired_builtin_apps(const std::vector<AppWindow>& windows,
                                                         const std::vector<registry::App>& apps);
std::vector<std::string> all_window_ids(const std::vector<AppWindow>& windows);
// The listed identifiers that name no window.
std::vector<std::string> ids_of_missing_windows(const std::vector<std::string>& ids, const std::vector<AppWindow>& windows);

}  // namespace qv::core
