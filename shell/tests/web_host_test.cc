// Hosted web views in the window under a virtual X display, driven through the core's requests as the
// page sends them, against a small web site on loopback: attach, placement and pictures, navigation and
// history followed into the window's bound address, the address rule, the held still picture, and what
// a hosted page never gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/http/router.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_dir.h"
#include "shell/tests/shell_process.h"
#include "shell/tests/virtual_display.h"

// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qv::shell {
namespace {

using http::testing::fetch;

// The site: two pages and a third that tries to leave for another address; every page tells the
// site what the shell's interface looks like from inside it.
class Site {
 public:
  Site() {
    http::Router router;
    auto page = [](std::string title, std::string body) {
      return [title, body](http::Request&) -> http::Task<http::Response> {
        std::string html = "<!doctype html><html><head><title>" + title +
                           "</title></head><body style='background:#c03'><h1>" + title + "</h1>" + body +
                           "<script>fetch('/report?page=" + title +
                           "&shell=' + (typeof window.__qvShell) + '&bridge=' + "
                           "(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvShell "
                           "? 'yes' : 'no'))</script></body></html>";
        http::Response r = http::Response::text(200, html);
        r.headers.set("content-type", "text/html; charset=utf-8");
        co_return r;
      };
    };
    router.route("/one", "GET", page("One", "<a href='/two'>two</a>"));
    router.route("/two", "GET", page("Two", ""));
    router.route("/jump", "GET", [this](http::Request&) -> http::Task<http::Response> {
      http::Response r = http::Response::text(
          200, "<!doctype html><title>Jump</title><script>setTimeout(() => location.href = '" + leave_to +
                   "', 50)</script>");
      r.headers.set("content-type", "text/html; charset=utf-8");
      co_return r;
    });
    // A page that leaves for a document of its own making (a data address) at the top; that document
    // tells the site when it was shown.
    router.route("/to-data", "GET", [this](http::Request&) -> http::Task<http::Response> {
      const std::string made = "data:text/html,<title>Made</title><script>fetch('" + server->url() +
                               "/report?page=Made', {mode: 'no-cors'})<\\/script>";
      http::Response r = http::Response::text(
          200, "<!doctype html><title>ToData</title><script>fetch('/report?page=ToData').then(() => "
               "location.href = \"" + made + "\")</script>");
      r.headers.set("content-type", "text/html; charset=utf-8");
      co_return r;
    });
    // A page that is one big link opening a new window: to the shell's own page or to the site's second.
    // It tells the site that it is there and, for the refused address, that the link was clicked. A click
    // that opens the second page is told by that page's own report: the page that is left cancels its
    // requests still under way, so a report sent on the click may never arrive.
    // With "by=script" the page opens the window itself (window.open) instead of through the link.
    router.route("/popup", "GET", [this](http::Request& req) -> http::Task<http::Response> {
      const bool two = req.query.find("to=two") != std::string::npos;
      const bool script = req.query.find("by=script") != std::string::npos;
      const std::string to = two ? std::string("/two") : leave_to;
      const std::string which = std::string(two ? "two" : "refused") + (script ? "-script" : "");
      std::string on_click = two ? "" : "fetch('/report?clicked=" + which + "');";
      if (script) on_click += "window.open('" + to + "', 'other', 'width=300,height=200'); return false;";
      if (!on_click.empty()) on_click = " onclick=\"" + on_click + "\"";
      http::Response r = http::Response::text(
          200, "<!doctype html><title>Popup</title><body style='margin:0'><a href='" + to + "' target='_blank'" +
                   on_click + " style='display:block;height:300px;background:#3c0'>new window</a>"
                   "<script>fetch('/report?page=Popup&to=" + which + "')</script></body>");
      r.headers.set("content-type", "text/html; charset=utf-8");
      co_return r;
    });
    // A field that tells the site every key that reaches it.
    router.route("/field", "GET", [](http::Request&) -> http::Task<http::Response> {
      http::Response r = http::Response::text(
          200,
          "<!doctype html><title>Field</title><body style='margin:0'><input id=f style='width:100%;height:200px'>"
          "<script>const f = document.getElementById('f');"
          "f.addEventListener('focus', () => fetch('/report?focus=1'));"
          "f.addEventListener('keydown', (e) => fetch('/report?key=' + e.key + '&ctrl=' + e.ctrlKey));"
          "fetch('/report?page=Field')</script></body>");
      r.headers.set("content-type", "text/html; charset=utf-8");
      co_return r;
    });
    router.route("/report", "GET", [this](http::Request& req) -> http::Task<http::Response> {
      {
        std::lock_guard lock(mu);
        reports.push_back(req.query);
      }
      co_return http::Response::empty(204);
    });
    server = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(router))));
  }
  std::string url(const std::string& path) const { return server->url() + path; }
  bool wait_report(const std::string& part, int seconds = 30) {
    return test_support::eventually(
        [&] {
          std::lock_guard lock(mu);
          for (const auto& r : reports)
            if (r.find(part) != std::string::npos) return true;
          return false;
        },
        std::chrono::seconds(seconds), std::chrono::milliseconds(100));
  }
  std::vector<std::string> all_reports() {
    std::lock_guard lock(mu);
    return reports;
  }
  std::string leave_to;
  http::Runtime runtime{2};
  std::unique_ptr<http::Server> server;
  std::mutex mu;
  std::vector<std::string> reports;
};

class HostedViews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // Servers started at the same moment by other tests may race for a display number; the loser is
    // started again.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      display_ = std::make_unique<VirtualDisplay>();
      if (!display_->start()) continue;
      for (int i = 0; i < 40 && !started; ++i) {
        if (Display* x = XOpenDisplay(display_->name.c_str())) {
          XCloseDisplay(x);
          started = true;
        } else {
          usleep(50000);
        }
      }
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(shell_.start({QV_SHELL_WINDOW_BIN, "--data-dir", dir_.path.string()},
                             {"DISPLAY=" + display_->name, "ASAN_OPTIONS=detect_leaks=0"}))
        << shell_.line;
    ASSERT_EQ(shell_.mode, "window");
    site_.leave_to = shell_.origin + "/";
    auto imported = core(R"({"op":"app.import","definition_json":)" +
                         json::to_string(json::Value(
                             R"({"id":"site","name":"사이트","requires":{"blocks":26,"modules":{"web":1}},)"
                             R"("state":{"url":""},"ui":{"type":"web_view","url":{"state":"url"},"address_bar":true}})")) +
                         "}");
    ASSERT_EQ(imported.first, 200) << imported.second;
    auto state = core(R"({"op":"state.get"})");
    auto snap = json::parse(state.second);
    ASSERT_TRUE(snap);
    const std::string desktop(snap->at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
    auto opened = core(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"site"})");
    ASSERT_EQ(opened.first, 200) << opened.second;
    window_ = std::string(json::parse(opened.second)->at("window").at("id").as_string());
  }
  void TearDown() override {
    if (shell_.pid > 0) shell_.stop(SIGTERM);
  }
  std::pair<long, std::string> core(const std::string& body) {
    auto r = fetch("POST", shell_.base + "/core", {"content-type: application/json"}, body);
    return {r.status, r.body};
  }
  std::pair<long, std::string> web(const std::string& op, const std::string& members = "") {
    return core(R"({"op":")" + op + R"(","window_id":")" + window_ + "\"" + members + "}");
  }
  std::string error_id(const std::pair<long, std::string>& r) {
    auto v = json::parse(r.second);
    if (r.first == 200 || !v || !v->is_object() || !v->find("id")) return "ok";
    return std::string(v->at("id").as_string());
  }
  // The window's bound address as the core keeps it.
  std::string bound_url() {
    auto v = json::parse(core(R"({"op":"state.get"})").second);
    if (!v) return "";
    for (const auto& w : v->at("snapshot").at("shared").at("windows").items())
      if (w.at("id").as_string() == window_)
        if (const json::Value* st = w.find("state"))
          if (const json::Value* u = st->find("url"); u && u->is_string()) return std::string(u->as_string());
    return "";
  }
  bool wait_bound(const std::string& url, int seconds = 30) {
    return test_support::eventually([&] { return bound_url() == url; }, std::chrono::seconds(seconds),
                                    std::chrono::milliseconds(100));
  }
  // The size of the view's picture: the size the window has laid the view out at (0 by 0 without one).
  std::pair<std::uint32_t, std::uint32_t> shown_size() {
    auto shot = json::parse(web("web.capture").second);
    if (!shot) return {0, 0};
    const json::Value* img = shot->find("image");
    if (!img || !img->is_string()) return {0, 0};
    return png_size(std::string(img->as_string()));
  }
  // The PNG's size from its header, or 0 by 0 for no PNG.
  static std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& data_url) {
    const std::string prefix = "data:image/png;base64,";
    if (!data_url.starts_with(prefix)) return {0, 0};
    // The first 24 bytes (32 characters) hold the signature and the header's width and height.
    const std::string head = data_url.substr(prefix.size(), 32);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (std::size_t i = 0; i + 4 <= head.size(); i += 4) {
      std::uint32_t n = 0;
      for (std::size_t k = 0; k < 4; ++k) n = (n << 6) | static_cast<std::uint32_t>(alphabet.find(head[i + k]) & 63);
      bytes += static_cast<char>(n >> 16);
      bytes += static_cast<char>(n >> 8);
      bytes += static_cast<char>(n);
    }
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
    auto be = [&](std::size_t at) {
      return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
             (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    return {be(16), be(20)};
  }

  test_support::TempDir dir_;
  std::unique_ptr<VirtualDisplay> display_;
  testing::ShellProcess shell_;
  Site site_;
  std::string window_;
};

TEST_F(HostedViews, AttachPlaceCaptureNavigateAndGoBack) {
  // The state says this shell shows web views.
  auto features = json::parse(core(R"({"op":"state.get"})").second);
  ASSERT_TRUE(features);
  EXPECT_TRUE(features->at("snapshot").at("host_features").at("web_view").as_bool());

  auto attached = web("web.attach", R"(,"url":")" + site_.url("/one") + "\"");
  ASSERT_EQ(attached.first, 200) << attached.second;
  auto page = json::parse(attached.second);
  EXPECT_EQ(page->at("page").at("url").as_string(), site_.url("/one"));
  // The first page reports reach the bound address; the page sees nothing of the shell.
  ASSERT_TRUE(site_.wait_report("page=One"));
  ASSERT_TRUE(wait_bound(site_.url("/one"))) << bound_url();
  EXPECT_TRUE(site_.wait_report("page=One&shell=undefined&bridge=no"));

  // Attaching again gives the same view's state and loads nothing.
  auto again = web("web.attach", R"(,"url":")" + site_.url("/two") + "\"");
  ASSERT_EQ(again.first, 200) << again.second;
  EXPECT_EQ(json::parse(again.second)->at("page").at("url").as_string(), site_.url("/one"));

  ASSERT_EQ(error_id(web("web.place", R"(,"bounds":{"x":20,"y":30,"width":400,"height":300})")), "ok");
  // The picture is of the view at its new size once the window has laid it out.
  const std::pair<std::uint32_t, std::uint32_t> placed{400, 300};
  EXPECT_TRUE(test_support::eventually([&] { return shown_size() == placed; }, std::chrono::seconds(30),
                                       std::chrono::milliseconds(100)))
      << shown_size().first << "x" << shown_size().second;

  ASSERT_EQ(error_id(web("web.navigate", R"(,"url":")" + site_.url("/two") + "\"")), "ok");
  ASSERT_TRUE(wait_bound(site_.url("/two")));
  // A step the history does not have yet (the new page is not committed) does nothing, so the step
  // is asked again until the address follows. There is nothing before the first page nor after the
  // second, so a repeated step cannot overshoot.
  auto step = [&](const char* action, const std::string& to) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(error_id(web("web.history", std::string(",\"action\":\"") + action + "\"")), "ok");
      if (wait_bound(to, 1)) return true;
    }
    return false;
  };
  ASSERT_TRUE(step("back", site_.url("/one")));
  ASSERT_TRUE(step("forward", site_.url("/two")));
  ASSERT_EQ(error_id(web("web.history", R"(,"action":"reload")")), "ok");
  ASSERT_EQ(error_id(web("web.history", R"(,"action":"stop")")), "ok");

  ASSERT_EQ(error_id(web("web.place", R"(,"bounds":null)")), "ok");
  ASSERT_EQ(error_id(web("web.detach")), "ok");
  EXPECT_EQ(error_id(web("web.place", R"(,"bounds":null)")), "WEB_HOST_VIEW_NOT_FOUND");
  EXPECT_EQ(error_id(web("web.capture")), "WEB_HOST_VIEW_NOT_FOUND");
}

TEST_F(HostedViews, TheShellsOwnPageIsNeverHosted) {
  // Not on attach, not on navigate, and not when a hosted page tries to go there itself.
  EXPECT_EQ(error_id(web("web.attach", R"(,"url":")" + shell_.origin + "/\"")), "WEB_HOST_URL_BLOCKED");
  const std::string by_name = "http://localhost:" + std::to_string(shell_.port) + "/";
  EXPECT_EQ(error_id(web("web.attach", R"(,"url":")" + by_name + "\"")), "WEB_HOST_URL_BLOCKED");
  ASSERT_EQ(error_id(web("web.attach", R"(,"url":")" + site_.url("/jump") + "\"")), "ok");
  EXPECT_EQ(error_id(web("web.navigate", R"(,"url":")" + shell_.base + "/interface.js\"")), "WEB_HOST_URL_BLOCKED");
  ASSERT_TRUE(wait_bound(site_.url("/jump")));
  usleep(1000000);
  EXPECT_EQ(bound_url(), site_.url("/jump"));
  // Nor does a hosted page leave the web for a document of its own making.
  ASSERT_EQ(error_id(web("web.navigate", R"(,"url":")" + site_.url("/to-data") + "\"")), "ok");
  ASSERT_TRUE(site_.wait_report("page=ToData"));
  EXPECT_FALSE(site_.wait_report("page=Made", 3));
  EXPECT_EQ(bound_url(), site_.url("/to-data"));
  // Another port of the same loopback address is an outside page like any other.
  ASSERT_EQ(error_id(web("web.navigate", R"(,"url":")" + site_.url("/one") + "\"")), "ok");
  ASSERT_TRUE(wait_bound(site_.url("/one")));
}

// The workspace names the test page makes of what reaches it ("k:ArrowLeft:0:1" for a shortcut).
int page_names_with(const std::string& base, const std::string& prefix) {
  auto v = json::parse(fetch("POST", base + "/core", {"content-type: application/json"}, R"({"op":"state.get"})").body);
  int n = 0;
  if (!v) return 0;
  for (const auto& w : v->at("snapshot").at("shared").at("workspaces").items())
    if (const json::Value* name = w.find("name"); name && name->is_string() && name->as_string().starts_with(prefix)) ++n;
  return n;
}

TEST_F(HostedViews, ShortcutsReachTheShellWhileAHostedPageHasTheFocus) {
  // The shell's page hears shortcuts once its script has run, which it tells by its first record.
  ASSERT_TRUE(test_support::eventually([&] { return page_names_with(shell_.base, "loaded:") == 1; },
                                       std::chrono::seconds(30), std::chrono::milliseconds(100)))
      << "the shell's page did not load";
  ASSERT_EQ(error_id(web("web.attach", R"(,"url":")" + site_.url("/field") + "\"")), "ok");
  ASSERT_TRUE(site_.wait_report("page=Field"));
  ASSERT_EQ(error_id(web("web.place", R"(,"bounds":{"x":0,"y":0,"width":600,"height":300})")), "ok");
  Display* x = XOpenDisplay(display_->name.c_str());
  ASSERT_NE(x, nullptr);
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  auto press = [&](std::initializer_list<KeySym> mods, KeySym k, int presses = 1) {
    for (KeySym m : mods) XTestFakeKeyEvent(x, XKeysymToKeycode(x, m), True, CurrentTime);
    for (int i = 0; i < presses; ++i) XTestFakeKeyEvent(x, XKeysymToKeycode(x, k), True, 30);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, k), False, 30);
    for (KeySym m : mods) XTestFakeKeyEvent(x, XKeysymToKeycode(x, m), False, CurrentTime);
    XSync(x, False);
    usleep(150000);
  };
  // A click into the hosted field (the window sits at the screen's corner: no window manager) gives
  // it the focus; a plain key then reaches the hosted page.
  bool focused = false;
  for (int i = 0; i < 30 && !focused; ++i) {
    XTestFakeMotionEvent(x, -1, 100, 100, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, 30);
    XSync(x, False);
    press({}, XK_a);
    focused = site_.wait_report("key=a&ctrl=false", 1);
  }
  ASSERT_TRUE(focused) << "the hosted field never had the focus";
  press({XK_Control_L, XK_Alt_L}, XK_Left);
  press({XK_Control_L, XK_Alt_L}, XK_Right, 4);  // held: one event
  press({XK_Control_L}, XK_Next);
  press({XK_Control_L}, XK_b);  // not the shell's: the hosted page has it
  ASSERT_TRUE(site_.wait_report("key=b&ctrl=true", 10));
  // The page records each shortcut by a request of its own: the records may land in any order.
  EXPECT_TRUE(test_support::eventually([&] { return page_names_with(shell_.base, "k:") >= 3; }, std::chrono::seconds(30),
                                       std::chrono::milliseconds(100)));
  EXPECT_EQ(page_names_with(shell_.base, "k:ArrowLeft:0:1"), 1);
  EXPECT_EQ(page_names_with(shell_.base, "k:ArrowRight:0:1"), 1);
  EXPECT_EQ(page_names_with(shell_.base, "k:PageDown:0:0"), 1);
  EXPECT_EQ(page_names_with(shell_.base, "k:"), 3);
  // The shell took its keys away from the hosted page.
  for (const auto& r : site_.all_reports()) {
    EXPECT_EQ(r.find("key=ArrowLeft"), std::string::npos) << r;
    EXPECT_EQ(r.find("key=ArrowRight"), std::string::npos) << r;
    EXPECT_EQ(r.find("key=PageDown"), std::string::npos) << r;
  }
  XCloseDisplay(x);
}

TEST_F(HostedViews, NewWindowsOpenInTheSameViewOrNotAtAll) {
  Display* x = XOpenDisplay(display_->name.c_str());
  ASSERT_NE(x, nullptr);
  auto click = [&] {
    XTestFakeMotionEvent(x, -1, 100, 100, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, 30);
    XSync(x, False);
  };
  ASSERT_EQ(error_id(web("web.attach", R"(,"url":")" + site_.url("/popup") + "\"")), "ok");
  ASSERT_TRUE(site_.wait_report("page=Popup&to=refused"));
  ASSERT_EQ(error_id(web("web.place", R"(,"bounds":{"x":0,"y":0,"width":600,"height":300})")), "ok");
  ASSERT_TRUE(wait_bound(site_.url("/popup")));
  // The click lands on the link once the window has laid the view out where it was placed.
  const std::pair<std::uint32_t, std::uint32_t> placed{600, 300};
  ASSERT_TRUE(test_support::eventually([&] { return shown_size() == placed; }, std::chrono::seconds(30),
                                       std::chrono::milliseconds(100)));
  // A new window to a refused address: nothing opens and the view stays where it was.
  click();
  ASSERT_TRUE(site_.wait_report("clicked=refused"));
  EXPECT_EQ(bound_url(), site_.url("/popup"));
  // A new window to an allowed address: it opens in this view instead.
  ASSERT_EQ(error_id(web("web.navigate", R"(,"url":")" + site_.url("/popup?to=two") + "\"")), "ok");
  ASSERT_TRUE(site_.wait_report("page=Popup&to=two"));
  ASSERT_TRUE(wait_bound(site_.url("/popup?to=two"))) << bound_url();
  click();
  ASSERT_TRUE(site_.wait_report("page=Two"));
  EXPECT_TRUE(wait_bound(site_.url("/two"))) << bound_url();
  // The same through a script's own window.open: refused, then opened in this view.
  ASSERT_EQ(error_id(web("web.navigate", R"(,"url":")" + site_.url("/popup?by=script") + "\"")), "ok");
  ASSERT_TRUE(site_.wait_report("page=Popup&to=refused-script"));
  ASSERT_TRUE(wait_bound(site_.url("/popup?by=script"))) << bound_url();
  click();
  ASSERT_TRUE(site_.wait_report("clicked=refused-script"));
  EXPECT_EQ(bound_url(), site_.url("/popup?by=script"));
  auto twos_seen = [&] {
    const auto reports = site_.all_reports();
    return std::count_if(reports.begin(), reports.end(), [](const std::string& r) { return r.starts_with("page=Two"); });
  };
  const auto twos = twos_seen();
  ASSERT_EQ(error_id(web("web.navigate", R"(,"url":")" + site_.url("/popup?to=two&by=script") + "\"")), "ok");
  ASSERT_TRUE(site_.wait_report("page=Popup&to=two-script"));
  ASSERT_TRUE(wait_bound(site_.url("/popup?to=two&by=script"))) << bound_url();
  click();
  ASSERT_TRUE(test_support::eventually([&] { return twos_seen() > twos; }, std::chrono::seconds(30),
                                       std::chrono::milliseconds(100)))
      << "the page the script opened never reached the site";
  EXPECT_TRUE(wait_bound(site_.url("/two"))) << bound_url();
  XCloseDisplay(x);
}

TEST_F(HostedViews, TheWindowIsHeldStillAndReleased) {
  for (int i = 0; i < 2; ++i) {
    auto frozen = json::parse(core(R"({"op":"share.freeze"})").second);
    ASSERT_TRUE(frozen);
    EXPECT_TRUE(frozen->at("frozen").as_bool());
  }
  EXPECT_EQ(error_id(core(R"({"op":"share.unfreeze"})")), "ok");
  // Releasing what is not held is no fault either.
  EXPECT_EQ(error_id(core(R"({"op":"share.unfreeze"})")), "ok");
}

}  // namespace
}  // namespace qv::shell
