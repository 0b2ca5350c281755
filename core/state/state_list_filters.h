#pragma once
// The list filters of the shell state. Every deletion, merge, repair and re-check removes records
// through one of these: each removes, in place, the records its rule names and keeps the order of the
// records that stay. Identifiers compare as exact bytes. The caller holds the state lock.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "contract/definition/permission.h"
#include "contract/registry/app_records.h"
#include "contract/device/device_records.h"
#include "core/state/layout_records.h"
#include "core/state/sync_state.h"

namespace qv::core {

using IdSet = std::unordered_set<std::string>;
using IdList = std::vector<std::string>;
using EntityKeySet = std::set<EntityKey>;
using PermissionModules = std::map<std::string, std::string>;  // permission id -> module name

// By identifier or parent.
void remove_workspace(std::vector<Workspace>& list, std::string_view id);
void remove_workspaces_in_set(std::vector<Workspace>& list, const IdSet& ids);
void remove_desktop(std::vector<Desktop>& list, std::string_view id);
void remove_desktops_of_workspace(std::vector<Desktop>& list, std::string_view workspace_id);
void remove_desktops_in_set(std::vector<Desktop>& list, const IdSet& ids);
void remove_window(std::vector<AppWindow>& list, std::string_view id);
void remove_windows_of_desktop(std::vector<AppWindow>& list, std::string_view desktop_id);
void remove_windows_of_desktops(std::vector<AppWindow>& list, const IdList& desktop_ids);
void remove_windows_with_ids(std::vector<AppWindow>& list, const IdList& ids);
void remove_shortcut(std::vector<RawDesktopShortcut>& list, std::string_view id);
void remove_shortcuts_of_desktop(std::vector<RawDesktopShortcut>& list, std::string_view desktop_id);
void remove_shortcuts_of_desktops(std::vector<RawDesktopShortcut>& list, const IdList& desktop_ids);
void remove_wallpapers_of_desktop(std::vector<RawDesktopWallpaper>& list, std::string_view desktop_id);
void remove_grants_of_window(std::vector<Grant>& list, std::string_view window_id);
void remove_records_with_ids(std::vector<Grant>& list, const IdList& window_ids);
void remove_window_grant(std::vector<Grant>& list, std::string_view window_id, std::string_view permission);
void remove_app(std::vector<registry::App>& list, std::string_view id);
void remove_app_versions_of_app(std::vector<registry::AppVersion>& list, std::string_view app_id);
void remove_pc_access_of_app(std::vector<PcAccess>& list, std::string_view app_id);
void remove_default_folder_access_of_app(std::vector<DefaultFolderAccess>& list, std::string_view app_id);
void remove_process_access_of_app(std::vector<ProcessAccess>& list, std::string_view app_id);
void remove_apps_with_ids(std::vector<registry::App>& list, const IdList& ids);
void remove_app_versions_of_apps(std::vector<registry::AppVersion>& list, const IdList& app_ids);
void remove_retired_builtin_apps(std::vector<registry::App>& list);
void remove_retired_builtin_app_versions(std::vector<registry::AppVersion>& list);
void remove_retired_builtin_pc_access(std::vector<PcAccess>& list);
void remove_listed_strings(std::vector<std::string>& list, const IdList& texts);
void remove_string(std::vector<std::string>& list, std::string_view text);

// Merge of server changes: a record goes when the server deleted its id and (kind, id) is not a tombstone.
void drop_server_deleted_workspaces(std::vector<Workspace>& list, const IdList& deleted, const EntityKeySet& tombstones);
void drop_server_deleted_desktops(std::vector<Desktop>& list, const IdList& deleted, const EntityKeySet& tombstones);
void drop_server_deleted_windows(std::vector<AppWindow>& list, const IdList& deleted, const EntityKeySet& tombstones);
void drop_server_deleted_shortcuts(std::vector<RawDesktopShortcut>& list, const IdList& deleted,
                                   const EntityKeySet& tombstones);
void drop_server_deleted_wallpapers(std::vector<RawDesktopWallpaper>& list, const IdList& deleted,
                                    const EntityKeySet& tombstones);

// Repair of dangling records: a record whose parent is not among `parents` goes, and (except for
// grants) its key is added to `changed`.
void prune_desktops_without_workspace(std::vector<Desktop>& list, const IdSet& workspaces, EntityKeySet& changed);
void prune_shortcuts_without_desktop(std::vector<RawDesktopShortcut>& list, const IdSet& desktops,
                                     EntityKeySet& changed);
void prune_wallpapers_without_desktop(std::vector<RawDesktopWallpaper>& list, const IdSet& desktops,
                                      EntityKeySet& changed);
void prune_windows_without_desktop(std::vector<AppWindow>& list, const IdSet& desktops, EntityKeySet& changed);
void prune_grants_without_window(std::vector<Grant>& list, const IdSet& windows);

// Re-checks after a version of `app_id` is installed over an earlier one. Records of other apps stay.
// PC access stays while the new version declares its permission as a files permission of scope "pc".
void recheck_pc_access_after_app_update(std::vector<PcAccess>& list, std::string_view app_id,
                                        const std::vector<def::PermissionDecl>& declared);
// Process access stays while the new version declares its permission as a process permission.
void recheck_process_access_after_app_update(std::vector<ProcessAccess>& list, std::string_view app_id,
                                             const std::vector<def::PermissionDecl>& declared);
// `moved`: each window moved to the new version -> the permission modules of its former version. A
// grant of a moved window stays only when its permission has the same module before and now.
void recheck_grants_after_app_update(std::vector<Grant>& list, const std::map<std::string, PermissionModules>& moved,
                                     const PermissionModules& now);

}  // namespace qv::core
