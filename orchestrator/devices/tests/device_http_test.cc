/*
 * Drives the device routes over real HTTP: layout reports and changes, the event stream and the
 * preferences. Each route test builds its own DeviceApi, which starts a server in a temporary
 * directory, adds one device for the local account and one for another, and opens a second
 * listener on the same state with fast keep-alives. Requests go to either listener, and results
 * are checked in the replies, the database and the session tables. Stream tests read until a
 * condition on the text received so far is met and then hang up, so they also check that the
 * server lets go of the stream.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/device_events_http.h"
#include "orchestrator/devices/preferences.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/router.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/sql/statement.h"
#include "platform/testing/eventually.h"

namespace qv::devices {
namespace {

using http::testing::fetch;
using http::testing::fetch_until;
using http::testing::Reply;
using test_support::TempDir;
using orch::EmbeddedOrchestrator;
using orch::start_embedded_orchestrator;
using orch::lock_database;
using orch::sha256_hex;
using orch::mcp_principal_account_id;

// Leaves out active_workspace_id, which a report may omit; the other members are required.
constexpr const char* kEmptyReport = R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_desktop_ids":{}})";

// A started local server with the device "dev-a" of the local account and "dev-b" of another account,
// and a second listener that serves only the event stream with a short keep-alive period.
struct DeviceApi {
  // Members are destroyed in reverse order, so the directory outlives the server that was started
  // in it, and the runtime outlives the listener that runs on it.
  TempDir dir;
  std::unique_ptr<EmbeddedOrchestrator> server;
  std::string account;
  http::Runtime runtime{2};
  std::unique_ptr<http::Server> events;

  DeviceApi() {
    auto o = test_support::start_server_in(dir.path);
    EXPECT_TRUE(o) << (o ? "" : o.error());
    server = std::move(*o);
    auto& state = *server->state();
    account = *mcp_principal_account_id(state);
    {
      // The inner block gives the database lock back before the listener starts serving requests
      // that need it.
      auto db = orch::lock_database(state);
      test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
      test_support::add_device(**db, {.id = "dev-b", .token = "token-b", .account_id = "acct-other", .name = "B"});
    }
    DeviceStreamSources sources;
    // Short enough for a test to see several ticks in about a second; hang-ups and revocations are
    // noticed at these ticks too.
    sources.ping_every = std::chrono::milliseconds(200);
    http::Router router;
    // The routes are added here without the /api/device prefix, so this listener answers at
    // /events and the main server at /api/device/events.
    add_device_event_routes(router, server->state(), sources);
    auto started = http::Server::start(runtime, std::make_shared<http::Router>(std::move(router)));
    EXPECT_TRUE(started);
    events = std::move(*started);
  }
  ~DeviceApi() {
    // Stopping comes first, so that no new stream can open here while the loop below waits for the
    // table to empty.
    if (events) events->stop();
    // A stream the client hung up on ends at its next keep-alive tick; its task must end while the runtime
    // still runs, or its frame (and the state it holds) would never be freed.
    auto streams_open = [&] {
      auto table = orch::device_sessions(*server->state()).open_device_streams.lock();
      return table && !(*table)->empty();
    };
    // Waits at most 100 times 50 ms, about 5 seconds, then goes on even if a stream is still
    // listed, so a stuck stream cannot hang the test run.
    for (int i = 0; i < 100 && streams_open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void sql(std::string_view q, sql::Params p = {}) {
    auto db = lock_database(*server->state());
    EXPECT_TRUE(sql::execute(**db, q, p)) << q;
  }
  std::string text(std::string_view q) {
    auto db = lock_database(*server->state());
    auto r = sql::query_row(**db, q, {}, sql::read_text0);
    // A failed query yields its error in angle brackets, so the comparison in the test fails and
    // prints the cause.
    return r ? *r : "<" + r.error().text + ">";
  }
  // Sends to the main server as dev-a unless another token is given. The JSON content type is
  // added only with a body; tests that need a different type call fetch directly.
  Reply call(const std::string& method, const std::string& path, const std::optional<std::string>& body = std::nullopt,
             std::vector<std::string> headers = {}, const std::string& token = "token-a") {
    headers.push_back("Authorization: Bearer " + token);
    if (body) headers.push_back("Content-Type: application/json");
    return fetch(method, server->url + "/api/device" + path, headers, body);
  }
  std::uint64_t streams_of(const std::string& device) {
    auto table = orch::device_sessions(*server->state()).open_device_streams.lock();
    // A device missing from the table counts as 0, the same as one whose count has dropped to 0.
    auto it = (*table)->find(device);
    return it == (*table)->end() ? 0 : it->second;
  }
  // Waits until the device has no open stream (the server notices a hang-up at its next write).
  bool released(const std::string& device) {
    return test_support::eventually([&] { return streams_of(device) == 0; });
  }
};

// Gives the error id of a reply, or the whole body in angle brackets when there is none, so that a
// failed check shows what the server sent.
std::string id_of(const std::string& body) {
  auto v = json::parse(body);
  const json::Value* m = v && v->is_object() ? v->find("id") : nullptr;
  return m && m->is_string() ? std::string(m->as_string()) : "<" + body + ">";
}

// The "event" of every data line, and "ping" for each keep-alive, in order.
std::vector<std::string> items_of(const std::string& body) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t end = body.find("\n\n", pos);
    // Reading can stop in the middle of an event; a tail without its closing blank line is left
    // out.
    if (end == std::string::npos) break;
    std::string item = body.substr(pos, end - pos);
    pos = end + 2;
    if (item == ": ping") {
      out.push_back("ping");
    } else if (item.rfind("data: ", 0) == 0) {
      // Skips the six characters of "data: ". An event whose JSON does not parse or has no "event"
      // member becomes "<bad>", which matches no expected name.
      auto v = json::parse(item.substr(6));
      out.push_back(v && v->is_object() && v->find("event") ? std::string(v->find("event")->as_string()) : "<bad>");
    } else {
      // Anything else is kept in brackets rather than dropped, so an unexpected line breaks the
      // comparison of the list.
      out.push_back("<" + item + ">");
    }
  }
  return out;
}

// One workspace, one desktop and one shortcut that refer to each other. The shortcut's id is its
// desktop id and app id joined by a slash, a form the server checks. The extra text goes in just
// before the closing brace, so it has to bring its own leading comma.
std::string changes(const std::string& extra = "") {
  return R"({"workspaces":[{"id":"w1","name":"One","created_at":"c1","updated_at":"u1"}],)"
         R"("desktops":[{"id":"d1","workspace_id":"w1","name":"D","position":0,"created_at":"c1","updated_at":"u1"}],)"
         R"("desktop_shortcuts":[{"id":"d1/calc","desktop_id":"d1","app_id":"calc","column":0,"row":0,"created_at":"c","updated_at":"u"}])" +
         extra + "}";
}

TEST(DeviceLayoutRoutes, ReportsAreReadStrictlyAndStored) {
  DeviceApi api;
  struct Case {
    const char* name;
    std::string body;
    const char* type;
  } refused[] = {
      {"no folders", R"({"workspaces":[],"desktops":[],"windows":[],"active_desktop_ids":{}})", "application/json"},
      {"extra key", R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_desktop_ids":{},"x":1})",
       "application/json"},
      {"trailing text", std::string(kEmptyReport) + " x", "application/json"},
      {"not json type", kEmptyReport, "text/plain"},
  };
  // Each body differs from an accepted report in one respect: a member missing, one too many, text
  // after the end, or the wrong content type. All four give the same error id.
  for (const Case& c : refused) {
    Reply r = fetch("PUT", api.server->url + "/api/device/layout",
                    {"Authorization: Bearer token-a", std::string("Content-Type: ") + c.type}, c.body);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(id_of(r.body), "SERVER_LAYOUT_REPORT_BODY_INVALID") << c.name;
  }
  // A refused report must leave no row behind.
  EXPECT_EQ(api.text("SELECT CAST(count(*) AS TEXT) FROM device_layouts WHERE device_id='dev-a'"), "0");
  // A content type ending in +json is accepted as JSON as well.
  Reply ok = fetch("PUT", api.server->url + "/api/device/layout",
                   {"Authorization: Bearer token-a", "Content-Type: application/vnd.shell+json"}, kEmptyReport);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{}");
  // What is stored is the report encoded again, not the bytes sent: active_workspace_id appears as
  // null although the request left it out.
  EXPECT_EQ(api.text("SELECT layout FROM device_layouts WHERE device_id='dev-a'"),
            R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_workspace_id":null,"active_desktop_ids":{}})");
}

TEST(DeviceLayoutRoutes, ChangesAreCheckedAppliedAndCutByRegistryVersion) {
  DeviceApi api;
  // With nothing to change, the reply is an empty object too.
  Reply empty = api.call("POST", "/layout/changes", "{}");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{}");

  Reply none = api.call("POST", "/layout/changes", changes());
  ASSERT_EQ(none.status, 200) << none.body;
  // A request without a registry header is treated like an old shell: the reply leaves out the
  // shortcuts but keeps the workspaces.
  EXPECT_EQ(none.body.find("desktop_shortcuts"), std::string::npos);
  EXPECT_NE(none.body.find(R"("workspaces":[{"id":"w1")"), std::string::npos);
  struct Case {
    const char* header;
    bool shortcuts;
  } cases[] = {{"0x10", false}, {"14", false}, {"15", true}, {"+16", true}};
  // Shortcuts are sent from version 15 on. "0x10" is not read as 16 and so gets none, while "+16"
  // is accepted as 16.
  for (const Case& c : cases) {
    Reply r = api.call("POST", "/layout/changes", changes(), {std::string("x-quorvellanta-registry: ") + c.header});
    ASSERT_EQ(r.status, 200) << c.header;
    EXPECT_EQ(r.body.find(R"("desktop_shortcuts":[{"id":"d1/calc")") != std::string::npos, c.shortcuts) << c.header;
  }

  struct Refusal {
    const char* name;
    std::string body;
    const char* id;
  } refusals[] = {
      {"swapped shortcut id",
       R"({"desktop_shortcuts":[{"id":"calc/d1","desktop_id":"d1","app_id":"calc","column":0,"row":0,"created_at":"c","updated_at":"u"}]})",
       "SERVER_LAYOUT_CHANGE_BODY_INVALID"},
      {"null list", R"({"windows":null})", "SERVER_LAYOUT_CHANGE_BODY_INVALID"},
      {"blank sharing entry",
       R"({"desktops":[{"id":"d1","workspace_id":"w1","name":"D","position":0,"sharing":["  "],"created_at":"c","updated_at":"u"}]})",
       "SERVER_LAYOUT_CHANGE_SHARING_ID_INVALID"},
      {"window state over 64 KiB",
       R"({"windows":[{"id":"v","desktop_id":"d1","app_id":"a","app_version":1,"rect":[0,0,1,1],"z":0,"state":{"k":")" +
           std::string(70000, 'x') + R"("},"created_at":"c","updated_at":"u"}]})",
       "SERVER_LAYOUT_CHANGE_STATE_TOO_LARGE"},
  };
  // Each body breaks one rule. The shortcut id has its two halves swapped, the list is null, the
  // sharing entry holds only spaces, and the window state has 70000 characters where 64 KiB is
  // 65536.
  for (const Refusal& c : refusals) {
    Reply r = api.call("POST", "/layout/changes", c.body);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(id_of(r.body), c.id) << c.name;
  }
  // The refused window must not have been stored.
  EXPECT_EQ(api.text("SELECT CAST(count(*) AS TEXT) FROM windows"), "0");
}

TEST(DeviceEventStream, SnapshotsThenPingsAndReleaseOnHangUp) {
  DeviceApi api;
  ASSERT_EQ(api.call("POST", "/layout/changes", changes()).status, 200);
  // Waiting for the first ping ensures that the opening snapshots are complete, since the
  // keep-alive follows them. fetch_until then closes the connection.
  Reply r = fetch_until(api.events->url() + "/events",
                        {"Authorization: Bearer token-a", "x-quorvellanta-registry: 6"},
                        [](const std::string& body) { return body.find(": ping") != std::string::npos; });
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type").value_or(""), "text/event-stream");
  EXPECT_EQ(items_of(r.body), (std::vector<std::string>{"apps.snapshot", "layout.snapshot", "ping"}));
  // Version 6 knows neither shortcuts nor wallpapers.
  EXPECT_EQ(r.body.find("desktop_shortcuts"), std::string::npos);
  EXPECT_NE(r.body.find(R"("workspaces":[{"id":"w1")"), std::string::npos);
  // The hang-up is seen only at the server's next write, so the count has to be waited for. The
  // device must have left the layout sync table as well, or it would go on being treated as a
  // syncing shell.
  EXPECT_TRUE(api.released("dev-a"));
  EXPECT_TRUE((**orch::device_sessions(*api.server->state()).layout_sync_devices.lock()).empty());
}

TEST(DeviceEventStream, WithoutHeadersOnlyTheAppsSnapshot) {
  DeviceApi api;
  bool counted = false;
  Reply r = fetch_until(api.events->url() + "/events", {"Authorization: Bearer token-a"}, [&](const std::string& body) {
    if (body.find(": ping") == std::string::npos) return false;
    // Looked up inside the callback because the stream is open only while fetch_until is reading;
    // after it returns the count may already be 0.
    counted = api.streams_of("dev-a") == 1;
    return true;
  });
  // Without a registry version the stream carries no layout or preferences snapshots.
  EXPECT_EQ(items_of(r.body), (std::vector<std::string>{"apps.snapshot", "ping"}));
  EXPECT_TRUE(counted);
  // Opening the stream has also recorded when the device was last seen.
  EXPECT_NE(api.text("SELECT coalesce(last_seen_at,'none') FROM devices WHERE id='dev-a'"), "none");
}

TEST(DeviceEventStream, NewerShellsGetPreferencesAndCommentSnapshots) {
  DeviceApi api;
  // Uses the main server, which lacks the fast pings, so the end is recognised by the store app's
  // values instead of a keep-alive.
  Reply r = fetch_until(api.server->url + "/api/device/events",
                        {"Authorization: Bearer token-a", "x-quorvellanta-registry: 14",
                         R"(x-quorvellanta-supported: {"blocks":60,"modules":{"storage":3,"connection":1},"assets":[]})"},
                        [](const std::string& body) { return body.find("app_values.snapshot\",\"app_id\":\"store\"") != std::string::npos; });
  auto items = items_of(r.body);
  std::vector<std::string> expected = {"apps.snapshot", "preferences.snapshot", "app_comments.snapshot",
                                       "connections.snapshot", "layout.snapshot"};
  // The order is part of the check: account-wide snapshots first, then the layout, then one event
  // for each of nine apps' values.
  for (int i = 0; i < 9; ++i) expected.push_back("app_values.snapshot");
  // Storage snapshots (one per registry app declaring storage) come before the app values; there are none here.
  EXPECT_EQ(items, expected);
  EXPECT_NE(r.body.find(R"("event":"app_values.snapshot","app_id":"profiler")"), std::string::npos);
}

TEST(DeviceEventStream, RefusedWithoutAValidToken) {
  DeviceApi api;
  // No header, an unknown token, and a valid token behind a lower-case "bearer": the scheme name
  // is matched exactly.
  for (const std::string& auth : {std::string(), std::string("Authorization: Bearer nope"),
                                  std::string("Authorization: bearer token-a")}) {
    std::vector<std::string> headers;
    if (!auth.empty()) headers.push_back(auth);
    Reply r = fetch("GET", api.events->url() + "/events", headers);
    EXPECT_EQ(r.status, 401) << auth;
    EXPECT_EQ(id_of(r.body), "SERVER_HTTP_DEVICE_AUTH_REJECTED") << auth;
  }
  // A refused request must not be counted as an open stream.
  EXPECT_EQ(api.streams_of("dev-a"), 0u);
}

TEST(DeviceEventStream, LiveLayoutChangesReachTheAccountsSyncingShells) {
  DeviceApi api;
  std::thread poster;
  bool posted = false;
  // dev-b belongs to another account: its stream must not see the change.
  std::string other;
  // Read on its own thread so that both streams are open at the same time. Six pings at 200 ms
  // take more than a second, long enough for the change to have shown up here if it were sent to
  // the wrong account.
  std::thread other_stream([&] {
    other = fetch_until(api.events->url() + "/events", {"Authorization: Bearer token-b", "x-quorvellanta-registry: 16"},
                        [](const std::string& body) {
                          int pings = 0;
                          for (std::size_t p = body.find(": ping"); p != std::string::npos; p = body.find(": ping", p + 1))
                            ++pings;
                          return pings >= 6;
                        })
                .body;
  });
  Reply r = fetch_until(api.events->url() + "/events", {"Authorization: Bearer token-a", "x-quorvellanta-registry: 16"},
                        [&](const std::string& body) {
                          // The callback runs again as more text arrives, so the flag makes sure
                          // the change is posted once. Waiting for a ping puts the post after the
                          // snapshots, so the change has to arrive as a live event.
                          if (!posted && body.find(": ping") != std::string::npos) {
                            posted = true;
                            // Posted from another thread, because a request made inside the
                            // callback would hold up the reading of the stream it is meant to
                            // reach.
                            poster = std::thread([&] { api.call("POST", "/layout/changes", changes()); });
                          }
                          return body.find("layout.changed") != std::string::npos;
                        });
  poster.join();
  // Has to come before the text of the other stream is looked at, since that thread writes it.
  other_stream.join();
  auto items = items_of(r.body);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back(), "layout.changed");
  // This shell announced version 16, so its live event keeps the shortcuts.
  EXPECT_NE(r.body.find(R"("desktop_shortcuts":[{"id":"d1/calc")"), std::string::npos);
  EXPECT_EQ(other.find("layout.changed"), std::string::npos);
}

TEST(DeviceEventStream, ARevokedDeviceLosesItsStreamAtTheNextTick) {
  DeviceApi api;
  bool revoked = false;
  Reply r = fetch_until(api.events->url() + "/events", {"Authorization: Bearer token-a"}, [&](const std::string& body) {
    if (!revoked && body.find(": ping") != std::string::npos) {
      revoked = true;
      // Changes the row directly instead of calling the revocation function, so the stream has to
      // find out by itself when it looks at the device again.
      api.sql("UPDATE devices SET revoked_at='2026-02-01T00:00:00Z' WHERE id='dev-a'");
    }
    return false;  // read until the server ends the stream
  });
  // No error means that the server ended the stream in an orderly way and the client did not run
  // into a timeout.
  EXPECT_TRUE(r.error.empty()) << r.error;
  // One ping only: the tick after the revocation ends the stream instead of sending another.
  EXPECT_EQ(items_of(r.body), (std::vector<std::string>{"apps.snapshot", "ping"}));
  EXPECT_TRUE(api.released("dev-a"));
}

TEST(DeviceEventStream, SupportedHeaderForms) {
  // Space after the JSON is allowed, but other text is not. A module name outside ASCII, a wrong
  // member type and a missing header also give no value.
  EXPECT_TRUE(read_supported_header(R"({"blocks":54,"modules":{"storage":3},"assets":[]} )").has_value());
  EXPECT_FALSE(read_supported_header(R"({"blocks":54,"modules":{},"assets":[]} x)").has_value());
  EXPECT_FALSE(read_supported_header("{\"blocks\":54,\"modules\":{\"\xC3\xA9\":1},\"assets\":[]}").has_value());
  EXPECT_FALSE(read_supported_header(R"({"blocks":"x"})").has_value());
  EXPECT_FALSE(read_supported_header(std::nullopt).has_value());
}

TEST(PreferenceRoutes, ReadChangedAndAnnounced) {
  DeviceApi api;
  Reply first = api.call("GET", "/preferences");
  EXPECT_EQ(first.status, 200);
  // Nothing is stored yet, so this is the default value with revision 0.
  EXPECT_EQ(first.body, R"({"revision":0,"default_message_app_id":null,"asked_message_app_ids":[]})");
  Reply answer = api.call("POST", "/preferences/answer", R"({"app_id":"agent","use_as_default":false})");
  EXPECT_EQ(answer.body, R"({"revision":1,"default_message_app_id":null,"asked_message_app_ids":["agent"]})");
  // The second answer for the same app sets the default and raises the revision, but does not list
  // the app twice.
  answer = api.call("POST", "/preferences/answer", R"({"app_id":"agent","use_as_default":true})");
  EXPECT_EQ(answer.body, R"({"revision":2,"default_message_app_id":"agent","asked_message_app_ids":["agent"]})");
  // A null app clears the default; that the user was asked about it is remembered.
  Reply cleared = api.call("POST", "/preferences/default", R"({"app_id":null})");
  EXPECT_EQ(cleared.body, R"({"revision":3,"default_message_app_id":null,"asked_message_app_ids":["agent"]})");

  // Its only content is a text, with nothing that receives messages, so it exists but cannot be
  // chosen.
  qv::test_support::publish_definition(*api.server->state(),
                                       R"({"id":"plain","name":"Plain","requires":{"blocks":40},"ui":{"type":"text","value":"hi"}})");
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string> body;
    const char* type;
    long status;
    const char* id;
  } cases[] = {
      {"unknown app", "/preferences/default", R"({"app_id":"nope"})", "application/json", 404,
       "SERVER_PREFERENCES_APP_NOT_FOUND"},
      {"app that cannot receive", "/preferences/default", R"({"app_id":"plain"})", "application/json", 400,
       "SERVER_PREFERENCES_APP_NOT_RECEIVABLE"},
      {"no json type", "/preferences/answer", R"({"app_id":"agent","use_as_default":true})", "text/plain", 400,
       "SERVER_PREFERENCES_BODY_INVALID"},
      {"missing member", "/preferences/answer", R"({"app_id":"agent"})", "application/json", 400,
       "SERVER_PREFERENCES_BODY_INVALID"},
  };
  // The first two cases fail on the app itself, the last two on the request before an app is
  // considered. An unknown app is a 404, the others are 400.
  for (const Case& c : cases) {
    Reply r = fetch("POST", api.server->url + "/api/device" + c.path,
                    {"Authorization: Bearer token-a", std::string("Content-Type: ") + c.type}, c.body);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(id_of(r.body), c.id) << c.name;
  }
  Reply refused = api.call("POST", "/preferences/default", R"({"app_id":"plain"})");
  EXPECT_NE(refused.body.find("Plain은 메시지를 받는 앱으로 선택할 수 없습니다."), std::string::npos);
  // Still revision 3: the refused requests neither changed nor counted as a change.
  EXPECT_EQ(api.call("GET", "/preferences").body,
            R"({"revision":3,"default_message_app_id":null,"asked_message_app_ids":["agent"]})");
  // Another account keeps its own preferences.
  EXPECT_EQ(api.call("GET", "/preferences", std::nullopt, {}, "token-b").body,
            R"({"revision":0,"default_message_app_id":null,"asked_message_app_ids":[]})");

  // Once a holder of the database lock has failed, the read is not tried and fails with its own error.
  auto& state = *api.server->state();
  // Shows that the read works on this state, so the failure below can come only from the lock.
  ASSERT_TRUE(read_account_preferences_locked(state, api.account).ok());
  // Marks the lock as if a holder had failed. This comes last because the requests above need the
  // database.
  state.database.lock()->poison();
  auto failed = read_account_preferences_locked(state, api.account);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), err_server_preferences_read_failed(std::nullopt));
}

// The app chosen as the default message receiver is checked against its stored definition, read from the
// stored text itself: a member given twice there makes the definition unreadable, and nothing is changed.
TEST(PreferenceRoutes, AStoredDefinitionWithAMemberGivenTwiceDoesNotRead) {
  DeviceApi api;
  qv::test_support::publish_definition(*api.server->state(),
                                       R"({"id":"plain","name":"Plain","requires":{"blocks":40},"ui":{"type":"text","value":"hi"}})");
  // Replaces the stored text after a normal publish, so the app is still found and only the
  // reading of its definition fails.
  api.sql("UPDATE app_versions SET definition=?1 WHERE app_id='plain'",
          {std::string(R"({"id":"plain","name":"Plain","name":"Plain","requires":{"blocks":40},"ui":{"type":"text","value":"hi"}})")});
  Reply r = api.call("POST", "/preferences/default", R"({"app_id":"plain"})");
  EXPECT_EQ(id_of(r.body), "SERVER_PREFERENCES_READ_FAILED") << r.body;
  // The reader's own message, with the field and position, is passed on in the reply.
  EXPECT_NE(r.body.find("duplicate field `name` at line 1 column"), std::string::npos) << r.body;
  // The check fails before the revision is raised, so the account still reads as never changed.
  EXPECT_EQ(api.call("GET", "/preferences").body,
            R"({"revision":0,"default_message_app_id":null,"asked_message_app_ids":[]})");
}

}  // namespace
}  // namespace qv::devices
