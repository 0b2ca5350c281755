// Whether an app window can be seen: the main window's flag, minimised windows, the desktop shown in the
// active workspace (with its fall-backs) and maximised windows in front.
#include <gtest/gtest.h>

#include "core/desktop/window_visibility.h"

namespace qv::core {
namespace {

// Sets just the fields these cases vary; with three arguments both flags stay false. The flags
// come minimised first, then maximised, so `window("max", "a1", 5, false, true)` is maximised
// only.
AppWindow window(std::string id, std::string desktop, std::uint32_t z, bool minimized = false, bool maximized = false) {
  AppWindow w;
  w.id = std::move(id);
  w.desktop_id = std::move(desktop);
  w.z = z;
  w.minimized = minimized;
  w.maximized = maximized;
  return w;
}

layout::Desktop desktop(std::string id, std::string workspace, std::uint32_t position) {
  layout::Desktop d;
  d.id = std::move(id);
  d.workspace_id = std::move(workspace);
  d.position = position;
  return d;
}

// Workspaces A and B; A holds a2 (position 1), a1 and a3 (both position 0, a1 first); B holds b1.
CoreState base() {
  CoreState s;
  s.shared.workspaces = {layout::Workspace{"A", "A", "", ""}, layout::Workspace{"B", "B", "", ""}};
  // a2 is listed first but has position 1, so taking the first desktop in the list would fail the
  // first case. a1 and a3 tie at position 0 and the earlier one is expected, which is why on-a1 is
  // visible and on-a3 is not.
  s.shared.desktops = {desktop("a2", "A", 1), desktop("a1", "A", 0), desktop("a3", "A", 0), desktop("b1", "B", 0)};
  // on-a1 must stay at index 0, because the last case sets its flag through `windows[0]`. Its z of
  // 1 leaves room for a covering window at 5 and an equal one at 1.
  s.shared.windows = {window("on-a1", "a1", 1), window("on-a2", "a2", 1), window("on-a3", "a3", 1),
                      window("on-b1", "b1", 1), window("min", "a1", 2, true)};
  return s;
}

TEST(WindowVisibility, TheShownDesktopAndWhatCoversIt) {
  struct Case {
    const char* name;
    // Null when the case tests the state of base() as it stands, with no workspace or desktop
    // selected.
    std::function<void(CoreState&)> change;
    std::string window;
    bool shell_shown;
    bool visible;
  };
  const std::vector<Case> cases = {
      {"the lowest desktop of the first workspace", nullptr, "on-a1", true, true},
      {"the main window hidden", nullptr, "on-a1", false, false},
      {"no such window", nullptr, "nobody", true, false},
      {"minimised", nullptr, "min", true, false},
      {"another desktop of the workspace", nullptr, "on-a3", true, false},
      {"another workspace", nullptr, "on-b1", true, false},
      {"no workspaces", [](CoreState& s) { s.shared.workspaces.clear(); }, "on-a1", true, false},
      {"the selected desktop", [](CoreState& s) { s.device.active_desktop_ids["A"] = "a2"; }, "on-a2", true, true},
      {"a selected desktop of another workspace falls back",
       [](CoreState& s) { s.device.active_desktop_ids["A"] = "b1"; }, "on-a1", true, true},
      {"the active workspace",
       [](CoreState& s) { s.device.active_workspace_id = "B"; }, "on-b1", true, true},
      {"a gone active workspace is the first",
       [](CoreState& s) { s.device.active_workspace_id = "Z"; }, "on-a1", true, true},
      {"a maximised window in front covers it",
       [](CoreState& s) { s.shared.windows.push_back(window("max", "a1", 5, false, true)); }, "on-a1", true, false},
      {"a maximised window at the same height does not",
       [](CoreState& s) { s.shared.windows.push_back(window("max", "a1", 1, false, true)); }, "on-a1", true, true},
      {"a minimised maximised window does not",
       [](CoreState& s) { s.shared.windows.push_back(window("max", "a1", 5, true, true)); }, "on-a1", true, true},
      {"a maximised window on another desktop does not",
       [](CoreState& s) { s.shared.windows.push_back(window("max", "a3", 5, false, true)); }, "on-a1", true, true},
      {"its own maximised flag plays no part",
       [](CoreState& s) { s.shared.windows[0].maximized = true; }, "on-a1", true, true},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so a change such as clearing the workspaces cannot leak into the
    // next one.
    CoreState s = base();
    if (c.change) c.change(s);
    // EXPECT lets the remaining cases run after a mismatch, and the name tells which case failed,
    // since all share this line.
    EXPECT_EQ(window_is_visible(s, c.window, c.shell_shown), c.visible) << c.name;
  }
}

}  // namespace
}  // namespace qv::core
