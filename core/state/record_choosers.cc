/*
 * Answers questions about the layout lists by walking them once or a few times, without changing
 * them. The choosers keep a best candidate while they scan, and their comparison (strict or not)
 * decides which of two equal records wins. The collectors mostly hand a predicate to ids_where,
 * which copies out the matching ids. Where many ids must be matched, a hash set is built first so
 * that the work stays linear. Returned pointers point into the caller's list and last only as long
 * as its elements stay in place.
 */
#include "core/state/record_choosers.h"

#include <algorithm>
#include <unordered_set>

#include "contract/declarations/builtin_catalogue.h"

namespace qv::core {

namespace {

// Copies the `id` of each record that `keep` accepts, in list order and without removing
// duplicates.
template <class T, class Keep>
std::vector<std::string> ids_where(const std::vector<T>& list, Keep keep) {
  std::vector<std::string> out;
  for (const auto& x : list)
    if (keep(x)) out.push_back(x.id);
  return out;
}

}  // namespace

// Passing the same counter again places several shortcuts in a row, even before they are added to
// the list. With columns 2 and 3 taken and a counter of 2, the result is 4 and the counter becomes
// 5.
std::uint32_t next_free_shortcut_column(const std::vector<RawDesktopShortcut>& shortcuts, std::string_view desktop_id,
                                        std::uint32_t& counter) {
  // The taken columns once, then the first free one from the counter: linear, not a rescan per column.
  std::unordered_set<std::uint32_t> taken;
  for (const auto& s : shortcuts)
    if (s.desktop_id == desktop_id && s.row == 0) taken.insert(s.column);
  std::uint32_t c = counter;
  while (taken.count(c)) ++c;
  counter = c + 1;
  return c;
}

// An empty result means the workspace has no desktop, which keeps that case apart from a highest
// position of 0.
std::optional<std::uint32_t> highest_desktop_position(const std::vector<Desktop>& desktops, std::string_view workspace_id) {
  std::optional<std::uint32_t> top;
  for (const auto& d : desktops)
    if (d.workspace_id == workspace_id && (!top || d.position > *top)) top = d.position;
  return top;
}

const Desktop* desktop_nearest_position(const std::vector<Desktop>& desktops, std::string_view workspace_id,
                                        std::uint32_t position) {
  const Desktop* best = nullptr;
  std::uint32_t best_gap = 0;
  for (const auto& d : desktops) {
    if (d.workspace_id != workspace_id) continue;
    // The positions are unsigned, so the smaller is taken from the larger; the plain difference
    // would wrap for a desktop below `position`.
    const std::uint32_t gap = d.position > position ? d.position - position : position - d.position;
    // The strict comparison keeps the earlier of two equal gaps: for position 2, desktops at 1 and
    // 3 both have gap 1 and the one listed first wins.
    if (!best || gap < best_gap) {
      best = &d;
      best_gap = gap;
    }
  }
  return best;
}

const AppWindow* topmost_listed_app_window(const std::vector<AppWindow>& windows, std::string_view desktop_id,
                                           std::string_view app_id, bool any,
                                           const std::vector<std::tuple<std::string, std::string, std::string>>& listed,
                                           std::string_view first, std::string_view second) {
  // The views borrow the texts of `listed`, which outlives the set. With `any` the set stays empty
  // and is not consulted.
  std::unordered_set<std::string_view> admitted;
  if (!any)
    for (const auto& [window, a, b] : listed)
      if (a == first && b == second) admitted.insert(window);
  const AppWindow* top = nullptr;
  for (const auto& w : windows) {
    if (w.desktop_id != desktop_id || w.app_id != app_id) continue;
    if (!any && !admitted.count(w.id)) continue;
    // Equal z values pass to the later record: of two windows at z 5, the second in the list is
    // returned.
    if (!top || w.z >= top->z) top = &w;
  }
  return top;
}

const AppWindow* topmost_app_window(const std::vector<AppWindow>& windows, std::string_view desktop_id,
                                    std::string_view app_id) {
  // With `any` true the empty list and the two empty texts play no part.
  return topmost_listed_app_window(windows, desktop_id, app_id, true, {}, {}, {});
}

// Gives one entry per matching desktop, so a workspace with two of the desktops appears twice.
std::vector<std::string> workspace_ids_of_desktops(const std::vector<Desktop>& desktops, const std::set<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& d : desktops)
    if (ids.count(d.id)) out.push_back(d.workspace_id);
  return out;
}

std::vector<std::string> desktop_ids_in_workspaces(const std::vector<Desktop>& desktops, const std::set<std::string>& ids) {
  return ids_where(desktops, [&](const Desktop& d) { return ids.count(d.workspace_id) > 0; });
}

// An empty `ids` gives every workspace.
std::vector<std::string> workspace_ids_not_in(const std::vector<Workspace>& workspaces, const std::set<std::string>& ids) {
  return ids_where(workspaces, [&](const Workspace& w) { return ids.count(w.id) == 0; });
}

std::vector<std::string> child_ids_of(const std::vector<Desktop>& desktops, std::string_view workspace_id) {
  return ids_where(desktops, [&](const Desktop& d) { return d.workspace_id == workspace_id; });
}

std::vector<std::string> child_ids_of(const std::vector<AppWindow>& windows, std::string_view desktop_id) {
  return ids_where(windows, [&](const AppWindow& w) { return w.desktop_id == desktop_id; });
}

std::vector<std::string> child_ids_of_any(const std::vector<Desktop>& desktops, const std::vector<std::string>& workspace_ids) {
  // The set borrows the callers' texts and folds repeated parents together, so a parent listed
  // twice does not list its children twice.
  const std::unordered_set<std::string_view> parents(workspace_ids.begin(), workspace_ids.end());
  return ids_where(desktops, [&](const Desktop& d) { return parents.count(d.workspace_id) > 0; });
}

std::vector<std::string> child_ids_of_any(const std::vector<AppWindow>& windows, const std::vector<std::string>& desktop_ids) {
  const std::unordered_set<std::string_view> parents(desktop_ids.begin(), desktop_ids.end());
  return ids_where(windows, [&](const AppWindow& w) { return parents.count(w.desktop_id) > 0; });
}

std::vector<std::string> window_ids_of_app(const std::vector<AppWindow>& windows, std::string_view app_id) {
  return ids_where(windows, [&](const AppWindow& w) { return w.app_id == app_id; });
}

std::vector<std::string> store_window_ids(const std::vector<AppWindow>& windows) { return window_ids_of_app(windows, "store"); }

// An app with an `origin` is left out even when its id is a retired one.
std::vector<std::string> retired_builtin_app_ids(const std::vector<registry::App>& apps) {
  return ids_where(apps, [](const registry::App& a) { return decl::is_retired_builtin_spec_id(a.id) && !a.origin; });
}

std::vector<std::string> windows_of_retired_builtin_apps(const std::vector<AppWindow>& windows,
                                                         const std::vector<registry::App>& apps) {
  // An app record of any origin with the window's app_id keeps that window out of the result.
  std::unordered_set<std::string_view> carried;
  for (const auto& a : apps) carried.insert(a.id);
  return ids_where(windows, [&](const AppWindow& w) { return decl::is_retired_builtin_id(w.app_id) && !carried.count(w.app_id); });
}

std::vector<std::string> all_window_ids(const std::vector<AppWindow>& windows) {
  return ids_where(windows, [](const AppWindow&) { return true; });
}

// Keeps the order of `ids`, and a missing id listed twice is given twice.
std::vector<std::string> ids_of_missing_windows(const std::vector<std::string>& ids, const std::vector<AppWindow>& windows) {
  std::unordered_set<std::string_view> present;
  for (const auto& w : windows) present.insert(w.id);
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (!present.count(id)) out.push_back(id);
  return out;
}

}  // namespace qv::core
