/*
 * Folds layout records from the server into the shared state, while entities whose key is pending
 * keep their local value. Incremental changes go through merge_kind and full layouts through
 * replace_kind, one call per kind. Both paths then drop windows of retired apps and end in
 * prune_dangling_entities. That repair has to come last, since the per-kind merges look only at
 * ids and can leave a desktop without its workspace or a window without its desktop. The pending
 * map is shared by these steps: the merges read it, while pruning and the first snapshot also
 * erase from it.
 */
#include "core/state/layout_merge.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/state/record_choosers.h"
#include "core/state/state_list_filters.h"
#include "core/state/state_commands.h"
#include "data/state_migrate.h"

namespace qv::core {

namespace {

// Indexes the local list by id, so a known record is replaced in place and an unknown one is
// appended: local [a, b] with upserts [b', c] becomes [a, b', c].
template <class T>
void merge_kind(SyncState& sync, EntityKind kind, std::vector<T>& local, const std::vector<T>& upserts,
                const std::vector<std::string>& deleted) {
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < local.size(); ++i) at.emplace(local[i].id, i);
  for (const auto& r : upserts) {
    // A pending key stands for an unconfirmed local edit or deletion; taking the server's record
    // here would overwrite the edit or bring the deleted entity back.
    if (sync.is_pending(kind, r.id)) continue;
    auto it = at.find(r.id);
    if (it != at.end()) {
      local[it->second] = r;
    } else {
      // Indexing the new position makes a repeated id in the upserts overwrite the first one
      // instead of adding a duplicate.
      at.emplace(r.id, local.size());
      local.push_back(r);
    }
  }
  if (deleted.empty()) return;
  // Deletions follow the upserts, so an id in both lists ends up removed unless it is pending.
  std::unordered_set<std::string> gone(deleted.begin(), deleted.end());
  local.erase(std::remove_if(local.begin(), local.end(),
                             [&](const T& x) { return gone.count(x.id) && !sync.is_pending(kind, x.id); }),
              local.end());
}

// Builds the result in the server's order, then appends local leftovers that are pending. With
// server [a, b, c], local [b', d, e] and b and d pending, the result is [a, b', c, d]; e is
// dropped.
template <class T>
void replace_kind(SyncState& sync, EntityKind kind, std::vector<T>& local, const std::vector<T>& server) {
  // These pointers into local stay valid because it is not changed until the final move.
  std::unordered_map<std::string, const T*> mine;
  for (const auto& x : local) mine.emplace(x.id, &x);
  std::vector<T> out;
  std::unordered_set<std::string> taken;
  // A pending id with no local record matches neither branch, so an unconfirmed local deletion is
  // not undone by the server's list.
  for (const auto& r : server) {
    if (!sync.is_pending(kind, r.id)) {
      out.push_back(r);
      taken.insert(r.id);
    } else if (auto it = mine.find(r.id); it != mine.end()) {
      out.push_back(*it->second);
      taken.insert(r.id);
    }
  }
  for (const auto& x : local)
    if (sync.is_pending(kind, x.id) && !taken.count(x.id)) {
      out.push_back(x);
      taken.insert(x.id);
    }
  local = std::move(out);
}

// Erases the pending key together with the record; a key left behind would make later merges skip
// the server's record of that id.
template <class T, class P>
void prune(SyncState& sync, EntityKind kind, std::vector<T>& list, P keep) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const T& x) {
                              if (keep(x)) return false;
                              sync.pending.erase(EntityKey{kind, x.id});
                              return true;
                            }),
             list.end());
}

}  // namespace

void merge_layout_changes(CoreState& s, const LayoutChanges& c) {
  auto& sh = s.shared;
  merge_kind(s.sync, EntityKind::Workspace, sh.workspaces, c.workspaces, c.deleted_workspaces);
  merge_kind(s.sync, EntityKind::Desktop, sh.desktops, c.desktops, c.deleted_desktops);
  merge_kind(s.sync, EntityKind::Window, sh.windows, c.windows, c.deleted_windows);
  merge_kind(s.sync, EntityKind::DesktopShortcut, sh.desktop_shortcuts, c.desktop_shortcuts, c.deleted_desktop_shortcuts);
  merge_kind(s.sync, EntityKind::DesktopWallpaper, sh.desktop_wallpapers, c.desktop_wallpapers,
             c.deleted_desktop_wallpapers);
  // Recorded for the sync, because the merge above may just have brought such windows in from the
  // server.
  remove_retired_app_windows(s, true);
  prune_dangling_entities(s);
}

void merge_layout_snapshot(CoreState& s, const std::string& device_id, const LayoutChanges& full) {
  auto& sh = s.shared;
  // Until `merged` is set, everything local is marked pending, so replace_kind joins both layouts.
  // Later snapshots replace whatever is not pending.
  if (!s.sync.merged) {
    if (!full.workspaces.empty()) {
      // A desktop is used when a window, shortcut or wallpaper refers to it, and a workspace when
      // one of its desktops is used. A workspace with one filled and one empty desktop therefore
      // keeps both.
      std::unordered_set<std::string> used_desktops;
      for (const auto& w : sh.windows) used_desktops.insert(w.desktop_id);
      for (const auto& x : sh.desktop_shortcuts) used_desktops.insert(x.desktop_id);
      for (const auto& x : sh.desktop_wallpapers) used_desktops.insert(x.desktop_id);
      std::unordered_set<std::string> used_workspaces;
      for (const auto& d : sh.desktops)
        if (used_desktops.count(d.id)) used_workspaces.insert(d.workspace_id);
      std::vector<std::string> removed_desktops;
      // The keys of dropped entities go too: replace_kind would read a pending key without a
      // record as a local deletion and leave out a server entity with that id.
      for (const auto& ws : sh.workspaces)
        if (!used_workspaces.count(ws.id)) s.sync.pending.erase(EntityKey{EntityKind::Workspace, ws.id});
      for (const auto& d : sh.desktops)
        if (!used_workspaces.count(d.workspace_id)) {
          removed_desktops.push_back(d.id);
          s.sync.pending.erase(EntityKey{EntityKind::Desktop, d.id});
        }
      // Shortcut keys start with the desktop id and a slash, wallpaper keys are the desktop id
      // itself. For desktop d1 the key "d1/x" matches, while "d10/x" does not because of the
      // slash.
      for (auto it = s.sync.pending.begin(); it != s.sync.pending.end();) {
        bool drop = false;
        for (const auto& d : removed_desktops) {
          if (it->first.kind == EntityKind::DesktopShortcut && it->first.id.rfind(d + "/", 0) == 0) drop = true;
          if (it->first.kind == EntityKind::DesktopWallpaper && it->first.id == d) drop = true;
        }
        it = drop ? s.sync.pending.erase(it) : std::next(it);
      }
      sh.desktops.erase(std::remove_if(sh.desktops.begin(), sh.desktops.end(),
                                       [&](const Desktop& d) { return !used_workspaces.count(d.workspace_id); }),
                        sh.desktops.end());
      sh.workspaces.erase(std::remove_if(sh.workspaces.begin(), sh.workspaces.end(),
                                         [&](const Workspace& w) { return !used_workspaces.count(w.id); }),
                          sh.workspaces.end());
    }
    // Runs after the removal above, so dropped entities are not marked, and before the
    // replace_kind calls, which would discard unmarked local ones.
    collect_entity_keys(s.sync, sh);
    s.sync.merged = true;
    s.sync.device_id = device_id;
  }
  replace_kind(s.sync, EntityKind::Workspace, sh.workspaces, full.workspaces);
  replace_kind(s.sync, EntityKind::Desktop, sh.desktops, full.desktops);
  replace_kind(s.sync, EntityKind::Window, sh.windows, full.windows);
  replace_kind(s.sync, EntityKind::DesktopShortcut, sh.desktop_shortcuts, full.desktop_shortcuts);
  replace_kind(s.sync, EntityKind::DesktopWallpaper, sh.desktop_wallpapers, full.desktop_wallpapers);
  remove_retired_app_windows(s, true);
  prune_dangling_entities(s);
}

// Works from the top down: desktops are checked against workspaces, then their contents against
// the desktops that survived, so a lost workspace takes its whole subtree along in one pass.
void prune_dangling_entities(CoreState& s) {
  auto& sh = s.shared;
  std::unordered_set<std::string> workspaces;
  for (const auto& w : sh.workspaces) workspaces.insert(w.id);
  prune(s.sync, EntityKind::Desktop, sh.desktops, [&](const Desktop& d) { return workspaces.count(d.workspace_id) != 0; });
  std::unordered_set<std::string> desktops;
  for (const auto& d : sh.desktops) desktops.insert(d.id);
  prune(s.sync, EntityKind::DesktopShortcut, sh.desktop_shortcuts,
        [&](const RawDesktopShortcut& x) { return desktops.count(x.desktop_id) != 0; });
  prune(s.sync, EntityKind::DesktopWallpaper, sh.desktop_wallpapers,
        [&](const RawDesktopWallpaper& x) { return desktops.count(x.desktop_id) != 0; });
  prune(s.sync, EntityKind::Window, sh.windows, [&](const AppWindow& w) { return desktops.count(w.desktop_id) != 0; });

  std::unordered_set<std::string> shared_windows(s.shared_windows.begin(), s.shared_windows.end());
  for (auto& d : sh.desktops) {
    d.sharing.clear();
    for (auto outer = d.last_sent_context.begin(); outer != d.last_sent_context.end();) {
      auto& inner = outer->second;
      for (auto it = inner.begin(); it != inner.end();) {
        // A window that is no longer shared loses its visual hash but keeps its app name and text;
        // an entry with none of the three left is removed, then an empty outer entry.
        if (!shared_windows.count(it->first)) it->second.visual_hash.reset();
        if (!it->second.app_name && !it->second.text && !it->second.visual_hash) it = inner.erase(it);
        else ++it;
      }
      outer = inner.empty() ? d.last_sent_context.erase(outer) : std::next(outer);
    }
  }

  for (auto& w : sh.windows) {
    const registry::App* app = find_app(sh, w.app_id);
    if (!app) continue;
    const std::uint32_t current = app->current_version;
    // Tests for inequality, so a window also moves when its app's current version is lower than
    // its own. Without the app or that version's record, the window stays as it is until a later
    // repair.
    if (current == w.app_version) continue;
    const registry::AppVersion* version = find_app_version(sh, w.app_id, current);
    if (!version) continue;
    w.state = data::apply_state_migrate(version->definition, w.state);
    w.app_version = current;
  }

  std::unordered_set<std::string> windows;
  for (const auto& w : sh.windows) windows.insert(w.id);
  auto& grants = s.device.grants;
  grants.erase(std::remove_if(grants.begin(), grants.end(), [&](const Grant& g) { return !windows.count(g.window_id); }),
               grants.end());

  std::unordered_map<std::string, std::string> desktop_ws;
  for (const auto& d : sh.desktops) desktop_ws.emplace(d.id, d.workspace_id);
  // An entry survives only if its desktop still belongs to the workspace it is listed under: with
  // d1 in workspace w1, an entry w2 to d1 goes.
  for (auto it = s.device.active_desktop_ids.begin(); it != s.device.active_desktop_ids.end();) {
    auto d = desktop_ws.find(it->second);
    bool keep = workspaces.count(it->first) && d != desktop_ws.end() && d->second == it->first;
    it = keep ? std::next(it) : s.device.active_desktop_ids.erase(it);
  }
  auto& active = s.device.active_workspace_id;
  if (!active || !workspaces.count(*active)) {
    if (sh.workspaces.empty()) active.reset();
    else active = sh.workspaces.front().id;
  }
  if (active) {
    // The entry may have been erased just above, so a desktop is looked up again and written back.
    if (auto d = desktop_for_workspace(s, *active)) s.device.active_desktop_ids[*active] = *d;
  }
}

void remove_retired_app_windows(CoreState& s, bool record) {
  const std::vector<std::string> removed = windows_of_retired_builtin_apps(s.shared.windows, s.shared.apps);
  if (removed.empty()) return;
  remove_windows_with_ids(s.shared.windows, removed);
  remove_records_with_ids(s.device.grants, removed);
  remove_listed_strings(s.shared_windows, removed);
  if (record)
    for (const auto& id : removed) s.sync.record(EntityKey{EntityKind::Window, id});
}

}  // namespace qv::core
