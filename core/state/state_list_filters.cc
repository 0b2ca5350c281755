/*
 * Removes records from the state's lists in place: by own id, by the id of a parent record, by a
 * set of ids, or by a rule on the record's contents. The public functions choose the field to
 * compare and hand a predicate to one shared removal helper, directly or through the two helpers
 * for server deletions and orphans. They hold no state, and a removal never cascades to another
 * list, so a caller that drops a desktop must also call the functions for its windows, shortcuts,
 * wallpapers and grants. An id that matches nothing leaves the list as it was.
 */
#include "core/state/state_list_filters.h"

#include <variant>

#include "contract/declarations/builtin_catalogue.h"

namespace qv::core {

namespace {

// The stable in-place removal every filter shares.
template <class T, class P>
void remove_where(std::vector<T>& list, P removes) {
  // Survivors keep their relative order but move down over the gaps, so pointers, references and
  // iterators into the list must not be used after a removal. The predicate runs exactly once per
  // record, which matters to callers whose predicate has a side effect.
  std::erase_if(list, removes);
}

// A hash set of a list's identifiers, so that removal by a list stays linear in both sizes.
IdSet set_of(const IdList& ids) { return IdSet(ids.begin(), ids.end()); }

bool in(const IdSet& set, const std::string& id) { return set.count(id) != 0; }

template <class T>
void drop_deleted(std::vector<T>& list, const IdList& deleted, const EntityKeySet& tombstones, EntityKind kind) {
  // The common case of nothing deleted skips building the set and walking the list.
  if (deleted.empty()) return;
  const IdSet gone = set_of(deleted);
  // A listed record stays if a tombstone exists for it. With deleted {a, b} and a tombstone for b
  // of this kind, a goes and b remains. The kind is part of the key, so a tombstone for another
  // kind of record with the same id does not hold this one back.
  remove_where(list, [&](const T& r) { return in(gone, r.id) && !tombstones.count(EntityKey{kind, r.id}); });
}

// Removes the records whose parent id is not in the given set and notes their keys in changed,
// which is added to and never cleared. An empty parent set means that no parent exists, so it
// empties the whole list.
template <class T, class Parent>
void prune(std::vector<T>& list, const IdSet& parents, Parent parent_of, EntityKind kind, EntityKeySet& changed) {
  remove_where(list, [&](const T& r) {
    if (in(parents, parent_of(r))) return false;
    // The key must be taken here, inside the predicate, while the record still has its id; after
    // the removal there is nothing left to read it from.
    changed.insert(EntityKey{kind, r.id});
    return true;
  });
}

}  // namespace

// The id must not be a view into a record of this same list: the removal shifts records while it
// is still comparing, which would change the text under the view. The same holds for the other
// functions here that take a string_view.
void remove_workspace(std::vector<Workspace>& list, std::string_view id) {
  remove_where(list, [&](const Workspace& r) { return r.id == id; });
}
void remove_workspaces_in_set(std::vector<Workspace>& list, const IdSet& ids) {
  remove_where(list, [&](const Workspace& r) { return in(ids, r.id); });
}
void remove_desktop(std::vector<Desktop>& list, std::string_view id) {
  remove_where(list, [&](const Desktop& r) { return r.id == id; });
}
void remove_desktops_of_workspace(std::vector<Desktop>& list, std::string_view workspace_id) {
  remove_where(list, [&](const Desktop& r) { return r.workspace_id == workspace_id; });
}
void remove_desktops_in_set(std::vector<Desktop>& list, const IdSet& ids) {
  remove_where(list, [&](const Desktop& r) { return in(ids, r.id); });
}
void remove_window(std::vector<AppWindow>& list, std::string_view id) {
  remove_where(list, [&](const AppWindow& r) { return r.id == id; });
}
void remove_windows_of_desktop(std::vector<AppWindow>& list, std::string_view desktop_id) {
  remove_where(list, [&](const AppWindow& r) { return r.desktop_id == desktop_id; });
}
// Compares the parent's id, whereas remove_windows_with_ids compares the window's own; both take a
// plain IdList, so the compiler cannot catch a mix-up.
void remove_windows_of_desktops(std::vector<AppWindow>& list, const IdList& desktop_ids) {
  const IdSet set = set_of(desktop_ids);
  remove_where(list, [&](const AppWindow& r) { return in(set, r.desktop_id); });
}
void remove_windows_with_ids(std::vector<AppWindow>& list, const IdList& ids) {
  const IdSet set = set_of(ids);
  remove_where(list, [&](const AppWindow& r) { return in(set, r.id); });
}
void remove_shortcut(std::vector<RawDesktopShortcut>& list, std::string_view id) {
  remove_where(list, [&](const RawDesktopShortcut& r) { return r.id == id; });
}
void remove_shortcuts_of_desktop(std::vector<RawDesktopShortcut>& list, std::string_view desktop_id) {
  remove_where(list, [&](const RawDesktopShortcut& r) { return r.desktop_id == desktop_id; });
}
void remove_shortcuts_of_desktops(std::vector<RawDesktopShortcut>& list, const IdList& desktop_ids) {
  const IdSet set = set_of(desktop_ids);
  remove_where(list, [&](const RawDesktopShortcut& r) { return in(set, r.desktop_id); });
}
void remove_wallpapers_of_desktop(std::vector<RawDesktopWallpaper>& list, std::string_view desktop_id) {
  remove_where(list, [&](const RawDesktopWallpaper& r) { return r.desktop_id == desktop_id; });
}
void remove_grants_of_window(std::vector<Grant>& list, std::string_view window_id) {
  remove_where(list, [&](const Grant& r) { return r.window_id == window_id; });
}
// The ids are those of windows, not of grants: every grant held by a listed window goes, whatever
// its permission.
void remove_records_with_ids(std::vector<Grant>& list, const IdList& window_ids) {
  const IdSet set = set_of(window_ids);
  remove_where(list, [&](const Grant& r) { return in(set, r.window_id); });
}
// Both fields must match, so the window's other permissions and other windows' grants for the same
// permission stay.
void remove_window_grant(std::vector<Grant>& list, std::string_view window_id, std::string_view permission) {
  remove_where(list, [&](const Grant& r) { return r.window_id == window_id && r.permission == permission; });
}
void remove_app(std::vector<registry::App>& list, std::string_view id) {
  remove_where(list, [&](const registry::App& r) { return r.id == id; });
}
void remove_app_versions_of_app(std::vector<registry::AppVersion>& list, std::string_view app_id) {
  remove_where(list, [&](const registry::AppVersion& r) { return r.app_id == app_id; });
}
void remove_pc_access_of_app(std::vector<PcAccess>& list, std::string_view app_id) {
  remove_where(list, [&](const PcAccess& r) { return r.app_id == app_id; });
}
void remove_default_folder_access_of_app(std::vector<DefaultFolderAccess>& list, std::string_view app_id) {
  remove_where(list, [&](const DefaultFolderAccess& r) { return r.app_id == app_id; });
}
void remove_process_access_of_app(std::vector<ProcessAccess>& list, std::string_view app_id) {
  remove_where(list, [&](const ProcessAccess& r) { return r.app_id == app_id; });
}
void remove_apps_with_ids(std::vector<registry::App>& list, const IdList& ids) {
  const IdSet set = set_of(ids);
  remove_where(list, [&](const registry::App& r) { return in(set, r.id); });
}
void remove_app_versions_of_apps(std::vector<registry::AppVersion>& list, const IdList& app_ids) {
  const IdSet set = set_of(app_ids);
  remove_where(list, [&](const registry::AppVersion& r) { return in(set, r.app_id); });
}
void remove_retired_builtin_apps(std::vector<registry::App>& list) {
  remove_where(list, [](const registry::App& r) { return decl::is_retired_builtin_id(r.id); });
}
// Tests the app id stored in the version itself, so it works the same before or after the app
// records have been removed.
void remove_retired_builtin_app_versions(std::vector<registry::AppVersion>& list) {
  remove_where(list, [](const registry::AppVersion& r) { return decl::is_retired_builtin_id(r.app_id); });
}
void remove_retired_builtin_pc_access(std::vector<PcAccess>& list) {
  remove_where(list, [](const PcAccess& r) { return decl::is_retired_builtin_id(r.app_id); });
}
// Takes out every occurrence of a listed text, duplicates included.
void remove_listed_strings(std::vector<std::string>& list, const IdList& texts) {
  const IdSet set = set_of(texts);
  remove_where(list, [&](const std::string& r) { return in(set, r); });
}
void remove_string(std::vector<std::string>& list, std::string_view text) {
  remove_where(list, [&](const std::string& r) { return r == text; });
}

// The kind passed on must be that of the list's records, because it selects which tombstones can
// keep a record.
void drop_server_deleted_workspaces(std::vector<Workspace>& list, const IdList& deleted, const EntityKeySet& tombstones) {
  drop_deleted(list, deleted, tombstones, EntityKind::Workspace);
}
void drop_server_deleted_desktops(std::vector<Desktop>& list, const IdList& deleted, const EntityKeySet& tombstones) {
  drop_deleted(list, deleted, tombstones, EntityKind::Desktop);
}
void drop_server_deleted_windows(std::vector<AppWindow>& list, const IdList& deleted, const EntityKeySet& tombstones) {
  drop_deleted(list, deleted, tombstones, EntityKind::Window);
}
void drop_server_deleted_shortcuts(std::vector<RawDesktopShortcut>& list, const IdList& deleted,
                                   const EntityKeySet& tombstones) {
  drop_deleted(list, deleted, tombstones, EntityKind::DesktopShortcut);
}
void drop_server_deleted_wallpapers(std::vector<RawDesktopWallpaper>& list, const IdList& deleted,
                                    const EntityKeySet& tombstones) {
  drop_deleted(list, deleted, tombstones, EntityKind::DesktopWallpaper);
}

// Looks one level up only. To clear a whole chain, prune desktops first, build the desktop set
// from the survivors, prune windows with it, and then prune grants with the surviving windows; a
// set built too early still contains the orphans and keeps their children.
void prune_desktops_without_workspace(std::vector<Desktop>& list, const IdSet& workspaces, EntityKeySet& changed) {
  prune(list, workspaces, [](const Desktop& r) -> const std::string& { return r.workspace_id; }, EntityKind::Desktop,
        changed);
}
void prune_shortcuts_without_desktop(std::vector<RawDesktopShortcut>& list, const IdSet& desktops,
                                     EntityKeySet& changed) {
  prune(list, desktops, [](const RawDesktopShortcut& r) -> const std::string& { return r.desktop_id; },
        EntityKind::DesktopShortcut, changed);
}
void prune_wallpapers_without_desktop(std::vector<RawDesktopWallpaper>& list, const IdSet& desktops,
                                      EntityKeySet& changed) {
  prune(list, desktops, [](const RawDesktopWallpaper& r) -> const std::string& { return r.desktop_id; },
        EntityKind::DesktopWallpaper, changed);
}
void prune_windows_without_desktop(std::vector<AppWindow>& list, const IdSet& desktops, EntityKeySet& changed) {
  prune(list, desktops, [](const AppWindow& r) -> const std::string& { return r.desktop_id; }, EntityKind::Window,
        changed);
}
// Unlike the other prunes, this reports no changed keys.
void prune_grants_without_window(std::vector<Grant>& list, const IdSet& windows) {
  remove_where(list, [&](const Grant& r) { return !in(windows, r.window_id); });
}

// Keeps an app's access row only while the declared list has a files permission with the same id
// and the Pc scope. A permission that keeps its id but has another scope loses its row, and an
// empty list removes all of the app's rows. Other apps are untouched.
void recheck_pc_access_after_app_update(std::vector<PcAccess>& list, std::string_view app_id,
                                        const std::vector<def::PermissionDecl>& declared) {
  auto declares = [&](const std::string& permission) {
    for (const auto& p : declared)
      if (const auto* f = std::get_if<def::FilesPermission>(&p);
          f && f->scope == def::FilesScope::Pc && f->id == permission)
        return true;
    return false;
  };
  remove_where(list, [&](const PcAccess& r) { return r.app_id == app_id && !declares(r.permission); });
}

// Here the id alone decides, with no scope to compare, but the declaration must be a process
// permission: a files permission with the same id does not keep the row.
void recheck_process_access_after_app_update(std::vector<ProcessAccess>& list, std::string_view app_id,
                                             const std::vector<def::PermissionDecl>& declared) {
  auto declares = [&](const std::string& permission) {
    for (const auto& p : declared)
      if (const auto* x = std::get_if<def::ProcessPermission>(&p); x && x->id == permission) return true;
    return false;
  };
  remove_where(list, [&](const ProcessAccess& r) { return r.app_id == app_id && !declares(r.permission); });
}

// For windows listed in moved, a grant survives only if its permission has an entry both in that
// window's earlier modules and in now, and the two are equal. If the earlier entry for p is M1 and
// now has M2, the grant for p goes; if both have M1, it stays.
void recheck_grants_after_app_update(std::vector<Grant>& list, const std::map<std::string, PermissionModules>& moved,
                                     const PermissionModules& now) {
  remove_where(list, [&](const Grant& g) {
    auto window = moved.find(g.window_id);
    // A window that is not in moved keeps its grants unchecked.
    if (window == moved.end()) return false;
    auto before = window->second.find(g.permission);
    auto after = now.find(g.permission);
    // The two end checks must come before the comparison, which reads through both iterators. A
    // permission missing on either side counts as changed.
    return before == window->second.end() || after == now.end() || before->second != after->second;
  });
}

}  // namespace qv::core
