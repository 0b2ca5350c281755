// The main window under a virtual X display: its size, a picture that is not blank, the shell's shortcuts
// once per press (also after the focus left mid-press), and the close hand-shake with the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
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

Window find_window(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string n = name;
    XFree(name);
    XWindowAttributes a;
    if (n == title && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
  if (children) XFree(children);
  return found;
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // Servers started at the same moment by other tests may race for a display number; the loser is
    // started again.
    for (int attempt = 0; attempt < 5 && !x_; ++attempt) {
      display_ = std::make_unique<VirtualDisplay>();
      if (!display_->start()) continue;
      for (int i = 0; i < 40 && !x_; ++i) {
        x_ = XOpenDisplay(display_->name.c_str());
        if (!x_) usleep(50000);
      }
    }
    ASSERT_NE(x_, nullptr);
    // A window that is already gone when an event is sent to it is the test's failure to report, not a
    // reason for Xlib to end the test program.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    ASSERT_TRUE(shell_.start({QV_SHELL_WINDOW_BIN, "--data-dir", dir_.path.string()},
                             {"DISPLAY=" + display_->name, "ASAN_OPTIONS=detect_leaks=0"}))
        << shell_.line;
    ASSERT_EQ(shell_.mode, "window");
    ASSERT_TRUE(wait_for_name_prefix("loaded:")) << "the page did not load";
    for (int i = 0; i < 200 && !window_; ++i) {
      window_ = find_window(x_, DefaultRootWindow(x_), "quorvellanta");
      if (!window_) usleep(50000);
    }
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    if (shell_.pid > 0) shell_.stop(SIGTERM);
  }

  // The names of the workspaces, each with how often it occurs.
  std::map<std::string, int> names() {
    std::map<std::string, int> out;
    auto r = fetch("POST", shell_.base + "/core", {"content-type: application/json"}, "{\"op\":\"state.get\"}");
    auto v = json::parse(r.body);
    if (!v || !v->is_object()) return out;
    const json::Value* snap = v->find("snapshot");
    const json::Value* shared = snap ? snap->find("shared") : nullptr;
    const json::Value* ws = shared ? shared->find("workspaces") : nullptr;
    if (!ws || !ws->is_array()) return out;
    for (const auto& w : ws->items())
      if (const json::Value* n = w.find("name"); n && n->is_string()) ++out[std::string(n->as_string())];
    return out;
  }
  bool wait_for_name_prefix(const std::string& prefix, int seconds = 60) {
    for (int i = 0; i < seconds * 10; ++i) {
      for (const auto& [n, c] : names())
        if (n.starts_with(prefix)) {
          last_match_ = n;
          return true;
        }
      usleep(100000);
    }
    return false;
  }

  void key(std::initializer_list<KeySym> mods, KeySym k, int presses = 1) {
    XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
    for (KeySym m : mods) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, m), True, CurrentTime);
    // Presses of a held key without releases are what auto-repeat looks like.
    for (int i = 0; i < presses; ++i) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, k), True, 30);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, k), False, 30);
    for (KeySym m : mods) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, m), False, CurrentTime);
    XSync(x_, False);
    usleep(150000);
  }

  void ask_to_close() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window_, False, NoEventMask, &e);
    XFlush(x_);
  }

  bool alive() { return shell_.pid > 0 && waitpid(shell_.pid, nullptr, WNOHANG) == 0; }

  std::unique_ptr<VirtualDisplay> display_;
  test_support::TempDir dir_{"qv-shell-window"};
  testing::ShellProcess shell_;
  Display* x_ = nullptr;
  Window window_ = 0;
  std::string last_match_;
};

TEST_F(MainWindow, OpensAtItsSizeShowsThePageAndRefusesOtherCommands) {
  EXPECT_EQ(last_match_, "loaded:refused:refused");
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x_, window_, &a));
  EXPECT_EQ(a.width, 1440);
  EXPECT_EQ(a.height, 900);
  // The page's colours, not an empty frame: its background covers most of the window, and there is more
  // than one colour (the text). The first frames may still be blank while the page paints.
  std::map<unsigned long, int> colours;
  unsigned long bg = 0;
  for (int tries = 0; tries < 100; ++tries) {
    XImage* img = XGetImage(x_, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    colours.clear();
    for (int y = 0; y < a.height; y += 7)
      for (int x = 0; x < a.width; x += 7) ++colours[XGetPixel(img, x, y)];
    XDestroyImage(img);
    bg = std::max_element(colours.begin(), colours.end(), [](auto& l, auto& r) { return l.second < r.second; })->first;
    if (colours.size() >= 2 && (bg & 0xffffff) == 0x23405f) break;
    usleep(100000);
  }
  EXPECT_GE(colours.size(), 2u);
  EXPECT_EQ(bg & 0xffffff, 0x23405fu);
  shell_.stop(SIGTERM);
}

TEST_F(MainWindow, ShortcutsReachThePageOncePerPress) {
  key({XK_Control_L, XK_Alt_L}, XK_Left);
  key({XK_Control_L, XK_Alt_L}, XK_Right, 4);  // held: one event
  key({XK_Control_L, XK_Alt_L, XK_Shift_L}, XK_Left);  // not a shortcut
  key({XK_Control_L, XK_Alt_L, XK_Shift_L}, XK_Tab);
  key({XK_Control_L}, XK_Tab);  // not a shortcut
  key({XK_Control_L}, XK_Next);
  key({XK_Control_L, XK_Alt_L}, XK_Up);
  // The page records each shortcut by a request of its own: the records may land in any order.
  auto shortcuts_of = [](const std::map<std::string, int>& names) {
    int shortcuts = 0;
    for (const auto& [name, count] : names)
      if (name.starts_with("k:")) shortcuts += count;
    return shortcuts;
  };
  EXPECT_TRUE(test_support::eventually([&] { return shortcuts_of(names()) >= 5; }, std::chrono::seconds(60),
                                       std::chrono::milliseconds(100)));
  usleep(300000);  // time for a press counted twice to show
  auto n = names();
  EXPECT_EQ(n["k:ArrowLeft:0:1"], 1);
  EXPECT_EQ(n["k:ArrowRight:0:1"], 1);
  EXPECT_EQ(n["k:Tab:1:1"], 1);
  EXPECT_EQ(n["k:PageDown:0:0"], 1);
  EXPECT_EQ(n["k:ArrowUp:0:1"], 1);
  EXPECT_EQ(shortcuts_of(n), 5);
  shell_.stop(SIGTERM);
}

TEST_F(MainWindow, AShortcutLetGoElsewhereCountsAgainOnTheNextPress) {
  // Another window of the display takes the focus while the shortcut's key is still down, and the key is
  // let go there: the shell never sees that release.
  Window other = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(x_, other);
  XSync(x_, False);
  usleep(200000);
  XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
  XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Control_L), True, CurrentTime);
  XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Alt_L), True, CurrentTime);
  XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Left), True, 30);
  XSync(x_, False);
  usleep(300000);
  XSetInputFocus(x_, other, RevertToParent, CurrentTime);
  XSync(x_, False);
  usleep(300000);
  XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Left), False, 30);
  XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Alt_L), False, CurrentTime);
  XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Control_L), False, CurrentTime);
  XSync(x_, False);
  usleep(300000);
  key({XK_Control_L, XK_Alt_L}, XK_Left);  // the focus is back: a new press, not a repeat
  EXPECT_TRUE(test_support::eventually([&] { return names()["k:ArrowLeft:0:1"] >= 2; }, std::chrono::seconds(60),
                                       std::chrono::milliseconds(100)));
  XDestroyWindow(x_, other);
  shell_.stop(SIGTERM);
}

TEST_F(MainWindow, OnlyThePageItselfReadsTheClipboard) {
  // A click in the page's own area, then one in its sandboxed frame, each asking to read the clipboard.
  auto click = [&](int x, int y) {
    XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
    XWarpPointer(x_, 0, window_, 0, 0, 0, 0, x, y);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, 30);
    XSync(x_, False);
  };
  click(150, 700);
  ASSERT_TRUE(wait_for_name_prefix("clip:page:")) << "the page's read had no outcome";
  EXPECT_EQ(last_match_, "clip:page:ok");
  click(1150, 700);
  ASSERT_TRUE(wait_for_name_prefix("clip:frame:")) << "the frame's read had no outcome";
  EXPECT_EQ(last_match_, "clip:frame:NotAllowedError");
  // The page's own reads are allowed again once the user acts in the page.
  click(150, 750);
  EXPECT_TRUE(test_support::eventually([&] { return names()["clip:page:ok"] >= 2; }, std::chrono::seconds(30),
                                       std::chrono::milliseconds(100)));
  shell_.stop(SIGTERM);
}

TEST_F(MainWindow, CloseHandShakeKeepsTheProgramUntilThePageFinishes) {
  ask_to_close();
  ASSERT_TRUE(wait_for_name_prefix("close:1"));
  EXPECT_EQ(last_match_, "close:1:null");
  ask_to_close();
  ASSERT_TRUE(wait_for_name_prefix("close:2"));
  usleep(300000);
  EXPECT_TRUE(alive());
  ask_to_close();  // the page finishes on the third request
  EXPECT_EQ(shell_.wait(std::chrono::seconds(30)), 0);
  // The state was written: the workspaces the page made are in the state file.
  std::ifstream in(dir_.path / "state.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("close:1:null"), std::string::npos);
}

TEST_F(MainWindow, APageThatDoesNotFinishClosingKeepsTheProgramClosable) {
  ask_to_close();
  ASSERT_TRUE(wait_for_name_prefix("close:1"));
  sleep(11);  // longer than the shell waits for the page to finish
  EXPECT_TRUE(alive());
  ask_to_close();
  EXPECT_EQ(shell_.wait(std::chrono::seconds(30)), 0);
  std::ifstream in(dir_.path / "state.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("close:1:null"), std::string::npos);
  EXPECT_EQ(text.find("close:2"), std::string::npos);  // closed without asking the page again
}

TEST_F(MainWindow, AFailedFinishGivesThePageTheFullWaitAgain) {
  auto core = [&](const std::string& body) {
    return fetch("POST", shell_.base + "/core", {"content-type: application/json"}, body).body;
  };
  // A text or number at a path of objects (the first item of an array) in the answer of a request, or "".
  auto text_at = [&](const std::string& body, std::initializer_list<std::string_view> path) -> std::string {
    auto v = json::parse(core(body));
    if (!v) return "";
    const json::Value* at = &*v;
    for (auto key : path) {
      if (!at->is_object() || !(at = at->find(key))) return "";
      if (at->is_array()) {
        if (at->items().empty()) return "";
        at = &at->items()[0];
      }
    }
    if (at->is_uint()) return std::to_string(at->as_uint());
    return at->is_string() ? std::string(at->as_string()) : "";
  };
  const std::string desktop = text_at("{\"op\":\"state.get\"}", {"snapshot", "shared", "desktops", "id"});
  ASSERT_FALSE(desktop.empty());
  const std::string window = text_at("{\"op\":\"window.open\",\"desktop_id\":\"" + desktop +
                                         "\",\"app_id\":\"calculator\",\"rect\":{\"x\":40,\"y\":40,\"width\":400,\"height\":300}}",
                                     {"window", "id"});
  ASSERT_FALSE(window.empty()) << "no window opened";

  // A state file that cannot be replaced and a change left to the deferred save: the page's finish on the
  // third request fails. The three requests go out together, so all of them fall inside the wait that
  // the first one starts however slowly the page records them (its records fail and it goes on).
  const auto file = dir_.path / "state.json";
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "blocked");
  core("{\"op\":\"window.set_rect\",\"window_id\":\"" + window +
       "\",\"rect\":{\"x\":60,\"y\":60,\"width\":400,\"height\":300}}");
  for (int i = 0; i < 3; ++i) ask_to_close();
  ASSERT_TRUE(test_support::eventually(
      [&] { return text_at("{\"op\":\"state.get\"}", {"snapshot", "shared", "windows", "rect", "x"}) == "303"; },
      std::chrono::seconds(30), std::chrono::milliseconds(100)))
      << "the finish did not fail";
  sleep(11);  // longer than the shell waits after asking the page the first time
  EXPECT_TRUE(alive());
  // The page answered: the next close request goes to the page again, which now finishes.
  std::filesystem::remove_all(file);
  ask_to_close();
  EXPECT_EQ(shell_.wait(std::chrono::seconds(30)), 0);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("close:4:null"), std::string::npos) << "closed without asking the page again";
}

TEST_F(MainWindow, SigtermExitsZero) { EXPECT_EQ(shell_.stop(SIGTERM), 0); }

}  // namespace
}  // namespace qv::shell
