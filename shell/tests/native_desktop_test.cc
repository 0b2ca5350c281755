// The real page in the main window under a virtual X display, used through the X server as a person would: the pointer
// and keys reach the shell bar, the desktop, window frames, an app's dialog, the taskbar, the launcher and the
// settings; and a folder's files made by another program appear when the person comes back to the window from another
// program or from another desktop. What the page did is read back from the core's state and, for a window's contents,
// by an agent reading the shared window over the local server's MCP endpoint.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_dir.h"
#include "shell/tests/shell_process.h"
#include "shell/tests/virtual_display.h"

// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qv::shell {
namespace {

using http::testing::fetch;
using namespace std::chrono_literals;

Window find_window(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string n = name;
    XFree(name);
    if (n == title) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
  if (children) XFree(children);
  return found;
}

std::string json_text(const std::string& s) { return json::to_string(json::Value(s)); }

class NativeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    for (int attempt = 0; attempt < 5 && !x_; ++attempt) {
      display_ = std::make_unique<VirtualDisplay>();
      if (!display_->start()) continue;
      for (int i = 0; i < 40 && !x_; ++i) {
        x_ = XOpenDisplay(display_->name.c_str());
        if (!x_) usleep(50000);
      }
    }
    ASSERT_NE(x_, nullptr);
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    std::filesystem::create_directories(folder_.path);
    std::ofstream(folder_.path / "a.md") << "# a\n";
    ASSERT_TRUE(shell_.start({QV_SHELL_BIN, "--data-dir", dir_.path.string()},
                             // a desktop started under the C locale, whose webview reports the language "C"
                             {"DISPLAY=" + display_->name, "ASAN_OPTIONS=detect_leaks=0", "LANG=C.UTF-8",
                              "LC_ALL=C.UTF-8", "QUORVELLANTA_E2E_PICK_FOLDER=" + folder_.path.string()}))
        << shell_.line;
    if (shell_.mode != "window") GTEST_SKIP() << "qv-shell has no window here: " << shell_.line;
    for (int i = 0; i < 200 && !window_; ++i) {
      window_ = find_window(x_, DefaultRootWindow(x_), "quorvellanta");
      if (!window_) usleep(50000);
    }
    ASSERT_NE(window_, 0u);
    // The page draws its desktop once the core has given it a workspace and a desktop.
    ASSERT_TRUE(test_support::eventually([&] { return !desktop_id().empty(); }, 60s, 100ms));
    ASSERT_TRUE(test_support::eventually([&] { return colours_in(0, 0, 1440, 49) >= 4; }, 60s, 100ms))
        << "the shell bar is not drawn";
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    if (shell_.pid > 0) shell_.stop(SIGTERM);
  }

  std::optional<json::Value> core(const std::string& request) {
    auto r = fetch("POST", shell_.base + "/core", {"content-type: application/json"}, request);
    auto v = json::parse(r.body);
    if (!v || !v->is_object()) return std::nullopt;
    return std::move(*v);
  }
  std::optional<json::Value> snapshot() {
    auto v = core(R"({"op":"state.get"})");
    if (!v) return std::nullopt;
    const json::Value* s = v->find("snapshot");
    if (!s) return std::nullopt;
    return *s;
  }
  static std::string text_at(const json::Value* v, std::initializer_list<std::string_view> path) {
    for (auto key : path) v = v ? v->find(key) : nullptr;
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  }
  std::string desktop_id() {
    auto s = snapshot();
    if (!s) return "";
    const std::string workspace = text_at(&*s, {"device", "active_workspace_id"});
    const json::Value* ids = s->find("device") ? s->find("device")->find("active_desktop_ids") : nullptr;
    return workspace.empty() || !ids ? "" : text_at(ids, {workspace});
  }
  // The windows of the shared state, each as the core holds it.
  std::vector<json::Value> windows() {
    std::vector<json::Value> out;
    auto s = snapshot();
    const json::Value* shared = s ? s->find("shared") : nullptr;
    const json::Value* ws = shared ? shared->find("windows") : nullptr;
    if (ws && ws->is_array())
      for (const auto& w : ws->items()) out.push_back(w);
    return out;
  }
  std::optional<json::Value> window_of(const std::string& app) {
    for (auto& w : windows())
      if (text_at(&w, {"app_id"}) == app) return w;
    return std::nullopt;
  }
  static double number_at(const json::Value& w, std::string_view a, std::string_view b) {
    const json::Value* v = w.find(a);
    v = v ? v->find(b) : nullptr;
    return v && v->is_number() ? v->as_double() : -1;
  }
  static bool flag(const json::Value& w, std::string_view key) {
    const json::Value* v = w.find(key);
    return v && v->is_bool() && v->as_bool();
  }
  void import_app(const std::string& definition) {
    auto r = core(R"({"op":"app.import","definition_json":)" + json_text(definition) + "}");
    ASSERT_TRUE(r && text_at(&*r, {"op"}) == "app.import") << (r ? json::to_string(*r) : "no answer");
  }
  std::string open_window(const std::string& app) {
    auto r =
        core(R"({"op":"window.open","desktop_id":)" + json_text(desktop_id()) + R"(,"app_id":)" + json_text(app) + "}");
    return r ? text_at(&*r, {"window", "id"}) : "";
  }

  // The distinct colours of a part of the window's picture (every third pixel).
  std::size_t colours_in(int x0, int y0, int w, int h) {
    XImage* img = XGetImage(x_, window_, x0, y0, w, h, AllPlanes, ZPixmap);
    if (!img) return 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < h; y += 3)
      for (int x = 0; x < w; x += 3) seen.insert(XGetPixel(img, x, y) & 0xffffff);
    XDestroyImage(img);
    return seen.size();
  }
  // The mean brightness (0 to 255) of a part of the window's picture.
  double brightness(int x0, int y0, int w, int h) {
    XImage* img = XGetImage(x_, window_, x0, y0, w, h, AllPlanes, ZPixmap);
    if (!img) return -1;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < h; y += 2)
      for (int x = 0; x < w; x += 2, ++n) {
        const unsigned long p = XGetPixel(img, x, y);
        sum += ((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff)) / 3.0;
      }
    XDestroyImage(img);
    return n ? sum / n : -1;
  }

  void focus_shell() {
    XMapRaised(x_, window_);
    XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
    XSync(x_, False);
    usleep(200000);
  }
  void key(std::initializer_list<KeySym> mods, KeySym k) {
    for (KeySym m : mods) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, m), True, CurrentTime);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, k), True, 30);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, k), False, 30);
    for (KeySym m : mods) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, m), False, CurrentTime);
    XSync(x_, False);
    usleep(150000);
  }
  // Pointer positions are the page's: the window's own coordinates.
  void move(int x, int y) {
    XWarpPointer(x_, 0, window_, 0, 0, 0, 0, x, y);
    XSync(x_, False);
    usleep(20000);
  }
  void click(int x, int y) {
    move(x, y);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, 30);
    XSync(x_, False);
    usleep(200000);
  }
  void drag(int x0, int y0, int x1, int y1) {
    move(x0, y0);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XSync(x_, False);
    for (int i = 1; i <= 10; ++i) move(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
    XTestFakeButtonEvent(x_, 1, False, 30);
    XSync(x_, False);
    usleep(200000);
  }

  // One tool call on the local server's MCP endpoint in plain HTTP requests; the tool's text.
  std::string mcp_text(const std::string& tool, const std::string& arguments) {
    auto s = snapshot();
    const std::string server = s ? text_at(&*s, {"link", "server_url"}) : "";
    std::ifstream token_file(dir_.path / "local-orchestrator.token");
    std::string token;
    token_file >> token;
    std::vector<std::string> headers = {"authorization: Bearer " + token, "accept: application/json, text/event-stream",
                                        "content-type: application/json"};
    if (session_.empty()) {
      auto init = fetch("POST", server + "/mcp", headers,
                        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                        R"("capabilities":{},"clientInfo":{"name":"native-desktop","version":"1"}}})");
      session_ = init.header("mcp-session-id").value_or("");
    }
    if (!session_.empty()) headers.push_back("mcp-session-id: " + session_);
    auto r = fetch("POST", server + "/mcp", headers,
                   R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)" + json_text(tool) +
                       R"(,"arguments":)" + arguments + "}}");
    // the answer is one JSON message, alone or as the data of a server-sent event
    std::string body = r.body;
    if (auto at = body.find("data: "); at != std::string::npos) {
      body = body.substr(at + 6);
      body = body.substr(0, body.find('\n'));
    }
    auto v = json::parse(body);
    const json::Value* content =
        v && v->is_object() && v->find("result") ? v->find("result")->find("content") : nullptr;
    if (!content || !content->is_array()) return "";
    for (const auto& c : content->items())
      if (text_at(&c, {"type"}) == "text") return text_at(&c, {"text"});
    return "";
  }

  std::unique_ptr<VirtualDisplay> display_;
  test_support::TempDir dir_{"qv-native-desktop"};
  test_support::TempDir folder_{"qv-native-folder"};
  testing::ShellProcess shell_;
  Display* x_ = nullptr;
  Window window_ = 0;
  std::string session_;
};

constexpr int kBar = 49;  // the shell bar's height: the desktop area's top

TEST_F(NativeDesktop, ThePointerAndKeysReachTheBarsTheDesktopADialogTheLauncherAndTheSettings) {
  // an app whose button opens its dialog, with a field that takes the focus and Enter to finish
  import_app(
      R"({"id":"hello","name":"이름 짓기","requires":{"blocks":71},"state":{"dialog":false,"name":""},)"
      R"("ui":{"type":"stack","direction":"column","children":[)"
      R"({"type":"button","label":"이름 바꾸기","on_click":[{"set_state":"dialog","value":true}]},)"
      R"({"type":"dialog","open":{"state":"dialog"},"title":"이름 바꾸기","close_label":"바꾸기","cancel_label":"취소",)"
      R"("on_confirm":[{"set_state":"dialog","value":false}],"on_close":[{"set_state":"dialog","value":false}],)"
      R"("child":{"type":"input","value":{"state":"name"},"on_change":{"set_state":"name"},"label":"이름",)"
      R"("focus":{"state":"dialog"},"on_submit":[{"set_state":"dialog","value":false}]}}]}})");
  ASSERT_FALSE(open_window("hello").empty());
  std::optional<json::Value> hello;
  ASSERT_TRUE(test_support::eventually([&] { return (hello = window_of("hello")).has_value(); }, 30s, 100ms));
  const double x0 = number_at(*hello, "rect", "x"), y0 = number_at(*hello, "rect", "y");
  // the window is drawn where the core put it: its title bar is not the wallpaper's few colours
  EXPECT_TRUE(test_support::eventually(
      [&] { return colours_in(static_cast<int>(x0), kBar + static_cast<int>(y0), 300, 40) >= 4; }, 30s, 100ms));
  focus_shell();
  auto state_of = [&](std::string_view key) {
    auto w = window_of("hello");
    const json::Value* st = w ? w->find("state") : nullptr;
    const json::Value* v = st ? st->find(key) : nullptr;
    return v ? json::to_string(*v) : std::string();
  };

  // the dialog: the button under the title bar opens it, the keys go into its field, Enter closes it
  click(static_cast<int>(x0) + 50, kBar + static_cast<int>(y0) + 40 + 28);
  ASSERT_TRUE(test_support::eventually([&] { return state_of("dialog") == "true"; }, 20s, 100ms));
  usleep(1000000);  // the page draws the dialog and its field takes the focus
  for (KeySym k : {XK_m, XK_e, XK_m, XK_o}) key({}, k);
  key({}, XK_Return);
  EXPECT_TRUE(test_support::eventually([&] { return state_of("dialog") == "false"; }, 20s, 100ms));
  EXPECT_EQ(state_of("name"), "\"memo\"");

  // the window frame: its title bar drags the window
  drag(static_cast<int>(x0) + 400, kBar + static_cast<int>(y0) + 20, static_cast<int>(x0) + 520,
       kBar + static_cast<int>(y0) + 80);
  EXPECT_TRUE(test_support::eventually(
      [&] {
        auto w = window_of("hello");
        return w && std::abs(number_at(*w, "rect", "x") - (x0 + 120)) <= 2 &&
               std::abs(number_at(*w, "rect", "y") - (y0 + 60)) <= 2;
      },
      20s, 100ms))
      << "the dragged window's place: " << (window_of("hello") ? json::to_string(*window_of("hello")) : "none");

  // its bottom right corner (a handle just outside the frame) resizes it
  const double w0 = number_at(*hello, "rect", "width"), h0 = number_at(*hello, "rect", "height");
  const int right = static_cast<int>(x0 + 120 + w0), bottom = kBar + static_cast<int>(y0 + 60 + h0);
  drag(right + 6, bottom + 6, right + 106, bottom + 56);
  EXPECT_TRUE(test_support::eventually(
      [&] {
        auto w = window_of("hello");
        return w && std::abs(number_at(*w, "rect", "width") - (w0 + 100)) <= 2 &&
               std::abs(number_at(*w, "rect", "height") - (h0 + 50)) <= 2;
      },
      20s, 100ms))
      << "the resized window: " << (window_of("hello") ? json::to_string(*window_of("hello")) : "none");

  // the shell's shortcut minimises it; its taskbar button (after the launcher's) brings it back
  key({XK_Control_L, XK_Alt_L}, XK_Down);
  EXPECT_TRUE(test_support::eventually(
      [&] {
        auto w = window_of("hello");
        return w && flag(*w, "minimized");
      },
      20s, 100ms));
  click(120, 868);
  EXPECT_TRUE(test_support::eventually(
      [&] {
        auto w = window_of("hello");
        return w && !flag(*w, "minimized");
      },
      20s, 100ms));

  // the launcher opens from the taskbar with its first app focused; Enter opens it
  click(68, 868);
  usleep(500000);
  key({}, XK_Return);
  EXPECT_TRUE(test_support::eventually([&] { return window_of("calculator").has_value(); }, 20s, 100ms))
      << "no calculator window after Enter in the launcher";

  // the shell bar: "+" adds a desktop and shows it; the shortcut goes back to the first
  const std::string first = desktop_id();
  click(363, 24);
  EXPECT_TRUE(test_support::eventually([&] { return !desktop_id().empty() && desktop_id() != first; }, 20s, 100ms));
  focus_shell();
  key({XK_Control_L, XK_Alt_L}, XK_Left);
  EXPECT_TRUE(test_support::eventually([&] { return desktop_id() == first; }, 20s, 100ms));

  // the settings: the gear opens them, the keyboard alone chooses the dark theme, and the page turns dark
  const double light = brightness(0, 0, 1440, kBar);
  click(1414, 24);
  usleep(500000);
  for (int i = 0; i < 4; ++i) key({}, XK_Tab);  // the server address, then 시스템, 라이트, 다크
  key({}, XK_Return);
  EXPECT_TRUE(test_support::eventually(
      [&] {
        auto s = snapshot();
        return s && text_at(&*s, {"theme"}) == "dark";
      },
      20s, 100ms));
  EXPECT_TRUE(test_support::eventually([&] { return brightness(0, 0, 1440, kBar) < light - 60; }, 20s, 100ms))
      << "the shell bar's brightness stays " << brightness(0, 0, 1440, kBar) << " (light: " << light << ")";
  shell_.stop(SIGTERM);
}

TEST_F(NativeDesktop, FilesMadeElsewhereAppearWhenThePersonComesBackToTheWindow) {
  import_app(
      R"({"id":"tree","name":"폴더 정리","requires":{"blocks":26,"modules":{"files":1}},)"
      R"("permissions":[{"module":"files","id":"docs","access":"readwrite","label":"문서 폴더","scope":"folder"}],)"
      R"("ui":{"type":"folder","root":{"permission":"docs"}}})");
  const std::string id = open_window("tree");
  ASSERT_FALSE(id.empty());
  auto picked = core(R"({"op":"files.pick_folder","window_id":)" + json_text(id) + R"(,"permission":"docs"})");
  ASSERT_TRUE(picked && text_at(&*picked, {"op"}) == "files.pick_folder") << (picked ? json::to_string(*picked) : "");
  auto shared = core(R"({"op":"share.set","window_id":)" + json_text(id) + R"(,"on":true})");
  ASSERT_TRUE(shared && text_at(&*shared, {"op"}) == "share.set");
  const std::string read = R"({"window_id":)" + json_text(id) + "}";
  auto lists = [&](const std::string& name) { return mcp_text("read_window", read).find(name) != std::string::npos; };
  ASSERT_TRUE(test_support::eventually([&] { return lists("a.md"); }, 60s, 200ms)) << mcp_text("read_window", read);
  focus_shell();

  // another program takes the focus; a file is made meanwhile; the person comes back
  Window other = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 400, 300, 0, 0, 0xffffff);
  XMapRaised(x_, other);
  XSync(x_, False);
  usleep(200000);
  XSetInputFocus(x_, other, RevertToParent, CurrentTime);
  XSync(x_, False);
  usleep(300000);
  std::ofstream(folder_.path / "c.md") << "c\n";
  usleep(300000);
  focus_shell();
  EXPECT_TRUE(test_support::eventually([&] { return lists("c.md"); }, 20s, 200ms))
      << "after coming back from another program: " << mcp_text("read_window", read);

  // another desktop: the window manager takes the window off the screen, and puts it back with the focus
  XUnmapWindow(x_, window_);
  XSync(x_, False);
  usleep(500000);
  std::ofstream(folder_.path / "d.md") << "d\n";
  usleep(300000);
  focus_shell();
  EXPECT_TRUE(test_support::eventually([&] { return lists("d.md"); }, 20s, 200ms))
      << "after coming back from another desktop: " << mcp_text("read_window", read);
  XDestroyWindow(x_, other);
  shell_.stop(SIGTERM);
}

}  // namespace
}  // namespace qv::shell
