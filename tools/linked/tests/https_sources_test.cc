// Request sources and call steps of an app window through the core's own host and the public HTTPS
// layer, against a local TLS server standing in for a public one: sources load and show in the view, a
// source with an interval is reloaded by the ticker and reaches the page as "data.update", and an action
// sets the state, posts to the server and refreshes a source that reads the new state; a source of an app
// connection with a stored login watches the connection's event stream and reloads on its event. With
// the core linked to a started local server: a paged source loads its next pages, and an action writes
// the window state and an app storage entry, then refreshes.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "data/public_http.h"
#include "platform/https/ip_address.h"
#include "platform/https/tests/local_tls_server.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/fixture_start.h"
#include "tools/linked/testing/linked_server.h"

namespace qv::runtime {
namespace {

constexpr const char* kApp = R"json({"id":"feed","name":"피드","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://public.test",
    "paths":["/echo/","/count","/rate","/latin"]},
    {"module":"connection","id":"conn","connection":"feeds","access":"read","label":"피드 연결"}],
  "state":{"q":"a"},
  "streams":{"changes":{"permission":"conn","path":"/events"}},
  "sources":{
    "echo":{"kind":"request","permission":"api","path":{"expr":"'/echo/' & $state.q"}},
    "count":{"kind":"request","permission":"api","path":"/count","refresh_secs":1},
    "fired":{"kind":"request","permission":"conn","path":"/fired","watch":{"stream":"changes","on":[{"event":"changed"}]}},
    "latin":{"kind":"request","permission":"api","path":"/latin","format":"text"}
  },
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$data.echo.method & ' ' & $data.echo.path"}},
    {"type":"text","value":{"expr":"$data.count"}},
    {"type":"button","label":"b","on_click":[
      {"set_state":"q","value":"b"},
      {"call":{"permission":"api","method":"GET","path":"/echo/sent"}},
      {"refresh":["echo"]}]},
    {"type":"button","label":"x","on_click":[{"call":{"permission":"api","method":"GET","path":"/rate"}}]},
    {"type":"text","value":{"expr":"$data.fired.fired"}},
    {"type":"button","label":"n","on_click":[{"call":{"permission":"api","method":"GET","path":"/undeclared"}}]},
    {"type":"button","label":"p","on_click":[{"set_state":"q","value":"p"},
      {"call":{"permission":"api","method":"POST","path":"/echo/sent","body":{"expr":"{'q': $state.q}"}}}]},
    {"type":"button","label":"g","on_click":[{"call":{"permission":"api","method":"GET","path":"/echo/sent","body":{"q":1}}}]},
    {"type":"button","label":"d","on_click":[{"call":{"permission":"api","method":"DELETE","path":"/echo/sent"}}]},
    {"type":"text","value":{"expr":"$data.latin"}}
  ]}})json";

// A local HTTPS server with a certificate of a test CA for "public.test".
class HttpsSources : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new https::test_support::LocalTlsServer(testing::TempDir() + "qv_runtime_tls_" + std::to_string(getpid()));
    port_ = server_->port();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (port_ == 0) QV_FIXTURE_NOT_STARTED(server_->failure(), {"python3", "openssl"});
    https::TestSeam seam = server_->seam();

    core::CoreState state;
    state.shared.app_versions.push_back(test_support::app_version("feed", kApp));
    state.shared.windows.push_back(test_support::app_window("w1", "feed", {{"q", json::Value("a")}}));
    test_support::add_shown_desktop(state);
    core = std::make_unique<core::Core>(std::move(state), std::make_unique<test_support::NullWriter>());
    // The app connection "feeds" on the same server, with a stored login.
    core->store_connections({*json::parse(
        R"({"name":"feeds","kind":"oauth","base_url":"https://public.test","writable":false,"paths":["/fired","/events"]})")});
    core::LoginEntry login;
    login.issuer = "https://public.test";
    login.access_token = "tok";
    core->set_logins({{"feeds", login}});
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind != "data.update") return;
      std::lock_guard lock(mu);
      updates.push_back(core::event_value(e));
      cv.notify_all();
    });
    feature = attach_data_runtime(*core, {}, seam);
  }
  void TearDown() override {
    if (!core) return;
    core->shut_down();
    core.reset();
  }

  Result<json::Value, CoreError> request(std::string_view text) { return test_support::run_request(*core, text); }
  std::string value(std::string_view pointer) {
    feature->runtime->wait_idle();
    auto read = request(R"({"op":"data.read","window_id":"w1"})");
    if (!read) return read.error().id.value_or("?");
    const json::Value* v = read->at("view").at("values").find(pointer);
    return v ? json::to_string(*v) : "<none>";
  }
  // The first "data.update" after `from` in which `pointer` shows something other than `before`.
  std::optional<std::string> next_update(std::size_t from, std::string_view pointer, const std::string& before) {
    std::unique_lock lock(mu);
    std::optional<std::string> seen;
    cv.wait_for(lock, std::chrono::seconds(10), [&] {
      for (std::size_t i = from; i < updates.size(); ++i) {
        const json::Value* v = updates[i].at("view").at("values").find(pointer);
        if (v && json::to_string(*v) != before) {
          seen = json::to_string(*v);
          return true;
        }
      }
      return false;
    });
    return seen;
  }

  // A GET to the test server itself.
  std::string server_get(std::string_view path) {
    https::TestSeam seam = server_->seam();
    auto r = https::public_https_get_message("https://public.test", {std::string(path)}, path, {}, 1024,
                                             data::public_request_rules(), &seam);
    return r ? r->body : "";
  }

  static inline https::test_support::LocalTlsServer* server_ = nullptr;
  static inline std::uint16_t port_ = 0;

  std::unique_ptr<core::Core> core;
  std::shared_ptr<DataRuntimeFeature> feature;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<json::Value> updates;
};

TEST_F(HttpsSources, SourcesLoadTickAndActionsCallAndRefresh) {
  auto attached = request(R"({"op":"data.attach","window_id":"w1"})");
  ASSERT_TRUE(attached) << attached.error().message;
  EXPECT_EQ(value("/ui/children/0/value"), R"({"status":"ready","value":"GET /echo/a"})");
  const std::string first_count = value("/ui/children/1/value");
  EXPECT_NE(first_count.find(R"("status":"ready")"), std::string::npos) << first_count;

  // The ticker reloads the source with an interval; the page hears of the new value.
  std::size_t seen = 0;
  {
    std::lock_guard lock(mu);
    seen = updates.size();
  }
  auto ticked = next_update(seen, "/ui/children/1/value", first_count);
  ASSERT_TRUE(ticked) << "no reload within 10 s";
  EXPECT_NE(ticked->find(R"("status":"ready")"), std::string::npos) << *ticked;

  // set_state, then a GET through the permission, then a refresh that reads the new state.
  auto acted = request(R"({"op":"data.act","window_id":"w1","pointer":"/ui/children/2/on_click","event":null})");
  ASSERT_TRUE(acted) << core_error_to_json(acted.error());
  EXPECT_EQ(value("/ui/children/0/value"), R"({"status":"ready","value":"GET /echo/b"})");
  auto read = request(R"({"op":"data.read","window_id":"w1"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("state").at("q"), json::Value("b"));

  // A call the server answers with 429 stops the action as rate limited.
  auto limited = request(R"({"op":"data.act","window_id":"w1","pointer":"/ui/children/3/on_click","event":null})");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().id, "DATA_ACT_CALL_RATE_LIMITED");

  // A path the permission does not declare is refused before anything is sent, as a failed public request.
  auto refused = request(R"({"op":"data.act","window_id":"w1","pointer":"/ui/children/5/on_click","event":null})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().id, "CONN_REQUEST_PUBLIC_HTTP_FAILED");
  EXPECT_EQ(refused.error().code, ErrorCode::Server);
  EXPECT_EQ(refused.error().details.size(), 1u);

  // A public address is only read: any other method, or a body on a GET, is refused before anything
  // is sent; the state steps before the call are kept.
  for (const char* pointer : {"/ui/children/6/on_click", "/ui/children/7/on_click", "/ui/children/8/on_click"}) {
    auto written = request(std::string(R"({"op":"data.act","window_id":"w1","pointer":")") + pointer + R"(","event":null})");
    ASSERT_FALSE(written) << pointer;
    EXPECT_EQ(written.error().id, "CONN_REQUEST_HTTP_READ_ONLY") << pointer;
    EXPECT_EQ(written.error().code, ErrorCode::PermissionDenied) << pointer;
  }
  auto kept = request(R"({"op":"data.read","window_id":"w1"})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at("state").at("q"), json::Value("p"));
}

// A text source whose answer is not UTF-8 fails with the decoder's word on it: its bytes are not
// changed into other text.
TEST_F(HttpsSources, TextThatIsNotUtf8IsRefused) {
  auto attached = request(R"({"op":"data.attach","window_id":"w1"})");
  ASSERT_TRUE(attached) << attached.error().message;
  const std::string shown = value("/ui/children/9/value");
  EXPECT_NE(shown.find(R"("id":"CONN_REQUEST_PUBLIC_TEXT_INVALID")"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\xef\xbf\xbd"), std::string::npos) << shown;
}

// While the shell's main window is minimised no app window counts as visible: the ticker stops
// reloading; once the window is shown again the reloads come back.
TEST_F(HttpsSources, AHiddenMainWindowStopsTheTickerUntilShown) {
  auto attached = request(R"({"op":"data.attach","window_id":"w1"})");
  ASSERT_TRUE(attached) << attached.error().message;
  ASSERT_NE(value("/ui/children/1/value").find(R"("status":"ready")"), std::string::npos);

  core->set_shell_window_flag(false);
  EXPECT_FALSE(core->main_window_visible());
  // A reload already under way may still land; after that the value stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string hidden = value("/ui/children/1/value");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(value("/ui/children/1/value"), hidden) << "reloaded while the main window was hidden";

  std::size_t seen = 0;
  {
    std::lock_guard lock(mu);
    seen = updates.size();
  }
  core->set_shell_window_flag(true);
  auto ticked = next_update(seen, "/ui/children/1/value", hidden);
  ASSERT_TRUE(ticked) << "no reload within 10 s of showing the window";
}

// A source watching the connection's event stream reloads when the server sends a matching event.
TEST_F(HttpsSources, AStreamEventReloadsTheSourceWatchingIt) {
  auto attached = request(R"({"op":"data.attach","window_id":"w1"})");
  ASSERT_TRUE(attached) << attached.error().message;
  const std::string before = value("/ui/children/4/value");
  ASSERT_NE(before.find(R"("status":"ready")"), std::string::npos) << before;
  ASSERT_TRUE(qv::test_support::eventually([&] { return server_get("/streams") == "1"; }))
      << "the window's stream did not open";
  std::size_t seen = 0;
  {
    std::lock_guard lock(mu);
    seen = updates.size();
  }
  ASSERT_EQ(server_get("/fire"), "ok");
  auto reloaded = next_update(seen, "/ui/children/4/value", before);
  ASSERT_TRUE(reloaded) << "no reload within 10 s of the event";
  EXPECT_NE(reloaded->find(R"("status":"ready")"), std::string::npos) << *reloaded;

  // Long after the connection's own reload: only the event can bring the next value.
  {
    std::lock_guard lock(mu);
    seen = updates.size();
  }
  ASSERT_EQ(server_get("/fire"), "ok");
  auto again = next_update(seen, "/ui/children/4/value", *reloaded);
  ASSERT_TRUE(again) << "no reload within 10 s of the second event";
  EXPECT_NE(again->find(R"("status":"ready")"), std::string::npos) << *again;
}

// A source of an OAuth connection without a usable login (none, a token the server refuses, an expired
// one) asks for a login through its permission instead of failing.
TEST_F(HttpsSources, ConnectionSourcesWithoutAUsableLoginAskForOne) {
  ASSERT_TRUE(request(R"({"op":"data.attach","window_id":"w1"})"));
  auto status = [&] {
    feature->runtime->wait_idle();
    auto read = request(R"({"op":"data.read","window_id":"w1"})");
    if (!read) return read.error().id.value_or("?");
    const json::Value* s = read->at("view").at("sources").find("fired");
    return s ? json::to_string(*s) : std::string("<none>");
  };
  ASSERT_NE(status().find(R"("ready")"), std::string::npos) << status();
  struct Case {
    std::string name;
    std::optional<std::string> token;
    std::optional<std::int64_t> expires_at;
  };
  const std::vector<Case> cases = {
      {"no login", std::nullopt, std::nullopt},
      {"refused token", "other", std::nullopt},
      {"expired token", "tok", 1},
  };
  for (const auto& c : cases) {
    core::Logins logins;
    if (c.token) {
      core::LoginEntry login;
      login.issuer = "https://public.test";
      login.access_token = c.token;
      login.expires_at = c.expires_at;
      logins["feeds"] = login;
    }
    core->set_logins(logins);
    ASSERT_TRUE(request(R"({"op":"data.refresh","window_id":"w1","sources":["fired"]})")) << c.name;
    EXPECT_EQ(status(), R"({"state":"login_required","permission":"conn"})") << c.name;
  }
}

constexpr const char* kBoard = R"json({"id":"board","name":"게시판","requires":{"blocks":40},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://public.test","paths":["/pages","/echo/"]}],
  "storage":{"entries":[
    {"id":"prefs","key":"prefs","collection":false,"kind":"json","label":"설정","presentation":"settings",
     "schema":{"type":"object","properties":{"q":{"type":"string"}}},"default":{"q":"none"}}]},
  "state":{"q":"a"},
  "sources":{
    "pages":{"kind":"request","permission":"api","path":"/pages","page":{"param":"cursor","next":"next","items":"items"}},
    "echo":{"kind":"request","permission":"api","path":{"expr":"'/echo/' & $state.q"}}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$join($data.pages.items, ',')"}},
    {"type":"text","value":{"expr":"$data.echo.path"}},
    {"type":"text","value":{"expr":"$storage.prefs.q"}},
    {"type":"button","label":"save","on_click":[
      {"set_state":"q","value":{"expr":"$event"}},
      {"set_storage":{"entry":"prefs","value":{"expr":"{'q': $state.q}"}}},
      {"refresh":["echo"]}]}]}})json";

// The window "win" of the app "board" on a desktop of workspace "w1", the core linked to a started
// local server that knows both.
class LinkedHttpsSources : public HttpsSources {
 protected:
  void SetUp() override {
    if (port_ == 0) QV_FIXTURE_NOT_STARTED(server_->failure(), {"python3", "openssl"});
    server.emplace();
    ASSERT_TRUE(server->running());
    server->add_workspace("w1");
    server->publish(kBoard);
    core::CoreState state;
    state.shared.app_versions.push_back(test_support::app_version("board", kBoard));
    core::Desktop desktop;
    desktop.id = "d1";
    desktop.workspace_id = "w1";
    state.shared.desktops.push_back(desktop);
    state.shared.windows.push_back(test_support::app_window("win", "board", {{"q", json::Value("a")}}, "d1"));
    state.link = qv::core::LinkStatus(qv::core::LinkConnected{});
    state.sync.merged = true;  // the layout is in step with the server's
    state.sync.device_id = server->device_id();
    test_support::add_shown_desktop(state);
    core = std::make_unique<core::Core>(std::move(state), std::make_unique<test_support::NullWriter>());
    server->link(*core);
    feature = attach_data_runtime(*core, test_support::without_ticker(), server_->seam());
  }
  void TearDown() override {
    HttpsSources::TearDown();
    if (server) server->stop();
  }
  std::string shown(std::string_view pointer) {
    feature->runtime->wait_idle();
    auto read = request(R"({"op":"data.read","window_id":"win"})");
    if (!read) return read.error().id.value_or("?");
    const json::Value* v = read->at("view").at("values").find(pointer);
    return v ? json::to_string(*v) : "<none>";
  }

  std::optional<qv::test_support::LinkedServer> server;
};

TEST_F(LinkedHttpsSources, PagesLoadAndAnActionWritesStateAndStorageThenRefreshes) {
  ASSERT_TRUE(request(R"({"op":"data.attach","window_id":"win","dormant":[]})"));
  EXPECT_EQ(shown("/ui/children/0/value"),
            R"({"status":"ready","value":"1,2","more":{"source":"pages","state":"ready","retry":false}})");
  EXPECT_EQ(shown("/ui/children/1/value"), R"({"status":"ready","value":"/echo/a"})");
  EXPECT_EQ(shown("/ui/children/2/value"), R"({"status":"ready","value":"none"})") << "the declared default";

  // The next pages, each through the public layer with the cursor the page before gave.
  for (const char* want : {R"({"status":"ready","value":"1,2,3,4","more":{"source":"pages","state":"ready","retry":false}})",
                           R"({"status":"ready","value":"1,2,3,4,5,6"})"}) {
    auto more = request(R"({"op":"data.more","window_id":"win","source":"pages"})");
    ASSERT_TRUE(more) << core_error_to_json(more.error());
    EXPECT_EQ(more->at("started"), json::Value(true));
    EXPECT_EQ(shown("/ui/children/0/value"), want);
  }
  auto none = request(R"({"op":"data.more","window_id":"win","source":"pages"})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->at("started"), json::Value(false)) << "the last page gave no cursor";

  auto acted = request(R"({"op":"data.act","window_id":"win","pointer":"/ui/children/3/on_click","event":"z"})");
  ASSERT_TRUE(acted) << core_error_to_json(acted.error());
  EXPECT_EQ(shown("/ui/children/1/value"), R"({"status":"ready","value":"/echo/z"})");
  EXPECT_EQ(shown("/ui/children/2/value"), R"({"status":"ready","value":"z"})") << "the written value is held at once";
  EXPECT_EQ(request(R"({"op":"data.read","window_id":"win"})")->at("state").at("q"), json::Value("z"));
  auto stored = request(R"({"op":"storage.get","window_id":"win","entry":"prefs"})");
  ASSERT_TRUE(stored) << core_error_to_json(stored.error());
  EXPECT_EQ(json::to_string(stored->at("result").at("content")), R"({"q":"z"})") << "the server holds the write";
}


// A stop while a request of a window is still under way, to a peer that takes the connection and never
// answers (not even the TLS greeting): the stop ends the request at once instead of waiting out its
// time limit, and the request answers, whether it is a source loading or a call step of an action.
constexpr const char* kStalled = R"json({"id":"stalled","name":"멈춤","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://public.test","paths":["/slow"]}],
  "sources":{"slow":{"kind":"request","permission":"api","path":"/slow"}},
  "ui":{"type":"text","value":{"expr":"$data.slow"}}})json";
constexpr const char* kStalledCall = R"json({"id":"caller","name":"호출","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://public.test","paths":["/slow"]}],
  "ui":{"type":"button","label":"c","on_click":[{"call":{"permission":"api","method":"GET","path":"/slow"}}]}})json";

TEST(HttpsSourcesStop, AStopEndsARequestToAPeerThatNeverAnswers) {
  struct Case {
    const char* name;
    const char* app_id;
    const char* app;
    std::vector<const char*> requests;  // the last one is under way when the core stops
  };
  const Case cases[] = {
      {"a source loading", "stalled", kStalled, {R"({"op":"data.attach","window_id":"w"})"}},
      {"a call step", "caller", kStalledCall,
       {R"({"op":"data.attach","window_id":"w"})", R"({"op":"data.act","window_id":"w","pointer":"/ui/on_click","event":null})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::test_support::CannedPeer peer(std::nullopt);
    ASSERT_NE(peer.port(), 0);
    https::TestSeam seam;
    seam.port = static_cast<std::uint16_t>(peer.port());
    seam.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
      return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
    };
    seam.is_public = [](const https::IpAddress&) { return true; };
    core::CoreState state;
    state.shared.app_versions.push_back(test_support::app_version(c.app_id, c.app));
    state.shared.windows.push_back(test_support::app_window("w", c.app_id));
    test_support::add_shown_desktop(state);
    auto core = std::make_unique<core::Core>(std::move(state), std::make_unique<test_support::NullWriter>());
    auto feature = attach_data_runtime(*core, test_support::without_ticker(), seam);
    for (std::size_t i = 0; i + 1 < c.requests.size(); ++i) ASSERT_TRUE(test_support::run_request(*core, c.requests[i]));
    auto pending = std::async(std::launch::async, [&] { return test_support::run_request(*core, c.requests.back()); });
    ASSERT_TRUE(qv::test_support::eventually([&] { return peer.connections() > 0; })) << "the request never reached the peer";
    auto stopped = std::async(std::launch::async, [&] { core->shut_down(); });
    const bool stop_at_once = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const bool answer_at_once = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    peer.stop();  // lets a stop or a request that waits for the peer go on (and the test end)
    stopped.get();
    EXPECT_TRUE(stop_at_once) << "the stop waited for the request's time limit";
    EXPECT_TRUE(answer_at_once) << "the request under way waited for its time limit after the stop";
    (void)pending.get();
    feature.reset();
    core.reset();
  }
}

}  // namespace
}  // namespace qv::runtime
