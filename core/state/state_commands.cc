/*
 * Applies the shell's layout commands to the core state in place. apply_state_command picks the
 * run_command overload for the request's record type; the overload looks up its records by id,
 * edits the shared lists and the device's active workspace and desktops, and answers with a copy
 * of the changed record or a bare reply. A failed lookup returns an error specific to that
 * command. Pointers from find_id point into the state's vectors, so whatever is needed after a
 * removal is copied first.
 */
#include "core/state/state_commands.h"

#include <algorithm>
#include <limits>

#include "contract/codec/codec.h"
#include "contract/core_request/operation_families_gen.h"
#include "contract/error/byte_size.h"
#include "contract/error/desk.h"
#include "core/state/record_choosers.h"
#include "platform/text/uuid.h"
#include "platform/text/rfc3339.h"
#include "core/state/state_list_filters.h"
#include "platform/json/writer.h"

namespace qv::core {

namespace cr = core_request;
using cr::CoreOp;

namespace {

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Gives the first record with the id, or null. The pointer is valid only until the list grows or
// loses elements.
template <class T>
T* find_id(std::vector<T>& list, std::string_view id) {
  for (auto& x : list)
    if (x.id == id) return &x;
  return nullptr;
}

// Stops at the largest value instead of wrapping to 0, which would put a raised window behind the
// others.
std::uint32_t saturating_next(std::uint32_t v) { return v == kMaxU32 ? v : v + 1; }

// The largest z among the desktop's windows plus one (saturating), or none without windows.
std::optional<std::uint32_t> topmost_z(const SharedState& s, std::string_view desktop_id) {
  std::optional<std::uint32_t> top;
  for (const auto& w : s.windows)
    if (w.desktop_id == desktop_id && (!top || w.z > *top)) top = w.z;
  if (!top) return std::nullopt;
  // Windows at z 3 and 7 give 8.
  return saturating_next(*top);
}

// Sets the active workspace and also the desktop remembered for it, so that coming back to the
// workspace later lands on the same desktop.
void activate(CoreState& s, const std::string& workspace_id, const std::string& desktop_id) {
  s.device.active_workspace_id = workspace_id;
  s.device.active_desktop_ids[workspace_id] = desktop_id;
}

// Removes desktops, their windows, shortcuts and the grants of those windows.
void remove_desktops(CoreState& s, const std::vector<std::string>& desktop_ids) {
  // The window ids must be gathered before the windows are removed: the grants are then dropped by
  // window id, and the removed windows were the link between desktop and grant.
  const std::vector<std::string> windows = child_ids_of_any(s.shared.windows, desktop_ids);
  remove_desktops_in_set(s.shared.desktops, IdSet(desktop_ids.begin(), desktop_ids.end()));
  remove_windows_of_desktops(s.shared.windows, desktop_ids);
  remove_shortcuts_of_desktops(s.shared.desktop_shortcuts, desktop_ids);
  remove_records_with_ids(s.device.grants, windows);
}

const std::map<std::string, json::Value>& declared_state(const registry::AppVersion& version) {
  return version.definition.state;
}

template <class Reply>
CoreResponse window_reply(const AppWindow& w) {
  Reply r;
  r.window = w;
  return CoreResponse(std::move(r));
}

// The lookup's result is dereferenced directly, so `op` must be an operation that has a bare
// reply.
CoreResponse bare(CoreOp op) { return *cr::bare_reply(op); }

// window.raise / maximize / restore: to the front of its desktop, not minimised.
AppWindow* bring_front(CoreState& s, std::string_view window_id) {
  AppWindow* w = find_id(s.shared.windows, window_id);
  if (!w) return nullptr;
  // The window itself takes part in the maximum, so raising the window already on top still moves
  // it up, say from 7 to 8. After this call a restored or maximised window is also no longer
  // minimised.
  auto top = topmost_z(s.shared, w->desktop_id);
  w->z = top.value_or(0);
  w->minimized = false;
  w->updated_at = text::now_rfc3339();
  return w;
}

}  // namespace

// The route in the operation table decides, not a list kept here; deferred commands count as state
// commands too.
bool is_state_command(CoreOp op) {
  const cr::OpRoute route = cr::core_op_info(op).route;
  return route == cr::OpRoute::Tracked || route == cr::OpRoute::Deferred;
}

bool is_deferred_state_command(CoreOp op) { return cr::core_op_info(op).route == cr::OpRoute::Deferred; }

// One timestamp serves as creation and update time, so a fresh record has both equal.
Workspace new_workspace(std::string name, const std::string& now) {
  return Workspace{text::uuid_v4(), std::move(name), now, now};
}

Desktop new_desktop(std::string workspace_id, std::string name, std::uint32_t position, const std::string& now) {
  Desktop d;
  d.id = text::uuid_v4();
  d.workspace_id = std::move(workspace_id);
  d.name = std::move(name);
  d.position = position;
  d.created_at = now;
  d.updated_at = now;
  return d;
}

// The remembered desktop is used only if it still exists and still belongs to the workspace.
// Otherwise the desktop with the lowest position is chosen, the first of equals, and nothing is
// returned for a workspace without desktops.
std::optional<std::string> desktop_for_workspace(const CoreState& s, std::string_view workspace_id) {
  auto it = s.device.active_desktop_ids.find(std::string(workspace_id));
  if (it != s.device.active_desktop_ids.end())
    for (const auto& d : s.shared.desktops)
      if (d.id == it->second && d.workspace_id == workspace_id) return d.id;
  const Desktop* best = nullptr;
  for (const auto& d : s.shared.desktops)
    if (d.workspace_id == workspace_id && (!best || d.position < best->position)) best = &d;
  if (best) return best->id;
  return std::nullopt;
}

const registry::App* find_app(const SharedState& s, std::string_view app_id) {
  for (const auto& a : s.apps)
    if (a.id == app_id) return &a;
  return nullptr;
}

// Both the app id and the version number must match.
const registry::AppVersion* find_app_version(const SharedState& s, std::string_view app_id, std::uint64_t version) {
  for (const auto& v : s.app_versions)
    if (v.app_id == app_id && v.version == version) return &v;
  return nullptr;
}

Result<CoreResponse, CoreError> set_desktop_wallpaper(CoreState& s, RawDesktopWallpaper wallpaper) {
  if (!find_id(s.shared.desktops, wallpaper.desktop_id)) return Err(err_desk_wallpaper_desktop_not_found(wallpaper.desktop_id));
  cr::reply::DesktopWallpaperUpload r;
  // The reply takes its copy before the record is moved into the list. A wallpaper with a known id
  // replaces the old one in place.
  r.wallpaper = wallpaper;
  if (auto* old = find_id(s.shared.desktop_wallpapers, wallpaper.id))
    *old = std::move(wallpaper);
  else
    s.shared.desktop_wallpapers.push_back(std::move(wallpaper));
  return CoreResponse(std::move(r));
}

// Replaces the window's whole state, not single keys. The checks come before the first write, so a
// refused state leaves the window and its timestamp as they were.
Result<AppWindow, CoreError> apply_window_state(CoreState& s, std::string_view window_id,
                                                std::map<std::string, json::Value> new_state) {
  AppWindow* w = find_id(s.shared.windows, window_id);
  if (!w) return Err(err_desk_window_state_window_not_found(window_id));
  // Keys are checked against the version the window was opened with, which may be older than the
  // app's current one.
  const registry::AppVersion* version = find_app_version(s.shared, w->app_id, w->app_version);
  if (!version) return Err(err_desk_window_state_app_version_not_found(w->app_id, w->app_version));
  if (!new_state.empty()) {
    const auto& declared = declared_state(*version);
    for (const auto& [key, _] : new_state)  // ascending byte order
      if (!declared.count(key)) return Err(err_desk_window_state_key_not_declared(w->app_id, key, window_id));
  }
  json::Value obj = json::Value::object();
  for (const auto& [k, v] : new_state) obj.append_member(k, v);
  // The size check uses the byte length of the state written as JSON text, so keys and punctuation
  // count as well as values.
  std::string text = json::to_string(obj);
  QV_TRY(desk_window_state_size_error(w->app_id, window_id, text.size()));
  w->state = std::move(new_state);
  w->updated_at = text::now_rfc3339();
  return *w;
}

namespace {

// One function per state command (the table's rows routed "tracked" or "deferred"): apply_state_command
// hands each its record, and a row without its function here does not compile.
Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WorkspaceCreate& c) {
  // A new workspace starts with one desktop at position 0, and both become active at once. The
  // reply copies both records before they are moved into the lists.
  SharedState& sh = s.shared;
  std::string now = text::now_rfc3339();
  Workspace ws = new_workspace(std::move(c.name), now);
  Desktop d = new_desktop(ws.id, "데스크톱 1", 0, now);
  activate(s, ws.id, d.id);
  cr::reply::WorkspaceCreate r;
  r.workspace = ws;
  r.desktop = d;
  sh.workspaces.push_back(std::move(ws));
  sh.desktops.push_back(std::move(d));
  return CoreResponse(std::move(r));
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WorkspaceRename& c) {
  SharedState& sh = s.shared;
  Workspace* ws = find_id(sh.workspaces, c.workspace_id);
  if (!ws) return Err(err_desk_workspace_rename_not_found(c.workspace_id));
  ws->name = std::move(c.name);
  ws->updated_at = text::now_rfc3339();
  cr::reply::WorkspaceRename r;
  r.workspace = *ws;
  return CoreResponse(std::move(r));
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WorkspaceDelete& c) {
  SharedState& sh = s.shared;
  // This test comes before the lookup, so with a single workspace even an unknown id is answered
  // with the last-workspace error.
  if (sh.workspaces.size() <= 1) return Err(err_desk_workspace_delete_last());
  if (!find_id(sh.workspaces, c.workspace_id)) return Err(err_desk_workspace_delete_not_found(c.workspace_id));
  const bool was_active = s.device.active_workspace_id == c.workspace_id;
  // The desktops are listed by workspace first, then removed together with what belongs to them.
  const std::vector<std::string> desktops = child_ids_of(sh.desktops, c.workspace_id);
  remove_workspace(sh.workspaces, c.workspace_id);
  remove_desktops(s, desktops);
  s.device.active_desktop_ids.erase(c.workspace_id);
  if (was_active) {
    // The first remaining workspace takes over, with its remembered desktop or its lowest one.
    // This runs after the removal so that the deleted workspace cannot be picked.
    const Workspace& first = sh.workspaces.front();
    s.device.active_workspace_id = first.id;
    auto d = desktop_for_workspace(s, first.id);
    if (!d) return Err(err_desk_workspace_delete_active_desktop_missing(first.name));
    s.device.active_desktop_ids[first.id] = *d;
  }
  return bare(CoreOp::WorkspaceDelete);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WorkspaceActivate& c) {
  SharedState& sh = s.shared;
  Workspace* ws = find_id(sh.workspaces, c.workspace_id);
  if (!ws) return Err(err_desk_workspace_activate_not_found(c.workspace_id));
  // The desktop is resolved before anything is changed, so a workspace without one leaves the
  // active workspace alone.
  auto d = desktop_for_workspace(s, ws->id);
  if (!d) return Err(err_desk_workspace_activate_desktop_missing(ws->name));
  activate(s, ws->id, *d);
  return bare(CoreOp::WorkspaceActivate);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopCreate& c) {
  SharedState& sh = s.shared;
  Workspace* ws = find_id(sh.workspaces, c.workspace_id);
  if (!ws) return Err(err_desk_desktop_create_workspace_not_found(c.workspace_id));
  // The new position follows the largest one and not the number of desktops: positions 0 and 4
  // give 5. The first desktop of a workspace gets 0.
  std::optional<std::uint32_t> largest;
  for (const auto& d : sh.desktops)
    if (d.workspace_id == ws->id && (!largest || d.position > *largest)) largest = d.position;
  std::uint32_t position = largest ? saturating_next(*largest) : 0;
  std::string now = text::now_rfc3339();
  // Adding a desktop also counts as a change to its workspace.
  ws->updated_at = now;
  Desktop d = new_desktop(ws->id, std::move(c.name), position, now);
  activate(s, ws->id, d.id);
  cr::reply::DesktopCreate r;
  r.desktop = d;
  sh.desktops.push_back(std::move(d));
  return CoreResponse(std::move(r));
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopRename& c) {
  SharedState& sh = s.shared;
  Desktop* d = find_id(sh.desktops, c.desktop_id);
  if (!d) return Err(err_desk_desktop_rename_not_found(c.desktop_id));
  d->name = std::move(c.name);
  d->updated_at = text::now_rfc3339();
  cr::reply::DesktopRename r;
  r.desktop = *d;
  return CoreResponse(std::move(r));
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopDelete& c) {
  SharedState& sh = s.shared;
  Desktop* found = find_id(sh.desktops, c.desktop_id);
  if (!found) return Err(err_desk_desktop_delete_not_found(c.desktop_id));
  // A copy, because the removal below destroys the record; the workspace id and old position are
  // still needed afterwards, and `w_id` refers to this copy.
  const Desktop gone = *found;
  const std::string& w_id = gone.workspace_id;
  std::size_t count = 0;
  for (const auto& d : sh.desktops)
    if (d.workspace_id == w_id) ++count;
  // The limit is per workspace: each keeps at least one desktop, however many the others have.
  if (count <= 1) return Err(err_desk_desktop_delete_last());
  auto active = s.device.active_desktop_ids.find(w_id);
  const bool was_active = active != s.device.active_desktop_ids.end() && active->second == gone.id;
  const Workspace* ws = find_id(sh.workspaces, w_id);
  const std::string ws_name = ws ? ws->name : w_id;
  remove_desktops(s, {gone.id});
  std::string now = text::now_rfc3339();
  // The pointers are collected after the removal, since erasing from the vector would have made
  // earlier ones invalid. Nothing is added or erased while they are in use.
  std::vector<Desktop*> rest;
  for (auto& d : sh.desktops)
    if (d.workspace_id == w_id) rest.push_back(&d);
  std::stable_sort(rest.begin(), rest.end(), [](const Desktop* a, const Desktop* b) { return a->position < b->position; });
  // Closes the gap: with positions 0, 2 and 5, deleting the desktop at 2 leaves 0 and 1. Each
  // remaining desktop gets the new timestamp, even if its number stays the same.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    rest[i]->position = static_cast<std::uint32_t>(i);
    rest[i]->updated_at = now;
  }
  if (was_active) {
    // The distance is measured from the deleted desktop's old position to the new numbers.
    // Deleting 1 of 0, 1, 2 turns the old 2 into 1, at distance 0, so the desktop to the right
    // takes over; deleting 2 selects the one to the left.
    const Desktop* best = nullptr;
    std::uint64_t best_diff = 0;
    for (const auto& d : sh.desktops) {
      if (d.workspace_id != w_id) continue;
      std::uint64_t diff = d.position > gone.position ? d.position - gone.position : gone.position - d.position;
      if (!best || diff < best_diff) {
        best = &d;
        best_diff = diff;
      }
    }
    if (!best) return Err(err_desk_desktop_delete_replacement_missing(ws_name));
    s.device.active_desktop_ids[w_id] = best->id;
  }
  return bare(CoreOp::DesktopDelete);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopActivate& c) {
  SharedState& sh = s.shared;
  Desktop* d = find_id(sh.desktops, c.desktop_id);
  if (!d) return Err(err_desk_desktop_activate_not_found(c.desktop_id));
  // The desktop's own workspace becomes active along with it, so activating a desktop elsewhere
  // also switches workspace.
  activate(s, d->workspace_id, d->id);
  return bare(CoreOp::DesktopActivate);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopShortcutAdd& c) {
  SharedState& sh = s.shared;
  if (!find_id(sh.desktops, c.desktop_id)) return Err(err_desk_shortcut_add_desktop_not_found(c.desktop_id));
  // The id is built from the desktop and the app, as in "d1/store", so adding the same pair again
  // finds the existing shortcut. That one is returned unchanged, before the app is looked up.
  std::string id = c.desktop_id + "/" + c.app_id;
  cr::reply::DesktopShortcutAdd r;
  if (auto* old = find_id(sh.desktop_shortcuts, id)) {
    r.shortcut = *old;
    return CoreResponse(std::move(r));
  }
  if (!find_app(sh, c.app_id)) return Err(err_desk_shortcut_add_app_not_found(c.app_id));
  std::vector<std::uint32_t> taken;
  for (const auto& x : sh.desktop_shortcuts)
    if (x.desktop_id == c.desktop_id && x.row == 0) taken.push_back(x.column);
  std::sort(taken.begin(), taken.end());
  // Finds the lowest free column of row 0 in the sorted list. For 0, 0, 1, 3 the candidate goes to
  // 1, ignores the second 0, goes to 2 and stops at 3, giving 2.
  std::uint32_t column = 0;
  for (std::uint32_t t : taken) {
    if (t == column) ++column;
    else if (t > column) break;
  }
  std::string now = text::now_rfc3339();
  RawDesktopShortcut sc{std::move(id), std::move(c.desktop_id), std::move(c.app_id), column, 0, now, now};
  r.shortcut = sc;
  sh.desktop_shortcuts.push_back(std::move(sc));
  return CoreResponse(std::move(r));
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopShortcutMove& c) {
  SharedState& sh = s.shared;
  RawDesktopShortcut* sc = find_id(sh.desktop_shortcuts, c.shortcut_id);
  if (!sc) return Err(err_desk_shortcut_move_not_found(c.shortcut_id));
  // An error here returns before the shortcut is touched.
  QV_TRY_ASSIGN(ShortcutPosition at, desk_shortcut_position(c.column, c.row));
  sc->column = at.column;
  sc->row = at.row;
  sc->updated_at = text::now_rfc3339();
  cr::reply::DesktopShortcutMove r;
  r.shortcut = *sc;
  return CoreResponse(std::move(r));
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopShortcutRemove& c) {
  SharedState& sh = s.shared;
  // The reply is the same whether or not a shortcut had this id, so removing twice succeeds.
  remove_shortcut(sh.desktop_shortcuts, c.shortcut_id);
  return bare(CoreOp::DesktopShortcutRemove);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::DesktopWallpaperReset& c) {
  SharedState& sh = s.shared;
  // The desktop must exist, but it need not have a wallpaper of its own.
  if (!find_id(sh.desktops, c.desktop_id)) return Err(err_desk_wallpaper_desktop_not_found(c.desktop_id));
  remove_wallpapers_of_desktop(sh.desktop_wallpapers, c.desktop_id);
  return bare(CoreOp::DesktopWallpaperReset);
}

// How many answered open requests the core remembers; a request is heard by the pages at once, so only
// the newest few can still have a second page's open on its way.
constexpr std::size_t kOpensServedKept = 64;

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowOpen& c) {
  SharedState& sh = s.shared;
  // A repeated open request gets its earlier window back instead of opening a second one. If that
  // window still exists its present record is returned, otherwise the copy stored when it was
  // opened; nothing in the state changes.
  if (c.open_request) {
    for (const auto& served : s.opens_served) {
      if (served.request_id != *c.open_request) continue;
      const AppWindow* now = find_id(sh.windows, served.window.id);
      return window_reply<cr::reply::WindowOpen>(now ? *now : served.window);
    }
  }
  Desktop* d = find_id(sh.desktops, c.desktop_id);
  if (!d) return Err(err_desk_window_open_desktop_not_found(c.desktop_id));
  const registry::App* app = find_app(sh, c.app_id);
  if (!app) return Err(err_desk_window_open_app_not_found(c.app_id));
  // New windows use the app's current version, and its definition must be present too.
  const std::uint32_t current = app->current_version;
  const registry::AppVersion* version = find_app_version(sh, c.app_id, current);
  if (!version) return Err(err_desk_window_open_app_version_not_found(c.app_id, current));
  const def::AppDefinition& def = version->definition;
  std::size_t on_desktop = 0;
  for (const auto& w : sh.windows)
    if (w.desktop_id == d->id) ++on_desktop;
  // Taken before a window is added, and used for a reused window as well as for a new one. The
  // first window on a desktop gets 0.
  const std::uint32_t z = topmost_z(sh, d->id).value_or(0);

  const std::string now = text::now_rfc3339();
  const std::string workspace_id = d->workspace_id, desktop_id = d->id;
  AppWindow* reused = nullptr;
  // A single-window app is reused only on the same desktop. If several of its windows are there,
  // the one with the highest z is taken, the later of equals.
  if (def.single_window) {
    for (auto& w : sh.windows)
      if (w.desktop_id == desktop_id && w.app_id == c.app_id && (!reused || w.z >= reused->z)) reused = &w;
  }
  AppWindow out;
  if (reused) {
    // Reuse just brings the window forward: its rectangle, state and app version stay, and a
    // rectangle in the command is not applied.
    reused->z = z;
    reused->minimized = false;
    reused->updated_at = now;
    out = *reused;
  } else {
    AppWindow w;
    w.id = text::uuid_v4();
    w.desktop_id = desktop_id;
    w.app_id = c.app_id;
    w.app_version = current;
    if (c.rect) {
      w.rect = *c.rect;
    } else {
      // Cascades the windows in steps of 32 and starts over after eight: with 0, 3 and 7 windows
      // on the desktop the corner is at 48, 144 and 272, and with 8 it is at 48 again.
      std::int32_t at = static_cast<std::int32_t>(48 + 32 * (on_desktop % 8));
      w.rect.x = w.rect.y = at;
      w.rect.width = 880;
      w.rect.height = 600;
      if (def.window_size) {
        // Negative sizes become 0 before the conversion; -1 would otherwise turn into 4294967295.
        w.rect.width = static_cast<std::uint32_t>(std::max(0, def.window_size->width));
        w.rect.height = static_cast<std::uint32_t>(std::max(0, def.window_size->height));
      }
    }
    w.z = z;
    // The definition's declared state supplies both the allowed keys and their starting values.
    w.state = def.state;
    w.created_at = now;
    w.updated_at = now;
    out = w;
    sh.windows.push_back(std::move(w));
  }
  activate(s, workspace_id, desktop_id);
  if (c.open_request) {
    // Recorded after the window is final, with the oldest request dropped once more than 64 are
    // held.
    s.opens_served.push_back({*c.open_request, out});
    if (s.opens_served.size() > kOpensServedKept) s.opens_served.pop_front();
  }
  return window_reply<cr::reply::WindowOpen>(out);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowSetRect& c) {
  SharedState& sh = s.shared;
  AppWindow* w = find_id(sh.windows, c.window_id);
  if (!w) return Err(err_desk_window_set_rect_not_found(c.window_id));
  w->rect = c.rect;
  // An explicit rectangle ends the maximised state; z and the minimised flag stay as they are.
  w->maximized = false;
  w->updated_at = text::now_rfc3339();
  return window_reply<cr::reply::WindowSetRect>(*w);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowRaise& c) {
  AppWindow* w = bring_front(s, c.window_id);
  if (!w) return Err(err_desk_window_raise_not_found(c.window_id));
  return window_reply<cr::reply::WindowRaise>(*w);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowMinimize& c) {
  SharedState& sh = s.shared;
  AppWindow* w = find_id(sh.windows, c.window_id);
  if (!w) return Err(err_desk_window_minimize_not_found(c.window_id));
  // Keeps z, the rectangle and the maximised flag, so just the visibility changes.
  w->minimized = true;
  w->updated_at = text::now_rfc3339();
  return window_reply<cr::reply::WindowMinimize>(*w);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowMaximize& c) {
  AppWindow* w = bring_front(s, c.window_id);
  if (!w) return Err(err_desk_window_maximize_not_found(c.window_id));
  // The rectangle is left alone, so that restoring the window brings back its former size and
  // place. bring_front has already set the timestamp.
  w->maximized = true;
  return window_reply<cr::reply::WindowMaximize>(*w);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowRestore& c) {
  AppWindow* w = bring_front(s, c.window_id);
  if (!w) return Err(err_desk_window_restore_not_found(c.window_id));
  w->maximized = false;
  return window_reply<cr::reply::WindowRestore>(*w);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowClose& c) {
  SharedState& sh = s.shared;
  AppWindow* w = find_id(sh.windows, c.window_id);
  if (!w) return Err(err_desk_window_close_not_found(c.window_id));
  // Copied because removing the window invalidates `w`, and the desktop is looked up afterwards.
  const std::string desktop_id = w->desktop_id;
  remove_window(sh.windows, c.window_id);
  if (Desktop* d = find_id(sh.desktops, desktop_id)) {
    // Kept for the comparison at the end, so that the desktop's timestamp moves only when closing
    // the window really changed this record.
    auto before = d->last_sent_context;
    for (auto outer = d->last_sent_context.begin(); outer != d->last_sent_context.end();) {
      auto& inner = outer->second;
      // Just the visual hash is cleared for the closed window; its app name and text stay in the
      // record.
      if (auto it = inner.find(c.window_id); it != inner.end()) it->second.visual_hash.reset();
      for (auto it = inner.begin(); it != inner.end();) {
        // An entry goes once none of its three fields is left, and the outer entry goes once its
        // inner map is empty. Both loops continue from the iterator that erase returns, as the
        // erased one is no longer valid.
        if (!it->second.app_name && !it->second.text && !it->second.visual_hash) it = inner.erase(it);
        else ++it;
      }
      if (inner.empty()) outer = d->last_sent_context.erase(outer);
      else ++outer;
    }
    if (d->last_sent_context != before) d->updated_at = text::now_rfc3339();
  }
  remove_grants_of_window(s.device.grants, c.window_id);
  return bare(CoreOp::WindowClose);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowSetState& c) {
  // The command's state is the complete new state: a key it leaves out is gone afterwards.
  QV_TRY_ASSIGN(auto w, apply_window_state(s, c.window_id, std::move(c.state)));
  return window_reply<cr::reply::WindowSetState>(w);
}

Result<CoreResponse, CoreError> run_command(CoreState& s, cr::WindowPatchState& c) {
  SharedState& sh = s.shared;
  AppWindow* w = find_id(sh.windows, c.window_id);
  if (!w) return Err(err_desk_window_state_window_not_found(c.window_id));
  // Works on a copy, so a refused patch leaves the window unchanged. Patch values win and other
  // keys stay: a=1, b=2 with the patch b=3 gives a=1, b=3. The key and size checks then cover the
  // merged state, not just the patch.
  auto merged = w->state;
  // A null value is stored like any other and does not remove its key.
  for (auto& [k, v] : c.patch) merged[k] = std::move(v);
  QV_TRY_ASSIGN(auto out, apply_window_state(s, c.window_id, std::move(merged)));
  return window_reply<cr::reply::WindowPatchState>(out);
}

}  // namespace

// The request is taken by value because the overloads move texts and maps out of its record.
Result<CoreResponse, CoreError> apply_state_command(CoreState& s, CoreRequest command) {
  return cr::answer_state_commands(
      command, [&](auto& c) { return run_command(s, c); },
      [](const CoreRequest& other) -> Result<CoreResponse, CoreError> {
        // The link commands change the state too, but through the linking feature.
        const auto& info = cr::core_op_info(other.op());
        // Requests that are not state commands end in an error; linking commands of the family
        // route get their own, so the two cases can be told apart.
        if (info.handler == cr::CoreHandler::Linking && info.route == cr::OpRoute::Family)
          return Err(err_desk_link_command_unhandled());
        return Err(err_desk_state_command_unhandled());
      });
}

}  // namespace qv::core
