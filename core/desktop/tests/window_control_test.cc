// Window control from the server: which windows may be controlled, request deadlines, the pending
// table, and whole requests through the device event consumer, the page's answer and the answer the
// server receives (or does not receive).
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/link/device_events.h"
#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/tests/test_apps.h"
#include "core/desktop/window_control.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"

namespace qv::core {
namespace {

namespace cr = core_request;
using std::chrono::system_clock;

class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

constexpr const char* kWebView =
    R"({"id":"web","name":"웹 보기","ui":{"type":"web_view","url":"https://example.org"},"requires":{"blocks":4}})";

AppWindow window(std::string id, std::string app, std::string desktop) {
  AppWindow w;
  w.id = std::move(id);
  w.app_id = std::move(app);
  w.app_version = 1;
  w.desktop_id = std::move(desktop);
  w.created_at = w.updated_at = "2026-01-01T00:00:00Z";
  return w;
}

Desktop desktop(std::string id, std::string ws) {
  Desktop d;
  d.id = std::move(id);
  d.workspace_id = std::move(ws);
  d.name = d.id;
  d.created_at = d.updated_at = "2026-01-01T00:00:00Z";
  return d;
}

// Apps: "notes" (its definition named "A"), "web" (a web view), a window of an app that is gone.
// Desktops: d1 (active in w1), d2 (w1, not active), d3 (w2). Shared: every window but "quiet".
CoreState control_state() {
  CoreState s;
  s.shared.apps = {testing::test_app("notes", 1, "메모"), testing::test_app("web", 1, "웹")};
  auto web = testing::test_app_version("web", 1);
  web.definition = *codec::from_text<def::AppDefinition>(kWebView);
  s.shared.app_versions = {testing::test_app_version("notes", 1), web};
  s.shared.desktops = {desktop("d1", "w1"), desktop("d2", "w1"), desktop("d3", "w2")};
  s.shared.windows = {window("n1", "notes", "d1"), window("quiet", "notes", "d1"), window("n2", "notes", "d2"),
                      window("n3", "notes", "d3"), window("lost", "gone", "d1"), window("wv", "web", "d1"),
                      window("nowhere", "notes", "d9")};
  s.shared_windows = {"n1", "n2", "n3", "lost", "wv", "nowhere"};
  s.device.active_workspace_id = "w1";
  s.device.active_desktop_ids = {{"w1", "d1"}, {"w2", "d3"}};
  return s;
}

TEST(WindowControl, WhichWindowsMayBeControlled) {
  const CoreState s = control_state();
  struct Case {
    const char* window;
    const char* error;  // "" when it resolves
    SharedWindowInfo info;
  } cases[] = {
      {"n1", "", {"메모", "A", false}},
      {"wv", "", {"웹", "웹 보기", true}},
      {"lost", "", {"", "", false}},  // its app is gone: empty names
      {"missing", "SHARE_CONTROL_WINDOW_NOT_FOUND", {}},
      {"quiet", "SHARE_CONTROL_NOT_SHARED", {}},
      {"n2", "SHARE_CONTROL_DESKTOP_INACTIVE", {}},       // not the workspace's active desktop
      {"n3", "SHARE_CONTROL_DESKTOP_INACTIVE", {}},       // not the active workspace
      {"nowhere", "SHARE_CONTROL_DESKTOP_INACTIVE", {}},  // its desktop is gone
  };
  for (const auto& c : cases) {
    auto r = resolve_shared_window(s, c.window);
    if (*c.error) {
      ASSERT_FALSE(r) << c.window;
      EXPECT_EQ(r.error().id, c.error) << c.window;
      EXPECT_NE(r.error().message.find(c.window), std::string::npos);
    } else {
      ASSERT_TRUE(r) << c.window << ": " << r.error().message;
      EXPECT_EQ(*r, c.info) << c.window;
    }
  }
  // An app whose current version has no definition is titled by the app's name.
  CoreState other = s;
  other.shared.app_versions.erase(other.shared.app_versions.begin());
  EXPECT_EQ(resolve_shared_window(other, "n1")->window_title, "메모");
  // A web view only on the settings screen is never hosted (the window's page cannot attach one):
  // such a window is the page's to read, like any other.
  CoreState settings = s;
  settings.shared.app_versions[1].definition = *codec::from_text<def::AppDefinition>(
      R"({"id":"web","name":"웹 보기","ui":{"type":"text","value":"x"},)"
      R"("settings":{"ui":{"type":"web_view","url":"https://example.org"}},"requires":{"blocks":4}})");
  ASSERT_TRUE(resolve_shared_window(settings, "wv"));
  EXPECT_FALSE(resolve_shared_window(settings, "wv")->is_web_view);
  // Without an active workspace nothing may be controlled.
  other.device.active_workspace_id.reset();
  EXPECT_EQ(resolve_shared_window(other, "n1").error().id, "SHARE_CONTROL_DESKTOP_INACTIVE");
}

TEST(WindowControl, RequestDeadlines) {
  const auto now = system_clock::time_point(std::chrono::seconds(1797552000));  // 2026-12-18T00:00:00Z
  struct Case {
    const char* expires_at;
    bool live;
  } cases[] = {
      {"2026-12-18T00:00:01Z", true},
      {"2026-12-18T00:00:00.001Z", true},
      {"2026-12-18T00:00:00Z", false},  // equal to now
      {"2026-12-17T23:59:59Z", false},
      {"2026-12-18T09:00:01+09:00", true},
      {"2026-12-18T09:00:00+09:00", false},
      {"2026-12-18 00:00:01Z", false},
      {"2026-12-18T00:00:01", false},
      {"2026-02-30T00:00:01Z", false},
      {"", false},
      {"soon", false},
  };
  for (const auto& c : cases) EXPECT_EQ(window_control_request_live(c.expires_at, now), c.live) << c.expires_at;
}

TEST(WindowControl, PendingTable) {
  PendingWindowControls table;
  const auto t0 = PendingWindowControls::Clock::now();
  auto entry = [&](std::string window, std::uint64_t generation, std::chrono::seconds age) {
    return PendingWindowControls::Entry{std::move(window), "a", "t", decl::ReadWindowOperation{}, t0 - age, generation};
  };
  EXPECT_TRUE(table.insert("r1", entry("w1", 1, std::chrono::seconds(0))));
  EXPECT_FALSE(table.insert("r1", entry("w2", 1, std::chrono::seconds(0))));  // the first stays
  EXPECT_TRUE(table.insert("old", entry("w1", 1, std::chrono::seconds(15))));
  EXPECT_TRUE(table.insert("young", entry("w1", 1, std::chrono::seconds(14))));
  EXPECT_TRUE(table.insert("earlier", entry("w1", 0, std::chrono::seconds(0))));
  table.prune(1, t0);
  EXPECT_FALSE(table.find("old", "w1", std::nullopt));
  EXPECT_FALSE(table.find("earlier", "w1", std::nullopt));
  EXPECT_TRUE(table.find("young", "w1", 1));
  EXPECT_FALSE(table.find("young", "w1", 2));  // another generation
  EXPECT_FALSE(table.find("r1", "w2", std::nullopt));
  EXPECT_FALSE(table.take("r1", "w2"));  // the wrong window leaves the entry
  ASSERT_TRUE(table.take("r1", "w1"));
  EXPECT_FALSE(table.take("r1", "w1"));
}

// Records the answers the server receives.
class AnswerServer : public RegistryClient {
 public:
  Result<HttpReply, std::string> exchange(const HttpExchange& r) override {
    std::lock_guard lock(mu);
    sent.push_back(r);
    HttpReply reply;
    reply.status = 204;
    return reply;
  }
  std::vector<json::Value> answers() {
    std::lock_guard lock(mu);
    std::vector<json::Value> out;
    for (const auto& x : sent) out.push_back(*json::parse(*x.body));
    return out;
  }
  std::mutex mu;
  std::vector<HttpExchange> sent;
};

struct Fixture {
  std::shared_ptr<AnswerServer> server = std::make_shared<AnswerServer>();
  std::unique_ptr<Core> core;
  std::mutex mu;
  std::vector<json::Value> page_events;
  Fixture() {
    core = std::make_unique<Core>(control_state(), std::make_unique<NullWriter>());
    core->set_registry(server);
    core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv.example", "dev", "PC", "tok"});
    core->events().add_event_sink([this](const CoreEvent& e) {
      std::lock_guard lock(mu);
      if (const auto* control = std::get_if<page_events::WindowControl>(&e.page); control && !e.state)
        page_events.push_back(control->request);
    });
    attach_window_control(*core);
  }
  static std::string request(std::string id, std::string window, std::string operation = R"({"kind":"read","image":false})",
                             std::string expires = "2099-01-01T00:00:00Z") {
    return R"({"event":"window.control","request":{"request_id":")" + id + R"(","window_id":")" + window +
           R"(","expires_at":")" + expires + R"(","operation":)" + operation + "}}";
  }
  void arrive(const std::string& text) { EXPECT_TRUE(handle_device_event(*core, core->link_generation(), *json::parse(text))); }
  Result<cr::CoreResponse, CoreError> page(const std::string& text) {
    auto read = cr::read_core_request(*json::parse(text));
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error());
    return run_core_request(*core, std::move(*read));
  }
  static std::string respond(std::string id, std::string window, std::string result) {
    return R"({"op":"window.control.respond","response":{"request_id":")" + id + R"(","window_id":")" + window +
           R"(","result":)" + result + "}}";
  }
  // The answers once `expected` have arrived (answers of refused requests come from threads of their
  // own), then the core is shut down so that no later one can come.
  std::vector<json::Value> answers(std::size_t expected = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server->answers().size() < expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    core->shut_down();
    return server->answers();
  }
  std::size_t events() {
    std::lock_guard lock(mu);
    return page_events.size();
  }
};

constexpr const char* kOkResult =
    R"({"status":"ok","value":{"after":{"view_id":"v2","app_name":"","window_title":"제목","text":"본문","settled":true}}})";

TEST(WindowControl, ThePageAnswersAndTheServerHearsIt) {
  Fixture f;
  f.arrive(Fixture::request("r1", "n1"));
  f.arrive(Fixture::request("r1", "n1"));  // the same id again: no second event, no answer
  ASSERT_EQ(f.events(), 1u);
  EXPECT_EQ(f.page_events[0].at("request_id").as_string(), "r1");
  EXPECT_TRUE(f.server->answers().empty());

  // Another window than the request's: refused, the request stays.
  auto wrong = f.page(Fixture::respond("r1", "n2", kOkResult));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().id, "SHARE_CONTROL_RESPONSE_UNEXPECTED");
  EXPECT_EQ(wrong.error().details, std::vector<std::string>{"request_id: r1"});

  ASSERT_TRUE(f.page(Fixture::respond("r1", "n1", kOkResult)));
  // Answered once: a second answer finds nothing waiting.
  EXPECT_EQ(f.page(Fixture::respond("r1", "n1", kOkResult)).error().id, "SHARE_CONTROL_RESPONSE_UNEXPECTED");
  auto answers = f.answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(f.server->sent[0].url, "http://srv.example/api/device/window-control/r1");
  const json::Value& after = answers[0].at("result").at("value").at("after");
  EXPECT_EQ(after.at("app_name").as_string(), "메모");      // filled in
  EXPECT_EQ(after.at("window_title").as_string(), "제목");  // the page's stays
}

TEST(WindowControl, RequestsRefusedOnArrival) {
  Fixture f;
  f.arrive(Fixture::request("late", "n1", R"({"kind":"read","image":false})", "2020-01-01T00:00:00Z"));
  f.arrive(Fixture::request("odd", "n1", R"({"kind":"read","image":false})", "tomorrow"));
  f.arrive(Fixture::request("off", "quiet"));
  f.arrive(Fixture::request("away", "n2"));
  f.arrive(Fixture::request("web", "wv", R"({"kind":"act","view_id":"v1","action":{"kind":"click","target":3},"image":false})"));
  EXPECT_EQ(f.events(), 0u);
  std::map<std::string, std::string> errors;
  for (const auto& a : f.answers(5)) {
    EXPECT_EQ(a.at("result").at("status").as_string(), "error");
    EXPECT_FALSE(a.at("result").at("applied").as_bool());
    errors[std::string(a.at("request_id").as_string())] = a.at("result").at("error").at("id").as_string();
  }
  const std::map<std::string, std::string> expected = {{"late", "SHARE_CONTROL_REQUEST_EXPIRED"},
                                                       {"odd", "SHARE_CONTROL_REQUEST_EXPIRED"},
                                                       {"off", "SHARE_CONTROL_NOT_SHARED"},
                                                       {"away", "SHARE_CONTROL_DESKTOP_INACTIVE"},
                                                       {"web", "WEB_CONTROL_PLATFORM_UNSUPPORTED"}};
  EXPECT_EQ(errors, expected);
}

// A refusal is answered on a thread of its own; with no thread to spare it is answered all the same.
TEST(WindowControl, ARefusalWithNoThreadToSpareIsStillAnswered) {
  Fixture f;
  {
    auto limit = qv::test_support::ThreadLimit::set(::getpid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    f.arrive(Fixture::request("late", "n1", R"({"kind":"read","image":false})", "2020-01-01T00:00:00Z"));
  }
  auto answers = f.answers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("result").at("error").at("id").as_string(), "SHARE_CONTROL_REQUEST_EXPIRED");
}

TEST(WindowControl, SharingSwitchedOffBeforeTheAnswer) {
  Fixture f;
  f.arrive(Fixture::request("act", "n1", R"({"kind":"act","view_id":"v1","action":{"kind":"click","target":3},"image":false})"));
  f.arrive(Fixture::request("read", "n1"));
  f.arrive(Fixture::request("failed", "n1", R"({"kind":"act","view_id":"v1","action":{"kind":"click","target":3},"image":false})"));
  f.core->change_memory([](CoreState& s) {
    s.shared_windows.clear();
    return true;
  });
  ASSERT_TRUE(f.page(Fixture::respond("act", "n1", kOkResult)));
  ASSERT_TRUE(f.page(Fixture::respond("read", "n1", kOkResult)));
  ASSERT_TRUE(f.page(Fixture::respond(
      "failed", "n1", R"({"status":"error","error":{"id":"X","code":"io","message":"m","details":[]},"applied":false})")));
  std::map<std::string, bool> applied;
  for (const auto& a : f.answers()) {
    EXPECT_EQ(a.at("result").at("error").at("id").as_string(), "SHARE_CONTROL_NOT_SHARED");
    applied[std::string(a.at("request_id").as_string())] = a.at("result").at("applied").as_bool();
  }
  // A successful action has taken effect; a read has not; a failed one keeps the page's flag.
  EXPECT_EQ(applied, (std::map<std::string, bool>{{"act", true}, {"read", false}, {"failed", false}}));
}

TEST(WindowControl, NothingIsSentForAnEarlierLink) {
  Fixture f;
  f.arrive(Fixture::request("r1", "n1"));
  const auto old = f.core->link_generation();
  f.core->next_link_generation();
  // A request of the old link arriving now is dropped as well.
  handle_device_event(*f.core, old, *json::parse(Fixture::request("r2", "quiet")));
  EXPECT_TRUE(f.page(Fixture::respond("r1", "n1", kOkResult)));
  EXPECT_TRUE(f.answers().empty());
}

TEST(WindowControl, PictureAndWebControlOnThisHost) {
  Fixture f;
  int resets = 0;
  f.core->update_device_event_hooks([&](DeviceEventHooks& h) { h.reset_share_captures = [&] { ++resets; }; });
  f.arrive(Fixture::request("r1", "n1", R"({"kind":"read","image":true})"));
  struct Case {
    std::string request;
    const char* error;
  } cases[] = {
      {R"({"op":"window.control.capture","request_id":"r1","window_id":"n1","bounds":{"x":0,"y":0,"width":0,"height":10}})",
       "SHARE_CONTROL_IMAGE_UNAVAILABLE"},
      // This host takes no pictures.
      {R"({"op":"window.control.capture","request_id":"r1","window_id":"n1","bounds":{"x":0,"y":0,"width":10,"height":10}})",
       "SHARE_CONTROL_IMAGE_UNAVAILABLE"},
      {R"({"op":"window.control.capture","request_id":"r9","window_id":"n1","bounds":{"x":0,"y":0,"width":10,"height":10}})",
       "SHARE_CONTROL_RESPONSE_UNEXPECTED"},
      {R"({"op":"web.control","request_id":"r1","window_id":"n1","operation":{"kind":"read","image":false}})",
       "WEB_CONTROL_PLATFORM_UNSUPPORTED"},
      {R"({"op":"web.control","request_id":"r1","window_id":"n2","operation":{"kind":"read","image":false}})",
       "SHARE_CONTROL_RESPONSE_UNEXPECTED"},
  };
  for (const auto& c : cases) {
    auto r = f.page(c.request);
    ASSERT_FALSE(r) << c.request;
    EXPECT_EQ(r.error().id, c.error) << c.request;
  }
  // Each picture of the pending request first forgot the covered windows' pictures; one of no
  // pending request did not.
  EXPECT_EQ(resets, 2);
  // The request is still waiting for the page's answer.
  EXPECT_TRUE(f.page(Fixture::respond("r1", "n1", kOkResult)));
  EXPECT_EQ(f.answers().size(), 1u);
}

}  // namespace
}  // namespace qv::core

namespace qv::core {
namespace {

// A shell whose web host answers every control with what it is given, and counts its calls.
class ControllingHost : public ShellHost, public WebHost {
 public:
  WebHost* web_host() override { return this; }
  Result<decl::WindowControlResult, CoreError> control(const std::string& window_id,
                                                      const decl::WindowControlOperation& operation) override {
    std::lock_guard lock(mu);
    calls.emplace_back(window_id, operation);
    return answer;
  }
  Result<bool, CoreError> freeze() override { return true; }
  Result<void, CoreError> unfreeze() override { return Ok(); }
  Result<std::optional<std::string>, CoreError> capture_web_view(const std::string&) override { return std::nullopt; }
  Result<std::optional<ShellCapture>, CoreError> capture_shell() override { return std::nullopt; }
  std::mutex mu;
  std::vector<std::pair<std::string, decl::WindowControlOperation>> calls;
  Result<decl::WindowControlResult, CoreError> answer = decl::WindowControlResult(
      decl::WindowControlOk{decl::WindowControlSuccess{std::nullopt, decl::WindowObservation{"web-wv-v1", "", "쪽 제목", "[1] button 보내기", true}}});
};

TEST(WindowControl, WebViewWindowsGoToTheWebHost) {
  Fixture f;
  auto host = std::make_shared<ControllingHost>();
  f.core->set_host(host);
  const std::string act = R"({"kind":"act","view_id":"web-wv-v1","action":{"kind":"click","target":1},"image":false})";
  f.arrive(Fixture::request("ok", "wv", act));
  // Acts from the page's own road ("web.control" on a pending request) reach the web host too.
  f.arrive(Fixture::request("page", "n1"));
  auto replied = f.page(R"({"op":"web.control","request_id":"page","window_id":"n1","operation":{"kind":"read","image":false}})");
  ASSERT_TRUE(replied) << replied.error().message;
  const json::Value reply = *json::parse(cr::write_core_response(*replied));
  EXPECT_EQ(reply.at("result").at("status").as_string(), "ok");
  EXPECT_EQ(reply.at("result").at("value").at("after").at("text").as_string(), "[1] button 보내기");
  auto answers = f.answers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("request_id").as_string(), "ok");
  const json::Value& after = answers[0].at("result").at("value").at("after");
  EXPECT_EQ(after.at("app_name").as_string(), "웹");          // filled in by the core
  EXPECT_EQ(after.at("window_title").as_string(), "쪽 제목");  // the page's own stays
  std::lock_guard lock(host->mu);
  // The web-view window's request ran on a thread of its own: in either order with the page's call.
  std::map<std::string, bool> acted;
  for (const auto& [window, operation] : host->calls)
    acted[window] = std::holds_alternative<decl::ActWindowOperation>(operation);
  EXPECT_EQ(acted, (std::map<std::string, bool>{{"n1", false}, {"wv", true}}));
  EXPECT_EQ(host->calls.size(), 2u);
}

TEST(WindowControl, AWebHostThatCannotRunAnswersItsError) {
  Fixture f;
  auto host = std::make_shared<ControllingHost>();
  host->answer = Err(err_web_host_view_not_found(std::string("wv")));
  f.core->set_host(host);
  f.arrive(Fixture::request("gone", "wv"));
  auto answers = f.answers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("result").at("error").at("id").as_string(), "WEB_HOST_VIEW_NOT_FOUND");
  EXPECT_FALSE(answers[0].at("result").at("applied").as_bool());
}

}  // namespace
}  // namespace qv::core

namespace qv::core {
namespace {

// A stop of the core ends an answer whose server took it and never replies; without that the stop
// waits out the exchange's own time-out.
TEST(WindowControlStop, AStopEndsAnAnswerTheServerNeverTakes) {
  test_support::CannedPeer server(std::nullopt);
  ASSERT_GT(server.port(), 0);
  auto core = std::make_unique<Core>(control_state(), std::make_unique<NullWriter>());
  core->set_registry(std::make_shared<RegistryClient>());
  core->set_current_link(LinkFile{false, LinkMode::Remote, 1, server.url(), "dev", "PC", "tok"});
  attach_window_control(*core);
  ASSERT_TRUE(handle_device_event(*core, core->link_generation(),
                                  *json::parse(Fixture::request("late", "n1", R"({"kind":"read","image":false})",
                                                                "2020-01-01T00:00:00Z"))));
  ASSERT_TRUE(test_support::eventually([&] { return server.requests() >= 1; }));
  auto stopping = std::async(std::launch::async, [&] { core->shut_down(); });
  // Well below the exchange's own time-out: only a stop that ends the exchange gets here in time.
  EXPECT_EQ(stopping.wait_for(std::chrono::seconds(8)), std::future_status::ready);
}

}  // namespace
}  // namespace qv::core
