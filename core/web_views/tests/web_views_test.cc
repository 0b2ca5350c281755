// The "web.*" requests of web-view windows through a recording web host: the checks made before the
// host is asked, the record of attached views and its sync after commits, and the page states the
// host reports (the event, the bound window state key, the 10-second rule after a server change and
// a failed write).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/error/catalogue_gen.h"
#include "core/entry/dispatch.h"
#include "core/tests/test_apps.h"
#include "core/web_views/web_views.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::web_views {
namespace {

namespace cr = core_request;
using core::CoreState;

// Saving goes through this writer, so a test can make a commit fail or see that one was saved. A
// refused write does not advance the counter.
class Writer : public core::StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, core::ChangeMarks) override {
    if (fail) return Err(err_shell_feature_unavailable("write", "test"));
    ++writes;
    return Ok();
  }
  std::atomic<bool> fail{false};
  std::atomic<int> writes{0};
};

// Keeps every call as one line; answers as told.
class RecordingHost : public core::WebHost {
 public:
  // The call is noted before the failure switch is looked at, so a refused attach also appears
  // among the calls. On success only the address is filled in; the other page fields keep their
  // defaults, which the reply check in RequestsReachTheHost spells out.
  Result<core::WebPageState, CoreError> attach(const std::string& id, const std::string& url) override {
    note("attach " + id + " " + url);
    if (fail_attach) return Err(err_web_host_attach_failed(id, "no"));
    core::WebPageState p;
    p.url = url;
    return p;
  }
  Result<void, CoreError> place(const std::string& id, const std::optional<layout::Rect>& r) override {
    // Only x and width go into the line: bounds of x -4, y 2, width 30, height 40 become "place b
    // -4,30". A wrong y or height would therefore pass unnoticed here.
    note("place " + id + (r ? " " + std::to_string(r->x) + "," + std::to_string(r->width) : " none"));
    return Ok();
  }
  Result<void, CoreError> navigate(const std::string& id, const std::string& url) override {
    note("navigate " + id + " " + url);
    return Ok();
  }
  Result<void, CoreError> history(const std::string& id, cr::WebHistoryAction a) override {
    // The action is written as its enum number, so the expected lines depend on the order of the
    // enumerators; "reload" is 2.
    note("history " + id + " " + std::to_string(static_cast<int>(a)));
    return Ok();
  }
  Result<void, CoreError> detach(const std::string& id) override {
    note("detach " + id);
    return Ok();
  }
  Result<bool, CoreError> freeze() override { return true; }
  Result<void, CoreError> unfreeze() override { return Ok(); }
  // Answers with raw image bytes, or with none while no picture is set. Turning the bytes into a
  // data address is left to the request handler.
  Result<std::optional<std::string>, CoreError> capture_web_view(const std::string& id) override {
    note("capture " + id);
    return picture;
  }
  Result<std::optional<core::ShellCapture>, CoreError> capture_shell() override {
    return std::optional<core::ShellCapture>();
  }
  void note(std::string s) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
  // Empties the list as it returns it, so each expectation covers just the calls made since the
  // previous one. Tests also call it for that effect alone, to discard their setup.
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }
  std::mutex mu;
  std::vector<std::string> calls;
  bool fail_attach = false;
  std::optional<std::string> picture;
};

class Shell : public core::ShellHost {
 public:
  // The pointer is borrowed: the shell's own shared pointer keeps the host alive, and tests reach
  // the same object through it to set answers and read calls.
  core::WebHost* web_host() override { return host.get(); }
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

// The web view sits second inside a stack, so it is found only if the search walks nested blocks
// and goes on past the text block. Its address comes from the window state key "addr". The text
// holds bare members without outer braces, because version() adds them.
constexpr const char* kBound =
    R"("requires":{"blocks":26,"modules":{"web":1}},"state":{"addr":"https://a.example/"},"ui":{"type":"stack","direction":"column","children":[{"type":"text","value":"x"},{"type":"web_view","url":{"state":"addr"}}]})";
// Here the web view is the root block and its address is fixed, so there is no state key into
// which a page report could be written.
constexpr const char* kLiteral =
    R"("requires":{"blocks":26,"modules":{"web":1}},"ui":{"type":"web_view","url":"https://fixed.example/"})";

// A version whose definition has `members` after its id and name.
registry::AppVersion version(std::string app_id, std::uint32_t v, std::string_view members) {
  auto out = core::testing::test_app_version(app_id, v);
  // For "bound" the pieces join into {"id":"bound","name":"A", followed by the members and a
  // closing brace. The members must therefore start with a name and carry no trailing comma.
  auto d = codec::from_text<def::AppDefinition>(R"({"id":")" + app_id + R"(","name":"A",)" + std::string(members) + "}");
  EXPECT_TRUE(d) << (d ? "" : d.error().message);
  // A definition that fails to parse is reported by the expectation above but does not stop the
  // test; the version then keeps the definition test_app_version gave it.
  if (d) out.definition = std::move(*d);
  return out;
}

core::AppWindow window(std::string id, std::string app) {
  core::AppWindow w;
  w.id = std::move(id);
  w.app_id = std::move(app);
  // Every window claims version 1, also that of "old", whose app is already at version 2. That gap
  // shows which of the two versions a request goes by.
  w.app_version = 1;
  w.desktop_id = "d1";
  w.created_at = w.updated_at = "2026-01-01T00:00:00Z";
  return w;
}

// One window for each outcome of the lookup: "b" has a bound address, "f" a literal one, "p" an
// app without a web view, "o" an app whose current version is not stored, and "lost" names an app
// that does not exist.
CoreState initial() {
  CoreState s;
  s.shared.apps = {core::testing::test_app("bound", 1), core::testing::test_app("fixed", 1),
                   core::testing::test_app("plain", 1), core::testing::test_app("old", 2)};
  s.shared.app_versions = {version("bound", 1, kBound), version("fixed", 1, kLiteral),
                           core::testing::test_app_version("plain", 1), version("old", 1, kLiteral)};
  s.shared.windows = {window("b", "bound"), window("f", "fixed"), window("p", "plain"), window("o", "old"),
                      window("lost", "gone")};
  // Relies on "b" being first in the window list. The value equals the address most tests attach
  // with, so a report of that same address needs no write.
  s.shared.windows[0].state["addr"] = json::Value("https://a.example/");
  return s;
}

class WebViews : public ::testing::Test {
 protected:
  void SetUp() override {
    auto w = std::make_unique<Writer>();
    // The core takes ownership of the writer; this plain pointer remains for the tests and is
    // valid only as long as the core lives.
    writer = w.get();
    core = std::make_unique<core::Core>(initial(), std::move(w));
    core->set_host(shell);
    // The fixture has to hold this pointer. The handlers registered in the core keep weak
    // pointers, so without an owner here each web request would be answered as unavailable.
    feature = attach_web_views(*core);
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      std::lock_guard lock(mu);
      // A page update is kept with its whole JSON and other events by kind alone, so tests can
      // compare the page exactly while a snapshot shows up simply as "state.changed".
      events.push_back(e.kind == "web.update" ? "web.update " + json::to_string(core::event_value(e)) : std::string(e.kind));
    });
  }
  // Sends a request along the path of a real call: the line is wrapped as {"request": ...}, read
  // by the contract reader and then dispatched. The line must be well formed, since the
  // expectations do not stop the test and both results are dereferenced after them.
  Result<core::CoreResponse, CoreError> run(const std::string& line) {
    auto parsed = json::parse(line);
    EXPECT_TRUE(parsed) << line;
    auto args = json::Value::object({{"request", *parsed}});
    auto request = cr::read_core_request_call(&args);
    EXPECT_TRUE(request) << line;
    return core::run_core_request(*core, std::move(*request));
  }
  std::string error_of(const std::string& line) {
    auto r = run(line);
    // An error without an id gives an empty string, which cannot be mistaken for "ok".
    return r ? std::string("ok") : r.error().id.value_or("");
  }
  std::vector<std::string> taken_events() {
    std::lock_guard lock(mu);
    return std::exchange(events, {});
  }
  bool attached(const std::string& id) {
    std::lock_guard lock(feature->attached_mu);
    return feature->attached.contains(id);
  }
  json::Value window_state(const std::string& id, const std::string& key) {
    return core->store().read([&](const CoreState& s) {
      for (const auto& w : s.shared.windows)
        if (w.id == id)
          if (auto it = w.state.find(key); it != w.state.end()) return it->second;
      // A missing window and a missing key both give JSON null, so this helper cannot tell them
      // apart.
      return json::Value();
    });
  }
  core::WebPageState page(std::string url, std::string title = "") {
    core::WebPageState p;
    p.url = std::move(url);
    p.title = std::move(title);
    p.loading = false;
    return p;
  }
  // A layout from the server: the bound window's key changed, as the device event consumer commits it.
  void server_sets_address(const std::string& url) {
    // The commit mode matters: this is the one after which the store calls the layout observer,
    // and thus track_web_url_changes. With another mode no change time would be noted.
    auto r = core->store().commit<bool>(core::CommitMode::UntrackedLayout, [&](CoreState& s) -> Result<bool, CoreError> {
      for (auto& w : s.shared.windows)
        if (w.id == "b") w.state["addr"] = json::Value(url);
      return true;
    });
    ASSERT_TRUE(r);
  }
  void link() {
    core::LinkFile l;
    l.server_url = "https://server.example";
    l.device_id = "dev";
    l.token = "t";
    core->set_current_link(l);
  }
  bool window_change_pending() {
    // Tells whether the window has a change waiting to go to the server, which is how the tests
    // distinguish a tracked write from an untracked one.
    return core->store().read([](const CoreState& s) { return s.sync.is_pending(core::EntityKind::Window, "b"); });
  }

  std::shared_ptr<Shell> shell = std::make_shared<Shell>();
  Writer* writer = nullptr;
  std::unique_ptr<core::Core> core;
  std::shared_ptr<WebViewsFeature> feature;
  std::mutex mu;
  std::vector<std::string> events;
};

// The table fixes the order of the checks, from window through app and definition to block, and
// the address rules. The scheme must be lower case, something must follow the prefix, and a space
// is refused, as is the ideographic space U+3000. Navigation refuses a bad address with an error
// id of its own.
TEST_F(WebViews, ChecksBeforeTheHostIsAsked) {
  struct Case {
    std::string request;
    std::string error;
  } cases[] = {
      {R"({"op":"web.attach","window_id":"nobody","url":"https://x.example"})", "WEB_REQUEST_WINDOW_NOT_FOUND"},
      {R"({"op":"web.attach","window_id":"lost","url":"https://x.example"})", "WEB_REQUEST_APP_NOT_FOUND"},
      // The app's current version (2) has no stored definition, though the window's own one has.
      {R"({"op":"web.place","window_id":"o","bounds":null})", "WEB_REQUEST_DEFINITION_NOT_FOUND"},
      {R"({"op":"web.capture","window_id":"p"})", "WEB_REQUEST_BLOCK_MISSING"},
      {R"({"op":"web.attach","window_id":"b","url":"https://"})", "WEB_ATTACH_URL_INVALID"},
      {R"({"op":"web.attach","window_id":"b","url":"http://"})", "WEB_ATTACH_URL_INVALID"},
      {R"({"op":"web.attach","window_id":"b","url":"HTTPS://x.example"})", "WEB_ATTACH_URL_INVALID"},
      {R"({"op":"web.attach","window_id":"b","url":"ftp://x.example"})", "WEB_ATTACH_URL_INVALID"},
      {R"({"op":"web.attach","window_id":"b","url":"https://x.example/a b"})", "WEB_ATTACH_URL_INVALID"},
      {"{\"op\":\"web.attach\",\"window_id\":\"b\",\"url\":\"https://x.example/\u3000\"}", "WEB_ATTACH_URL_INVALID"},
      {R"({"op":"web.navigate","window_id":"b","url":"javascript:go"})", "WEB_NAVIGATE_URL_INVALID"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.request;
  // None of the refused requests may have reached the host.
  EXPECT_TRUE(shell->host->taken().empty());
  auto r = run(R"({"op":"web.attach","window_id":"nobody","url":"https://x.example"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().details, std::vector<std::string>{"창 ID: nobody"});
  // One character after the prefix is an address.
  EXPECT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"http://x"})"), "ok");
  EXPECT_EQ(shell->host->taken(), std::vector<std::string>{"attach b http://x"});
}

TEST_F(WebViews, RequestsReachTheHost) {
  auto a = run(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})");
  ASSERT_TRUE(a);
  // The reply carries the page as the host returned it, still loading and without a title, because
  // no page report has come in yet.
  EXPECT_EQ(codec::to_text(a->get<cr::reply::WebAttach>().page),
            R"({"url":"https://a.example/","title":"","loading":true,"can_go_back":false,"can_go_forward":false})");
  EXPECT_TRUE(attached("b"));
  for (const char* line : {R"({"op":"web.place","window_id":"b","bounds":{"x":-4,"y":2,"width":30,"height":40}})",
                           R"({"op":"web.place","window_id":"b","bounds":null})",
                           R"({"op":"web.navigate","window_id":"b","url":"https://b.example/"})",
                           R"({"op":"web.history","window_id":"b","action":"reload"})",
                           // A window whose block exists but that was never attached goes to the host too.
                           R"({"op":"web.place","window_id":"f"})"})
    EXPECT_EQ(error_of(line), "ok") << line;
  // The list is compared as a whole, so order and number count too. Leaving "bounds" out, as the
  // request for "f" does, arrives as none just like an explicit null.
  EXPECT_EQ(shell->host->taken(),
            (std::vector<std::string>{"attach b https://a.example/", "place b -4,30", "place b none",
                                      "navigate b https://b.example/", "history b 2", "place f none"}));

  auto none = run(R"({"op":"web.capture","window_id":"b"})");
  ASSERT_TRUE(none);
  // A host without a picture is no error: the request succeeds and the image is left out.
  EXPECT_EQ(none->get<cr::reply::WebCapture>().image, std::nullopt);
  // The explicit length of 4 takes the bytes 89 50 4E 47. Base64 turns the first three into "iVBO"
  // and the remaining one into "Rw==", which gives the text expected below.
  shell->host->picture = std::string("\x89PNG", 4);
  auto shot = run(R"({"op":"web.capture","window_id":"b"})");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->get<cr::reply::WebCapture>().image, "data:image/png;base64,iVBORw==");

  // Detaching: the host is told once; a second detach and one of a window never attached call nothing.
  shell->host->taken();
  EXPECT_EQ(error_of(R"({"op":"web.detach","window_id":"b"})"), "ok");
  EXPECT_EQ(error_of(R"({"op":"web.detach","window_id":"b"})"), "ok");
  EXPECT_EQ(error_of(R"({"op":"web.detach","window_id":"nobody"})"), "ok");
  EXPECT_EQ(shell->host->taken(), std::vector<std::string>{"detach b"});
  EXPECT_FALSE(attached("b"));
}

// The two failures differ in what was recorded before. The first request added "b" itself and must
// take it out again; the last one finds "b" from the successful attach and must leave it, since
// that earlier view was not detached.
TEST_F(WebViews, FailedAttachForgetsOnlyWhatItAdded) {
  shell->host->fail_attach = true;
  EXPECT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})"), "WEB_HOST_ATTACH_FAILED");
  EXPECT_FALSE(attached("b"));
  shell->host->fail_attach = false;
  ASSERT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})"), "ok");
  shell->host->fail_attach = true;
  EXPECT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})"), "WEB_HOST_ATTACH_FAILED");
  EXPECT_TRUE(attached("b"));
}

TEST_F(WebViews, WithoutAWebHost) {
  // The plain shell host offers no web host. Attaching then fails before anything is recorded,
  // while detaching still succeeds because it consults the record first and finds nothing to
  // close.
  core->set_host(std::make_shared<core::ShellHost>());
  EXPECT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})"), "WEB_REQUEST_HOST_UNAVAILABLE");
  EXPECT_FALSE(attached("b"));
  EXPECT_EQ(error_of(R"({"op":"web.detach","window_id":"b"})"), "ok");
}

TEST_F(WebViews, CommitsCloseViewsWhoseWindowNoLongerQualifies) {
  ASSERT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})"), "ok");
  ASSERT_EQ(error_of(R"({"op":"web.attach","window_id":"f","url":"https://fixed.example/"})"), "ok");
  shell->host->taken();
  // An update of "fixed" to a version without a web view, then the window of "bound" closed.
  auto update = [&](CoreState& s) -> Result<bool, CoreError> {
    // The new version is stored in the same commit that makes it current. Otherwise the later
    // request for "f" would fail with a missing definition instead of a missing block.
    s.shared.app_versions.push_back(core::testing::test_app_version("fixed", 2));
    for (auto& a : s.shared.apps)
      if (a.id == "fixed") a.current_version = 2;
    return true;
  };
  // Goes through the core and not straight to its store, so that the commit is published and the
  // sync reaction runs. The detach is already recorded when the call returns.
  ASSERT_TRUE(core->commit_state<bool>(core::CommitMode::Tracked, update));
  EXPECT_EQ(shell->host->taken(), std::vector<std::string>{"detach f"});
  EXPECT_FALSE(attached("f"));
  EXPECT_TRUE(attached("b"));
  // The window still says version 1, which has a web view, yet the app's current version 2
  // decides.
  EXPECT_EQ(error_of(R"({"op":"web.place","window_id":"f","bounds":null})"), "WEB_REQUEST_BLOCK_MISSING");
  EXPECT_EQ(error_of(R"({"op":"window.close","window_id":"b"})"), "ok");
  EXPECT_EQ(shell->host->taken(), std::vector<std::string>{"detach b"});
  EXPECT_FALSE(attached("b"));
}

TEST_F(WebViews, PageReports) {
  // Not attached: nothing at all.
  apply_web_host_update(*feature, "b", page("https://a.example/x"));
  // Without the attached check a late report from a closed view would still reach the page.
  EXPECT_TRUE(taken_events().empty());

  ASSERT_EQ(error_of(R"({"op":"web.attach","window_id":"f","url":"https://fixed.example/"})"), "ok");
  ASSERT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})"), "ok");
  taken_events();
  // A literal address: the event only.
  apply_web_host_update(*feature, "f", page("https://fixed.example/next", "다음"));
  EXPECT_EQ(taken_events(), std::vector<std::string>{
                                R"(web.update {"event":"web.update","window_id":"f","page":{"url":"https://fixed.example/next","title":"다음","loading":false,"can_go_back":false,"can_go_forward":false}})"});
  // The bound key already holds the address: the event, no snapshot.
  apply_web_host_update(*feature, "b", page("https://a.example/"));
  auto ev = taken_events();
  // Exactly one event proves that no commit was published, as a write would have added
  // "state.changed".
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].starts_with("web.update "));
  // A new address: written into the key, the event before the snapshot that carries it.
  const int writes = writer->writes;
  apply_web_host_update(*feature, "b", page("https://a.example/next"));
  ev = taken_events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_TRUE(ev[0].starts_with("web.update "));
  EXPECT_EQ(ev[1], "state.changed");
  EXPECT_EQ(json::to_string(window_state("b", "addr")), R"("https://a.example/next")");
  EXPECT_GT(writer->writes, writes);

  // A failed write leaves the key as it was and still tells the page.
  writer->fail = true;
  apply_web_host_update(*feature, "b", page("https://a.example/lost"));
  writer->fail = false;
  // The key still holds the address of the previous successful report, so the failed commit left
  // no trace in the state.
  EXPECT_EQ(json::to_string(window_state("b", "addr")), R"("https://a.example/next")");
  ev = taken_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].starts_with("web.update "));
}

TEST_F(WebViews, AnAddressTheServerJustChangedIsNotSentBack) {
  // Linked to a server first, since the test is about which changes are queued for it.
  link();
  ASSERT_EQ(error_of(R"({"op":"web.attach","window_id":"b","url":"https://a.example/"})"), "ok");
  auto t = WebViewsFeature::Clock::now();
  // The clock reads the local variable by reference, so advancing it moves the feature's time
  // without any waiting. It is replaced before the server change, whose time is taken from it.
  feature->now = [&] { return t; };
  server_sets_address("https://server.example/page");
  // The layout change itself must leave nothing pending, or the checks below would prove nothing
  // about the page reports.
  ASSERT_FALSE(window_change_pending());
  ASSERT_TRUE(feature->url_changed_at.contains("b"));

  // 9900 ms count as 9 whole seconds, still inside the limit, so the address is saved without
  // being queued.
  t += std::chrono::milliseconds(9900);
  apply_web_host_update(*feature, "b", page("https://server.example/page/"));
  EXPECT_EQ(json::to_string(window_state("b", "addr")), R"("https://server.example/page/")");
  EXPECT_FALSE(window_change_pending());

  // Now exactly 10 seconds have passed since the server's change and the write is queued. This
  // also shows that the save 100 ms earlier did not restart the time.
  t += std::chrono::milliseconds(100);
  apply_web_host_update(*feature, "b", page("https://server.example/later"));
  EXPECT_EQ(json::to_string(window_state("b", "addr")), R"("https://server.example/later")");
  EXPECT_TRUE(window_change_pending());

  // The entry goes with its window at the next layout from the server.
  ASSERT_TRUE(core->store().commit<bool>(core::CommitMode::UntrackedLayout, [](CoreState& s) -> Result<bool, CoreError> {
    std::erase_if(s.shared.windows, [](const core::AppWindow& w) { return w.id == "b"; });
    return true;
  }));
  // Only the entry's removal is checked here; the commit went straight to the store, where the
  // layout observer does the cleaning.
  EXPECT_FALSE(feature->url_changed_at.contains("b"));
}

}  // namespace
}  // namespace qv::web_views
