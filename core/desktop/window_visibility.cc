/*
 * Narrows down from the window to the desktop in view, then looks for a window covering it; a step
 * that finds nothing answers false. It only reads the state, and matches the shared windows,
 * workspaces and desktops against the selections this device stores.
 */
#include "core/desktop/window_visibility.h"

namespace qv::core {

bool window_is_visible(const CoreState& state, std::string_view window_id, bool shell_window_shown) {
  if (!shell_window_shown) return false;
  const auto& windows = state.shared.windows;
  const AppWindow* window = nullptr;
  for (const auto& w : windows)
    if (w.id == window_id) {
      window = &w;
      break;
    }
  if (window == nullptr || window->minimized) return false;

  const auto& workspaces = state.shared.workspaces;
  if (workspaces.empty()) return false;
  const layout::Workspace* active = &workspaces.front();
  if (state.device.active_workspace_id)
    for (const auto& ws : workspaces)
      if (ws.id == *state.device.active_workspace_id) {
        active = &ws;
        break;
      }
  const auto selected = state.device.active_desktop_ids.find(active->id);
  const layout::Desktop* shown = nullptr;
  const layout::Desktop* lowest = nullptr;
  for (const auto& d : state.shared.desktops) {
    if (d.workspace_id != active->id) continue;
    if (selected != state.device.active_desktop_ids.end() && d.id == selected->second) {
      shown = &d;
      break;
    }
    // Used when this device has no selection for the workspace or a stale one; on equal positions
    // the earlier desktop in the list wins.
    if (lowest == nullptr || d.position < lowest->position) lowest = &d;
  }
  if (shown == nullptr) shown = lowest;
  if (shown == nullptr || window->desktop_id != shown->id) return false;

  // The strict comparison keeps a maximised window from hiding itself.
  for (const auto& w : windows)
    if (w.desktop_id == window->desktop_id && !w.minimized && w.maximized && w.z > window->z) return false;
  return true;
}

}  // namespace qv::core
