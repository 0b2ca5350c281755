/*
 * Runs store updates from end to end against a local server: a call picks a connected device,
 * sends it a "store.update_requested" event and waits until that device posts its answer. The
 * waiting call runs on its own thread while the test thread plays the shell, and the request_id
 * from the event ties the two together. A pending entry exists as long as the call waits; an
 * accepted answer, an invalid one, a cancelled device or the time limit removes it, and later
 * answers get 410. Streams are simulated by writing the session tables directly, so connect has to
 * come before start.
 */
#include "orchestrator/apps/store_updates.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "contract/codec/codec.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/runtime.h"
#include "platform/http/tests/http_client.h"
#include "platform/http/tests/test_support.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::apps {
namespace {

using http::testing::fetch;
using http::testing::Reply;
using Outcome = Result<decl::UpdateAppFromStoreResult, CoreError>;

// A started local server. Devices of the principal's account: "dev-a" (seen 03-02), "dev-b" (seen
// 03-01), "dev-c" (never seen); "dev-x" belongs to another account. Workspace "w1" is the account's,
// "w-other" the other account's.
struct StoreUpdateApi {
  // Members are destroyed in reverse order, so the server shuts down before its folder goes away,
  // and the runtime that runs the calls ends before the server.
  test_support::TempDir dir;
  std::unique_ptr<orch::EmbeddedOrchestrator> server;
  http::Runtime runtime{2};
  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;

  StoreUpdateApi() {
    auto o = test_support::start_server_in(dir.path);
    EXPECT_TRUE(o) << (o ? "" : o.error());
    server = std::move(*o);
    auto& state = *server->state();
    const std::string account = *orch::mcp_principal_account_id(state);
    {
      auto db = orch::lock_database(state);
      using test_support::add_device;
      add_device(**db, {"dev-a", "token-a", account, "A", "2026-01-01", std::nullopt, "2026-03-02"});
      add_device(**db, {"dev-b", "token-b", account, "B", "2026-01-02", std::nullopt, "2026-03-01"});
      add_device(**db, {"dev-c", "token-c", account, "C", "2026-01-03", std::nullopt, std::nullopt});
      // Has the latest last_seen_at of all four, so a choice that ignored the account would pick
      // this device.
      add_device(**db, {"dev-x", "token-x", "acct-other", "X", "2026-01-01", std::nullopt, "2026-03-09"});
    }
    qv::test_support::add_workspace(state, "w1");
    qv::test_support::add_workspace(state, "w-other", "dev-x");
    // Subscribed before a test can start a request, so next_request also finds events sent before
    // it is called.
    events = state.events.subscribe();
  }
  // versions has one entry per open stream, and the stream count is taken from its length: {16,
  // 17} means two streams. A second call for the same device replaces both values rather than
  // adding to them.
  void connect(const std::string& device, std::vector<std::uint32_t> versions = {17}) {
    (**orch::device_sessions(*server->state()).open_device_streams.lock())[device] = versions.size();
    (**orch::device_sessions(*server->state()).device_stream_versions.lock())[device] = std::move(versions);
  }
  // The call blocks until it is answered, so it needs its own thread for the test to answer it.
  // ask and wait are copied, but this is a plain pointer: the StoreUpdateApi must outlive the
  // future. A future from std::async waits for its task on destruction, so declaring it after the
  // api is enough.
  std::future<Outcome> start(StoreUpdateAsk ask, std::chrono::milliseconds wait = std::chrono::seconds(65)) {
    return std::async(std::launch::async, [this, ask, wait] {
      return http::testing::run_on(runtime, request_store_update(server->state(), ask, wait));
    });
  }
  // The next "store.update_requested" event, waiting for it.
  json::Value next_request() {
    for (int i = 0; i < 500; ++i) {
      while (auto e = events->try_receive()) {
        if (e->event["event"].as_string() == "store.update_requested") {
          EXPECT_TRUE(e->device_only);
          return e->event;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return json::Value();
  }
  // The token decides which device is answering. request_id goes into the path only, so a test can
  // put a different one into the body.
  Reply answer(const std::string& request_id, const std::string& body, const std::string& token = "token-a") {
    return fetch("POST", server->url + "/api/device/store-updates/" + request_id,
                 {"Authorization: Bearer " + token, "Content-Type: application/json"}, body);
  }
  // Tells whether a call is still registered as waiting under this id.
  bool pending(const std::string& request_id) { return (**apps::pending_store_updates(*server->state()).lock()).count(request_id); }
};

// Returns an empty string when the body is not JSON, is not an object, or has no text id, so a
// comparison with an expected id fails instead of crashing.
std::string error_id(const Reply& reply) {
  auto v = json::parse(reply.body);
  const json::Value* id = v && v->is_object() ? v->find("id") : nullptr;
  return id && id->is_string() ? std::string(id->as_string()) : "";
}
// Success reads as "ok" and an error without an id as "?", so one comparison covers the outcome.
std::string error_id(const Outcome& o) { return o ? "ok" : o.error().id.value_or("?"); }

// The results are compared as exact text, so this must stay compact and keep its members in the
// order the codec writes them.
constexpr const char* kOrigin = R"({"store_url":"https://store.example","store_app_id":"memo","release":4,"digest":"d"})";

// result is inserted as raw JSON, which lets a case send stray or oversized members.
std::string body(const std::string& request_id, const std::string& result) {
  return R"({"request_id":")" + request_id + R"(","result":)" + result + "}";
}

TEST(StoreUpdates, TheShellToAskIsChosenByTheRules) {
  StoreUpdateApi api;
  for (const char* d : {"dev-a", "dev-b", "dev-c", "dev-x"}) api.connect(d);
  using O = std::optional<std::string_view>;
  // An empty principal stands for a connection not bound to a device. requested is the device
  // named in the call, and workspace narrows the choice to the account that owns it.
  struct Case {
    const char* name;
    O principal, requested, workspace;
    std::string expected;  // a device id or an error id
  };
  // All four devices are connected for this table, so the results come from binding, account,
  // workspace and last seen time, not from missing streams. dev-c has no last seen time and loses
  // an open choice, yet wins when the connection is bound to it.
  const std::vector<Case> cases = {
      {"the connection's own device, though others were seen later", "dev-c", {}, {}, "dev-c"},
      {"the connection's own device named", "dev-c", "dev-c", {}, "dev-c"},
      {"another device than the connection's", "dev-c", "dev-a", {}, "MCP_STORE_UPDATE_DEVICE_FORBIDDEN"},
      {"a device of another account", {}, "dev-x", {}, "MCP_STORE_UPDATE_DEVICE_FORBIDDEN"},
      {"no such device", {}, "dev-zz", {}, "MCP_STORE_UPDATE_DEVICE_FORBIDDEN"},
      {"seen last wins", {}, {}, {}, "dev-a"},
      {"the account's workspace keeps the account's shells", {}, {}, "w1", "dev-a"},
      {"no shell of another account's workspace", {}, {}, "w-other", "MCP_STORE_UPDATE_DEVICE_REQUIRED"},
      {"named device and another account's workspace", {}, "dev-a", "w-other", "MCP_STORE_UPDATE_DEVICE_FORBIDDEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chosen = choose_store_update_device(*api.server->state(), c.principal, c.requested, c.workspace);
    EXPECT_EQ(chosen ? chosen->id : chosen.error().id.value_or("?"), c.expected);
  }

  // A device never seen loses to any seen one.
  (**orch::device_sessions(*api.server->state()).open_device_streams.lock()).erase("dev-a");
  (**orch::device_sessions(*api.server->state()).open_device_streams.lock()).erase("dev-x");
  // dev-b and dev-c are the account's remaining connected devices, and dev-b has a date.
  EXPECT_EQ(choose_store_update_device(*api.server->state(), {}, {}, {})->id, "dev-b");
  // Seen in the same second as "dev-b" (created 01-02): equal times go to the greater name, equal names to
  // the device later in the list (created later).
  struct Tie {
    const char* name_b;
    const char* name_c;
    const char* chosen;
  };
  // B against C gives dev-c for the greater name. Z against C gives dev-b although it was created
  // first, so the name outranks creation. With Same twice the creation date decides, 01-03 after
  // 01-02.
  for (const Tie& t : {Tie{"B", "C", "dev-c"}, Tie{"Z", "C", "dev-b"}, Tie{"B", "b", "dev-c"},
                       Tie{"Same", "Same", "dev-c"}}) {
    SCOPED_TRACE(std::string(t.name_b) + " / " + t.name_c);
    {
      // The block releases the database lock before the choice below reads the devices again.
      auto db = orch::lock_database(*api.server->state());
      ASSERT_TRUE(sql::execute(**db,
                               "UPDATE devices SET last_seen_at='2026-03-01', name=CASE id WHEN 'dev-b' THEN ?1 "
                               "ELSE ?2 END WHERE id IN ('dev-b','dev-c')",
                               {sql::Param(t.name_b), sql::Param(t.name_c)}));
    }
    EXPECT_EQ(choose_store_update_device(*api.server->state(), {}, {}, {})->id, t.chosen);
  }

  // A named device without a stream is offline, with its id as the detail.
  auto offline = choose_store_update_device(*api.server->state(), {}, "dev-a", {});
  // dev-b and dev-c still have streams here, so a named device that is offline is not replaced by
  // another one.
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().id, "MCP_STORE_UPDATE_DEVICE_OFFLINE");
  EXPECT_EQ(offline.error().details, std::vector<std::string>{"device_id: dev-a"});
  (**orch::device_sessions(*api.server->state()).open_device_streams.lock()).clear();
  // With no device named there is none to call offline, so the error asks for a device instead.
  EXPECT_EQ(choose_store_update_device(*api.server->state(), {}, {}, {}).error().id, "MCP_STORE_UPDATE_DEVICE_REQUIRED");
}

TEST(StoreUpdates, AnswersReachTheWaitingCallOnce) {
  StoreUpdateApi api;
  api.connect("dev-a");
  api.connect("dev-b");

  // Installed: the event carries no store_url and no replace; the tool reports the shell's result.
  auto call = api.start(StoreUpdateAsk{{}, std::string("dev-a"), {}, "memo", {}, false});
  json::Value event = api.next_request();
  // Copied into a string of its own, because event is assigned again for the next request.
  const std::string id(event["request_id"].as_string());
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(event.find("store_url"), nullptr);
  EXPECT_EQ(event.find("replace"), nullptr);
  EXPECT_EQ(event["expires_at"].as_string().size(), 24u);  // milliseconds and "Z"
  EXPECT_EQ(event["app_id"].as_string(), "memo");

  // Another device, and a body naming another request: refused, the call keeps waiting.
  Reply foreign = api.answer(id, body(id, R"({"status":"consent_required","consent_request_id":"c"})"), "token-b");
  // The refused body would have been a valid answer from dev-a. The call later ends as installed,
  // which shows that neither refused answer reached it.
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(error_id(foreign), "MCP_STORE_UPDATE_REPLY_DEVICE_MISMATCH");
  // The path names the right request and the token the right device; only the id inside the body
  // differs.
  Reply renamed = api.answer(id, body("other", R"({"status":"consent_required","consent_request_id":"c"})"));
  EXPECT_EQ(renamed.status, 403);
  EXPECT_EQ(error_id(renamed), "MCP_STORE_UPDATE_REQUEST_UNKNOWN");

  Reply ok = api.answer(id, body(id, std::string(R"({"status":"installed","origin":)") + kOrigin + R"(,"version":3})"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{}");
  Outcome installed = call.get();
  ASSERT_TRUE(installed.ok()) << error_id(installed);
  // The server puts request_id, device_id and app_id in front of the members the shell sent.
  EXPECT_EQ(codec::to_text(*installed), R"({"request_id":")" + id + R"(","device_id":"dev-a","app_id":"memo",)" +
                                            R"("status":"installed","origin":)" + kOrigin + R"(,"version":3})");
  // The first answer used up the id, so even a well-formed second one finds nothing waiting.
  Reply again = api.answer(id, body(id, R"({"status":"consent_required","consent_request_id":"c"})"));
  EXPECT_EQ(again.status, 410);
  EXPECT_FALSE(api.pending(id));

  // Consent required: no origin and no version; store_url and replace are passed on.
  call = api.start(StoreUpdateAsk{{}, std::string("dev-a"), {}, "memo", std::string("https://s"), true});
  event = api.next_request();
  const std::string id2(event["request_id"].as_string());
  EXPECT_EQ(event["store_url"].as_string(), "https://s");
  EXPECT_TRUE(event["replace"].as_bool());
  // The shell still gets 200, since asking for consent is a regular answer and ends the call just
  // as an installation does.
  EXPECT_EQ(api.answer(id2, body(id2, R"({"status":"consent_required","consent_request_id":"c9"})")).status, 200);
  Outcome consent = call.get();
  ASSERT_TRUE(consent.ok());
  EXPECT_EQ(codec::to_text(*consent), R"({"request_id":")" + id2 +
                                          R"(","device_id":"dev-a","app_id":"memo","status":"consent_required",)"
                                          R"("consent_request_id":"c9"})");

  // The shell's own error comes back unchanged.
  call = api.start(StoreUpdateAsk{{}, std::string("dev-a"), {}, "memo", {}, false});
  const std::string id3(api.next_request()["request_id"].as_string());
  const std::string shell_error = R"({"id":"STORE_X","code":"conflict","message":"m","details":["d1"]})";
  // Reporting an error is a valid answer too: the post succeeds while the waiting call fails with
  // the shell's error, whose code text "conflict" becomes ErrorCode::Conflict.
  EXPECT_EQ(api.answer(id3, body(id3, R"({"status":"error","error":)" + shell_error + "}")).status, 200);
  Outcome failed = call.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().id, "STORE_X");
  EXPECT_EQ(failed.error().code, ErrorCode::Conflict);
  EXPECT_EQ(failed.error().message, "m");
  EXPECT_EQ(failed.error().details, std::vector<std::string>{"d1"});
}

TEST(StoreUpdates, BadAnswersAndLostShellsEndTheWait) {
  struct Case {
    const char* name;
    // Plays the shell once the request is known, and returns the server's reply, or a default one
    // when nothing is posted.
    std::function<Reply(StoreUpdateApi&, const std::string& id)> act;
    int status;  // 0: no answer is posted
    std::string call_error;
  };
  const std::vector<Case> cases = {
      {"not JSON", [](StoreUpdateApi& api, const std::string& id) { return api.answer(id, "{nope"); }, 400,
       "MCP_STORE_UPDATE_REPLY_INVALID"},
      {"a variant with a stray member",
       [](StoreUpdateApi& api, const std::string& id) {
         return api.answer(id, body(id, R"({"status":"consent_required","consent_request_id":"c","x":1})"));
       },
       400, "MCP_STORE_UPDATE_REPLY_INVALID"},
      {"larger than 1 MiB",
       [](StoreUpdateApi& api, const std::string& id) {
         // The letters alone are 1048576 bytes, exactly 1 MiB, so the JSON around them takes the
         // body over the limit.
         return api.answer(id, body(id, R"({"status":"consent_required","consent_request_id":")" +
                                            std::string(1u << 20, 'a') + "\"}"));
       },
       413, "MCP_STORE_UPDATE_REPLY_INVALID"},
      {"the shell's last stream ends",
       [](StoreUpdateApi& api, const std::string&) {
         // Called directly because connect only fills in tables and there is no real stream whose
         // end could trigger it.
         cancel_device_store_updates(*api.server->state(), "dev-a");
         return Reply{};
       },
       0, "MCP_STORE_UPDATE_DEVICE_OFFLINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new server, so no stream, event or pending entry is left from the one
    // before.
    StoreUpdateApi api;
    api.connect("dev-a");
    auto call = api.start(StoreUpdateAsk{{}, std::string("dev-a"), {}, "memo", {}, false});
    const std::string id(api.next_request()["request_id"].as_string());
    Reply reply = c.act(api, id);
    if (c.status) {
      EXPECT_EQ(reply.status, c.status);
      // The poster and the waiting call receive the same error id. The HTTP status tells a
      // malformed body (400) from an oversized one (413).
      EXPECT_EQ(error_id(reply), "MCP_STORE_UPDATE_REPLY_INVALID");
    }
    EXPECT_EQ(error_id(call.get()), c.call_error);
    EXPECT_FALSE(api.pending(id));
    // The body is valid, so the 410 shows that the bad answer or the cancellation ended the
    // request for good and the shell cannot try again under the same id.
    EXPECT_EQ(api.answer(id, body(id, R"({"status":"consent_required","consent_request_id":"c"})")).status, 410);
  }
}

TEST(StoreUpdates, RefusalsBeforeSendingAndTheTimeOut) {
  StoreUpdateApi api;
  api.connect("dev-a", {16});
  // The device's single stream has version 16, which is too old, so the call returns without
  // anyone answering it.
  EXPECT_EQ(error_id(api.start(StoreUpdateAsk{{}, std::string("dev-a"), {}, "memo", {}, false}).get()),
            "MCP_STORE_UPDATE_DEVICE_VERSION_UNSUPPORTED");
  api.connect("dev-a", {16, 17});  // one new enough stream is enough
  // The wait is cut to 50 ms and nothing answers. The event can still be read after the call has
  // ended, because it stays queued in the receiver.
  auto call = api.start(StoreUpdateAsk{{}, std::string("dev-a"), {}, "memo", {}, false}, std::chrono::milliseconds(50));
  const std::string id(api.next_request()["request_id"].as_string());
  EXPECT_EQ(error_id(call.get()), "MCP_STORE_UPDATE_TIMEOUT");
  EXPECT_FALSE(api.pending(id));
  // An answer that comes after the time limit is treated like a repeated one.
  EXPECT_EQ(api.answer(id, body(id, R"({"status":"consent_required","consent_request_id":"c"})")).status, 410);
}

}  // namespace
}  // namespace qv::apps
