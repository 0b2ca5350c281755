// State commands: workspaces, desktops, shortcuts, wallpapers and windows applied to a state, with
// their failures and the edge cases of positions, stacking, window placement and window state.
#include <gtest/gtest.h>

#include <string>

#include "contract/core_request/core_request.h"
#include "core/state/state_commands.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"

namespace qv::core {
namespace {

namespace cr = core_request;

// Builds a request through the same reader that takes request texts, so the tests write commands
// as JSON and a misspelt one is reported with its text.
CoreRequest req(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto r = cr::read_core_request(*v);
  // EXPECT and not ASSERT, because the fatal gtest macros work only in functions that return void.
  // A request that does not read comes back as a default CoreRequest.
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(*r) : CoreRequest();
}

// Writes the response out and parses it again, so the tests look at the members of the reply's
// JSON and not at the C++ response type.
json::Value reply_value(const CoreResponse& r) {
  auto v = json::parse(cr::write_core_response(r));
  return v ? std::move(*v) : json::Value();
}

using testing::test_app;
using testing::test_app_version;

Desktop desktop(std::string id, std::string ws, std::uint32_t position) {
  Desktop d;
  d.id = std::move(id);
  d.workspace_id = std::move(ws);
  // Copied from d.id, since the parameter id has already been moved from.
  d.name = d.id;
  d.position = position;
  return d;
}

// Two workspaces: w1 (desktops d1 at 0, d2 at 1, d3 at 2; active d1) and w2 (desktop e1); apps a
// (versions 1 and 2, state key "count", window size 400x300) and s (single window).
CoreState base() {
  CoreState s;
  s.shared.workspaces = {{"w1", "One", "t", "t"}, {"w2", "Two", "t", "t"}};
  s.shared.desktops = {desktop("d1", "w1", 0), desktop("d2", "w1", 1), desktop("d3", "w1", 2), desktop("e1", "w2", 0)};
  s.shared.apps = {test_app("a", 2), test_app("s", 1)};
  s.shared.app_versions = {
      test_app_version("a", 1, R"("state":{"count":0})"),
      test_app_version("a", 2, R"("state":{"count":0,"big":""},"window_size":{"width":400,"height":300})"),
      test_app_version("s", 1, R"("single_window":true)")};
  s.device.active_workspace_id = "w1";
  // Each workspace remembers its own active desktop; w2 has one too, although w1 is the active
  // workspace.
  s.device.active_desktop_ids = {{"w1", "d1"}, {"w2", "e1"}};
  return s;
}

// Gives "ok" for a success and "?" for an error without an id, so a comparison with an expected id
// fails with a readable word.
std::string error_id(const Result<CoreResponse, CoreError>& r) {
  return r ? std::string("ok") : r.error().id.value_or("?");
}

TEST(StateCommands, FailuresName) {
  struct Case {
    const char* request;
    const char* id;
    const char* detail;  // first detail line, or empty
  };
  // Some cases also fix the order of checks. Desktop e1 exists but is the last one of w2, so the
  // refusal is DELETE_LAST. The shortcut move has both an unknown id and a column of -1, and the
  // unknown id is what gets reported. The final three commands are read as requests but are not
  // handled here.
  const Case cases[] = {
      {R"({"op":"workspace.rename","workspace_id":"x","name":"n"})", "DESK_WORKSPACE_RENAME_NOT_FOUND", "workspace_id: x"},
      {R"({"op":"workspace.delete","workspace_id":"x"})", "DESK_WORKSPACE_DELETE_NOT_FOUND", "workspace_id: x"},
      {R"({"op":"workspace.activate","workspace_id":"x"})", "DESK_WORKSPACE_ACTIVATE_NOT_FOUND", "workspace_id: x"},
      {R"({"op":"desktop.create","workspace_id":"x","name":"n"})", "DESK_DESKTOP_CREATE_WORKSPACE_NOT_FOUND", "workspace_id: x"},
      {R"({"op":"desktop.rename","desktop_id":"x","name":"n"})", "DESK_DESKTOP_RENAME_NOT_FOUND", "desktop_id: x"},
      {R"({"op":"desktop.delete","desktop_id":"x"})", "DESK_DESKTOP_DELETE_NOT_FOUND", "desktop_id: x"},
      {R"({"op":"desktop.delete","desktop_id":"e1"})", "DESK_DESKTOP_DELETE_LAST", ""},
      {R"({"op":"desktop.activate","desktop_id":"x"})", "DESK_DESKTOP_ACTIVATE_NOT_FOUND", "desktop_id: x"},
      {R"({"op":"desktop.shortcut.add","desktop_id":"x","app_id":"a"})", "DESK_SHORTCUT_ADD_DESKTOP_NOT_FOUND", "desktop_id: x"},
      {R"({"op":"desktop.shortcut.add","desktop_id":"d1","app_id":"zz"})", "DESK_SHORTCUT_ADD_APP_NOT_FOUND", ""},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"x","column":-1,"row":0})", "DESK_SHORTCUT_MOVE_NOT_FOUND", ""},
      {R"({"op":"desktop.wallpaper.reset","desktop_id":"x"})", "DESK_WALLPAPER_DESKTOP_NOT_FOUND", "desktop_id: x"},
      {R"({"op":"window.open","desktop_id":"x","app_id":"a"})", "DESK_WINDOW_OPEN_DESKTOP_NOT_FOUND", "desktop_id: x"},
      {R"({"op":"window.open","desktop_id":"d1","app_id":"zz"})", "DESK_WINDOW_OPEN_APP_NOT_FOUND", ""},
      {R"({"op":"window.set_rect","window_id":"x","rect":[0,0,1,1]})", "DESK_WINDOW_SET_RECT_NOT_FOUND", "window_id: x"},
      {R"({"op":"window.raise","window_id":"x"})", "DESK_WINDOW_RAISE_NOT_FOUND", "window_id: x"},
      {R"({"op":"window.minimize","window_id":"x"})", "DESK_WINDOW_MINIMIZE_NOT_FOUND", "window_id: x"},
      {R"({"op":"window.maximize","window_id":"x"})", "DESK_WINDOW_MAXIMIZE_NOT_FOUND", "window_id: x"},
      {R"({"op":"window.restore","window_id":"x"})", "DESK_WINDOW_RESTORE_NOT_FOUND", "window_id: x"},
      {R"({"op":"window.close","window_id":"x"})", "DESK_WINDOW_CLOSE_NOT_FOUND", "window_id: x"},
      {R"({"op":"window.set_state","window_id":"x","state":{}})", "DESK_WINDOW_STATE_WINDOW_NOT_FOUND", "window_id: x"},
      {R"({"op":"window.patch_state","window_id":"x","patch":{}})", "DESK_WINDOW_STATE_WINDOW_NOT_FOUND", "window_id: x"},
      {R"({"op":"link.start","server_url":"https://example.org"})", "DESK_LINK_COMMAND_UNHANDLED", ""},
      {R"({"op":"theme.set","theme":"dark"})", "DESK_STATE_COMMAND_UNHANDLED", ""},
      {R"({"op":"app.import","definition_json":"{}"})", "DESK_STATE_COMMAND_UNHANDLED", ""},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so no command can affect the next.
    CoreState s = base();
    auto r = apply_state_command(s, req(c.request));
    ASSERT_FALSE(r) << c.request;
    EXPECT_EQ(r.error().id.value_or(""), c.id) << c.request;
    // An empty detail is a check of its own: the error must then carry no detail lines at all.
    if (*c.detail) {
      ASSERT_FALSE(r.error().details.empty()) << c.request;
      EXPECT_EQ(r.error().details[0], c.detail) << c.request;
    } else {
      EXPECT_TRUE(r.error().details.empty()) << c.request;
    }
  }
}

TEST(StateCommands, WorkspaceCreateDeleteAndActivate) {
  CoreState s;
  s.shared.workspaces = {{"only", "Only", "t", "t"}};
  // The last workspace is refused before the identifier is looked at.
  EXPECT_EQ(error_id(apply_state_command(s, req(R"({"op":"workspace.delete","workspace_id":"nope"})"))),
            "DESK_WORKSPACE_DELETE_LAST");

  s = base();
  auto r = apply_state_command(s, req(R"({"op":"workspace.create","name":"New"})"));
  ASSERT_TRUE(r);
  json::Value v = reply_value(*r);
  // The command makes the id itself, so the test takes it from the reply and looks for it in the
  // state below.
  std::string ws = std::string(v["workspace"]["id"].as_string());
  EXPECT_EQ(ws.size(), 36u);
  // A new workspace comes with a first desktop at position 0.
  EXPECT_EQ(v["desktop"]["name"].as_string(), "데스크톱 1");
  EXPECT_EQ(v["desktop"]["position"].as_uint(), 0u);
  // Both records carry the same time.
  EXPECT_EQ(v["workspace"]["created_at"].as_string(), v["desktop"]["created_at"].as_string());
  EXPECT_EQ(s.device.active_workspace_id, ws);
  EXPECT_EQ(s.shared.workspaces.back().id, ws);

  // Deleting the active workspace shows the first remaining one with its remembered desktop.
  s = base();
  // The window stands on d2, which belongs to w1 but is not its active desktop. Deleting w1 has to
  // follow the chain from the workspace to all its desktops, then to their windows and to the
  // grants of those windows.
  s.shared.windows.push_back(AppWindow{"win", "d2", "a", 2});
  s.device.grants.push_back(Grant{"win", "files", "/home/u", "u", "t"});
  s.device.active_desktop_ids["w2"] = "e1";
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"workspace.delete","workspace_id":"w1"})")));
  EXPECT_EQ(s.device.active_workspace_id, "w2");
  // The remembered desktop of the deleted workspace goes as well; otherwise the map would name a
  // desktop that no longer exists.
  EXPECT_EQ(s.device.active_desktop_ids.count("w1"), 0u);
  // Of the four desktops only e1 of w2 remains.
  EXPECT_EQ(s.shared.desktops.size(), 1u);
  EXPECT_TRUE(s.shared.windows.empty());
  EXPECT_TRUE(s.device.grants.empty());

  // A workspace without a desktop cannot be switched to.
  s = base();
  s.shared.workspaces.push_back({"w3", "Empty", "t", "t"});
  auto a = apply_state_command(s, req(R"({"op":"workspace.activate","workspace_id":"w3"})"));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().id, "DESK_WORKSPACE_ACTIVATE_DESKTOP_MISSING");
  // The message uses the workspace's name, "Empty", and not its id, w3.
  EXPECT_NE(a.error().message.find("Empty"), std::string::npos);
}

TEST(StateCommands, DesktopPositionsAndReplacement) {
  // Deleting the active desktop at position 1 of 0,1,2 renumbers to 0,1 and activates the one now at 1.
  CoreState s = base();
  s.device.active_desktop_ids["w1"] = "d2";
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"desktop.delete","desktop_id":"d2"})")));
  EXPECT_EQ(s.device.active_desktop_ids["w1"], "d3");
  // The desktop is looked up by its id, and its position has gone from 2 to 1 to close the gap.
  for (const auto& d : s.shared.desktops)
    if (d.id == "d3") EXPECT_EQ(d.position, 1u);

  // Deleting the one at position 2 makes the one at 1 active.
  s = base();
  s.device.active_desktop_ids["w1"] = "d3";
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"desktop.delete","desktop_id":"d3"})")));
  EXPECT_EQ(s.device.active_desktop_ids["w1"], "d2");

  // Equal positions keep their list order when renumbered.
  s = base();
  // By position the order is r, p, q. With r gone, p and q tie at 5, and their order in the list
  // decides: p gets 0 and q gets 1.
  s.shared.desktops = {desktop("p", "w1", 5), desktop("q", "w1", 5), desktop("r", "w1", 1)};
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"desktop.delete","desktop_id":"r"})")));
  EXPECT_EQ(s.shared.desktops[0].position, 0u);
  EXPECT_EQ(s.shared.desktops[1].position, 1u);

  // A workspace at the largest position gives the new desktop the same position.
  s = base();
  // The largest 32-bit value. One more would wrap to 0 and put the new desktop first, so the
  // position stays at the limit and two desktops share it.
  s.shared.desktops[2].position = 4294967295u;
  auto r = apply_state_command(s, req(R"({"op":"desktop.create","workspace_id":"w1","name":"N"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(reply_value(*r)["desktop"]["position"].as_uint(), 4294967295u);
  // The new desktop also becomes the active one of its workspace.
  EXPECT_EQ(s.device.active_desktop_ids["w1"], s.shared.desktops.back().id);
}

TEST(StateCommands, Shortcuts) {
  CoreState s = base();
  // Fills one cell of the grid directly in the state. The app "x" is not among the apps of base(),
  // which does not matter here because no command checks it.
  auto add = [&](std::string desktop, std::uint32_t column, std::uint32_t row) {
    s.shared.desktop_shortcuts.push_back({desktop + "/x" + std::to_string(column) + std::to_string(row), desktop, "x",
                                          column, row, "t", "t"});
  };
  add("d1", 0, 0);
  add("d1", 1, 0);
  add("d1", 3, 0);
  add("d1", 2, 1);
  // In row 0 the columns 0, 1 and 3 are taken, so the first free cell is column 2. The shortcut in
  // column 2 of row 1 does not block it.
  auto r = apply_state_command(s, req(R"({"op":"desktop.shortcut.add","desktop_id":"d1","app_id":"a"})"));
  ASSERT_TRUE(r);
  json::Value v = reply_value(*r);
  // The id is made of the desktop and the app, which is why adding the same pair again finds the
  // existing shortcut.
  EXPECT_EQ(v["shortcut"]["id"].as_string(), "d1/a");
  EXPECT_EQ(v["shortcut"]["column"].as_uint(), 2u);
  EXPECT_EQ(v["shortcut"]["row"].as_uint(), 0u);
  // The same desktop and app again: the same shortcut, nothing added.
  auto again = apply_state_command(s, req(R"({"op":"desktop.shortcut.add","desktop_id":"d1","app_id":"a"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(reply_value(*again)["shortcut"], v["shortcut"]);
  EXPECT_EQ(s.shared.desktop_shortcuts.size(), 5u);

  // Positions are unsigned 32-bit numbers: -1 lies below the range and 4294967296 one above it.
  // Both must be refused, not wrapped. The move that follows uses 4294967295, the largest allowed
  // row.
  for (const char* bad : {R"({"op":"desktop.shortcut.move","shortcut_id":"d1/a","column":-1,"row":0})",
                          R"({"op":"desktop.shortcut.move","shortcut_id":"d1/a","column":0,"row":4294967296})"})
    EXPECT_EQ(error_id(apply_state_command(s, req(bad))), "DESK_SHORTCUT_MOVE_POSITION_INVALID");
  auto moved = apply_state_command(s, req(R"({"op":"desktop.shortcut.move","shortcut_id":"d1/a","column":7,"row":4294967295})"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(reply_value(*moved)["shortcut"]["row"].as_uint(), 4294967295u);

  // Removing or resetting what is not there succeeds.
  EXPECT_TRUE(apply_state_command(s, req(R"({"op":"desktop.shortcut.remove","shortcut_id":"none"})")));
  EXPECT_TRUE(apply_state_command(s, req(R"({"op":"desktop.wallpaper.reset","desktop_id":"d1"})")));
}

TEST(StateCommands, WindowOpenPlacementAndSingleWindow) {
  struct Case {
    int existing;
    std::int32_t at;
  };
  // New windows step down and to the right by 32 from 48 and start over after eight: 1 gives 80, 7
  // gives 48 + 7 * 32 = 272, and 8 gives 48 again.
  for (Case c : {Case{0, 48}, Case{1, 80}, Case{7, 272}, Case{8, 48}}) {
    CoreState s = base();
    for (int i = 0; i < c.existing; ++i) {
      AppWindow w;
      w.id = "w" + std::to_string(i);
      w.desktop_id = "d1";
      w.app_id = "a";
      // The existing windows have z from 0 to existing - 1, so the new one on top is expected at
      // existing, or at 0 on an empty desktop.
      w.z = static_cast<std::uint32_t>(i);
      s.shared.windows.push_back(w);
    }
    auto r = apply_state_command(s, req(R"({"op":"window.open","desktop_id":"d1","app_id":"a"})"));
    ASSERT_TRUE(r);
    const AppWindow& w = s.shared.windows.back();
    EXPECT_EQ(w.rect.x, c.at) << c.existing;
    EXPECT_EQ(w.rect.y, c.at);
    // The size comes from window_size of version 2, the current version of the app, because the
    // request has no rect.
    EXPECT_EQ(w.rect.width, 400u);
    EXPECT_EQ(w.rect.height, 300u);
    EXPECT_EQ(w.z, static_cast<std::uint32_t>(c.existing));
    EXPECT_EQ(w.app_version, 2u);
    EXPECT_EQ(w.state.size(), 2u);  // the declared keys with their initial values
  }

  CoreState s = base();
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.open","desktop_id":"d1","app_id":"s","rect":[1,2,3,4]})")));
  // The short form of a rect is x, y, width, height, so the width is 3.
  EXPECT_EQ(s.shared.windows[0].rect.width, 3u);
  s.shared.windows[0].minimized = true;
  // Opens another window above the minimized one, which gives the next step something to come in
  // front of.
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.open","desktop_id":"d1","app_id":"a"})")));
  auto again = apply_state_command(s, req(R"({"op":"window.open","desktop_id":"d1","app_id":"s"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(s.shared.windows.size(), 2u);  // the single-window app is brought forward, not opened again
  EXPECT_FALSE(s.shared.windows[0].minimized);
  // The windows had z 0 and 1, so bringing the first one forward puts it at 2.
  EXPECT_EQ(s.shared.windows[0].z, 2u);
  // The single window is counted per desktop: on d2 the app gets a window of its own, and d2
  // becomes the active desktop.
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.open","desktop_id":"d2","app_id":"s"})")));
  EXPECT_EQ(s.shared.windows.size(), 3u);
  EXPECT_EQ(s.device.active_desktop_ids["w1"], "d2");

  // The app's current version must be held.
  s = base();
  // Versions 1 and 2 of the app are held, so a current version of 9 points at nothing. The message
  // names both the app and the version.
  s.shared.apps[0].current_version = 9;
  auto missing = apply_state_command(s, req(R"({"op":"window.open","desktop_id":"d1","app_id":"a"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().id, "DESK_WINDOW_OPEN_APP_VERSION_NOT_FOUND");
  EXPECT_NE(missing.error().message.find("a의 9판"), std::string::npos);
}

// Every page showing the desktop hears one open request of the core and may open for it: the opens that
// carry one request id make one window, the second answered with the window the first made (as it is now,
// or as it was when it has been closed since); other ids and opens without one each make their own.
TEST(StateCommands, OpensOfOneRequestMakeOneWindow) {
  CoreState s = base();
  // Opens a window and returns its id. The extra text goes in just before the closing brace, so it
  // has to be empty or start with a comma.
  auto open = [&](std::string_view extra) {
    auto r = apply_state_command(
        s, req(R"({"op":"window.open","desktop_id":"d1","app_id":"a","rect":[10,20,300,200])" + std::string(extra) + "}"));
    EXPECT_TRUE(r);
    return r ? std::string(reply_value(*r).at("window").at("id").as_string()) : std::string();
  };
  const std::string first = open(R"(,"open_request":"r1")");
  // Changing the window between the two opens lets the reply show which record it carries: the one
  // first made is 300 wide, the present one 320.
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.set_rect","window_id":")" + first + R"(","rect":[5,6,320,240]})")));
  // This repeat has no rect. If it opened a window, the width would be the app's own 400.
  auto again = apply_state_command(s, req(R"({"op":"window.open","desktop_id":"d1","app_id":"a","open_request":"r1"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(reply_value(*again).at("window").at("id").as_string(), first);
  EXPECT_EQ(reply_value(*again).at("window").at("rect").at("width").as_uint(), 320u);  // the window as it is now
  EXPECT_EQ(s.shared.windows.size(), 1u);

  EXPECT_NE(open(R"(,"open_request":"r2")"), first);  // another request
  EXPECT_EQ(s.shared.windows.size(), 2u);
  open("");  // a person opening one more on purpose
  open("");
  // One window for r1, one for r2, and one for each of the two opens without an id.
  EXPECT_EQ(s.shared.windows.size(), 4u);

  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.close","window_id":")" + first + R"("})")));
  EXPECT_EQ(open(R"(,"open_request":"r1")"), first);  // closed since: still no second window for it
  // Closing the first window left 3, and the repeat of r1 added none, although its reply still
  // names the closed window.
  EXPECT_EQ(s.shared.windows.size(), 3u);
}

TEST(StateCommands, StackingAndGeometry) {
  CoreState s = base();
  AppWindow w;
  w.id = "top";
  w.desktop_id = "d1";
  w.app_id = "a";
  w.app_version = 2;
  // The top of the 32-bit range: adding one would wrap to 0 and send the window to the back, so
  // raising it leaves z as it is.
  w.z = 4294967295u;
  w.maximized = true;
  s.shared.windows.push_back(w);
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.raise","window_id":"top"})")));
  EXPECT_EQ(s.shared.windows[0].z, 4294967295u);
  // A rect is also read as an object, and x and y may be negative. Setting it ends the maximized
  // state, as the window now has a place of its own.
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.set_rect","window_id":"top","rect":{"x":-5,"y":-6,"width":7,"height":8}})")));
  EXPECT_EQ(s.shared.windows[0].rect.x, -5);
  EXPECT_FALSE(s.shared.windows[0].maximized);
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.minimize","window_id":"top"})")));
  EXPECT_TRUE(s.shared.windows[0].minimized);
  // Maximizing a minimized window also brings it back into view, so the two flags are not both
  // left set.
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.maximize","window_id":"top"})")));
  EXPECT_TRUE(s.shared.windows[0].maximized);
  EXPECT_FALSE(s.shared.windows[0].minimized);
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.restore","window_id":"top"})")));
  EXPECT_FALSE(s.shared.windows[0].maximized);

  // Raising the front window still raises its z.
  s.shared.windows[0].z = 3;
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.raise","window_id":"top"})")));
  // One above the highest z on the desktop, with the window itself counted: 3 gives 4.
  EXPECT_EQ(s.shared.windows[0].z, 4u);
}

TEST(StateCommands, WindowState) {
  CoreState s = base();
  AppWindow w;
  w.id = "win";
  w.desktop_id = "d1";
  w.app_id = "a";
  w.app_version = 1;  // the window's own version declares only "count"
  w.state["count"] = json::Value(1);
  s.shared.windows.push_back(w);

  // Version 2 of the app declares "big" and version 1 does not, so the refusal shows that the
  // window's own version is asked and not the current one. The request lists "zeta" first, yet the
  // message names "big".
  auto undeclared = apply_state_command(s, req(R"({"op":"window.set_state","window_id":"win","state":{"zeta":1,"big":2}})"));
  ASSERT_FALSE(undeclared);
  EXPECT_EQ(undeclared.error().id, "DESK_WINDOW_STATE_KEY_NOT_DECLARED");
  EXPECT_NE(undeclared.error().message.find("상태 키 big"), std::string::npos);  // smallest key first
  EXPECT_EQ(undeclared.error().details, std::vector<std::string>{"window_id: win"});

  // Setting replaces the whole state, so an empty object removes "count". Patching, in the next
  // step, changes just the keys it names.
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.set_state","window_id":"win","state":{}})")));
  EXPECT_TRUE(s.shared.windows[0].state.empty());

  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.patch_state","window_id":"win","patch":{"count":null}})")));
  ASSERT_EQ(s.shared.windows[0].state.size(), 1u);
  // A null in a patch is stored as the value; it does not delete the key.
  EXPECT_TRUE(s.shared.windows[0].state["count"].is_null());

  // {"count":"…"} is 12 bytes around the text: 65536 in all passes, 65537 is refused.
  auto sized = [&](std::size_t total) {
    // Total is the size of the whole state text, so 65536 means 65524 letters plus the 12 bytes
    // around them.
    std::string text(total - 12, 'x');
    return apply_state_command(s, req(R"({"op":"window.set_state","window_id":"win","state":{"count":")" + text + "\"}}"));
  };
  EXPECT_TRUE(sized(65536));
  auto big = sized(65537);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().id, "DESK_WINDOW_STATE_TOO_LARGE");
  EXPECT_NE(big.error().message.find("64KB"), std::string::npos);

  // Version 5 is not held, so there is no list of declared keys to check against, and even an
  // empty state is refused.
  s.shared.windows[0].app_version = 5;
  auto no_version = apply_state_command(s, req(R"({"op":"window.set_state","window_id":"win","state":{}})"));
  ASSERT_FALSE(no_version);
  EXPECT_EQ(no_version.error().id, "DESK_WINDOW_STATE_APP_VERSION_NOT_FOUND");
}

TEST(StateCommands, WindowCloseCleansSentContext) {
  CoreState s = base();
  AppWindow w;
  w.id = "win";
  w.desktop_id = "d1";
  s.shared.windows.push_back(w);
  s.shared.desktops[0].updated_at = "before";
  s.device.grants.push_back(Grant{"win", "files", "/home/u", "u", "t"});
  s.device.grants.push_back(Grant{"other", "files", "/home/u", "u", "t"});
  // The third member is the visual hash. This record has nothing else, while the one for r2 also
  // has its first member set.
  s.shared.desktops[0].last_sent_context["r1"]["win"] = SentShareContext{std::nullopt, std::nullopt, "hash"};
  s.shared.desktops[0].last_sent_context["r2"]["win"] = SentShareContext{"App", std::nullopt, "hash"};
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.close","window_id":"win"})")));
  EXPECT_TRUE(s.shared.windows.empty());
  EXPECT_EQ(s.device.grants.size(), 1u);
  const auto& ctx = s.shared.desktops[0].last_sent_context;
  // Closing drops the window's visual hash. For r1 that leaves the record empty, so it goes, and
  // r1 with it; the record of r2 stays for its other member.
  EXPECT_EQ(ctx.count("r1"), 0u);
  ASSERT_EQ(ctx.count("r2"), 1u);
  EXPECT_FALSE(ctx.at("r2").at("win").visual_hash);
  // The sent context is part of the desktop record, so cleaning it counts as a change of the
  // desktop and gives it a new time.
  EXPECT_NE(s.shared.desktops[0].updated_at, "before");

  // Nothing to clean: the desktop's time stays.
  s = base();
  // The same window again, now on a desktop without any sent context.
  s.shared.windows.push_back(w);
  s.shared.desktops[0].updated_at = "before";
  ASSERT_TRUE(apply_state_command(s, req(R"({"op":"window.close","window_id":"win"})")));
  EXPECT_EQ(s.shared.desktops[0].updated_at, "before");
}

TEST(StateCommands, DesktopForWorkspace) {
  CoreState s = base();
  EXPECT_EQ(desktop_for_workspace(s, "w1"), "d1");
  // A remembered desktop counts only if it belongs to the workspace. Otherwise the one with the
  // lowest position is taken, which is d1 at 0.
  s.device.active_desktop_ids["w1"] = "e1";  // names a desktop of another workspace
  EXPECT_EQ(desktop_for_workspace(s, "w1"), "d1");
  // With d1 at 9, the lowest position left in w1 is d2 at 1.
  s.shared.desktops[0].position = 9;
  EXPECT_EQ(desktop_for_workspace(s, "w1"), "d2");
  EXPECT_EQ(desktop_for_workspace(s, "none"), std::nullopt);
}

}  // namespace
}  // namespace qv::core
