// Requests through a window's connection permission: the checks before anything is sent, the relay
// without a link, and the OAuth road against the test authorization server's API (one refresh and one
// retry after a refused token, then a login is asked for).
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "core/state/testing/link_statuses.h"
#include "core/connections/connection_requests.h"
#include "core/connections/oauth_login.h"
#include "core/connections/stored_logins.h"
#include "core/connections/tests/oauth_peer.h"
#include "core/data_runtime/tests/core_harness.h"
#include "platform/json/reader.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_dir.h"

namespace qv::connections {
namespace {

using runtime::test_support::app_version;
using runtime::test_support::app_window;

// Drives connection_call through a real core, stored logins in a temporary directory and local
// HTTP servers, and reduces each outcome to one string: an error id, "login required" or "reply".
// Each test builds its own Fixture, skips when the python peer did not start, and logs in first
// where a token is needed. To get a broken answer, a test stores the connections again with a
// base_url at a CannedPeer, or sets a link to one; for the OAuth connection the issuer stays at
// the peer that made the login. Request counts on the servers then show whether something was
// sent, or sent twice.
constexpr const char* kApp = R"json({"id":"mailer","name":"메일","requires":{"blocks":36,"modules":{"connection":1}},
  "permissions":[
    {"module":"connection","id":"read","connection":"mail","access":"read","label":"읽기"},
    {"module":"connection","id":"write","connection":"mail","access":"readwrite","label":"쓰기"},
    {"module":"connection","id":"relayed","connection":"relay","access":"read","label":"중계"},
    {"module":"files","id":"docs","label":"문서","access":"read"}],
  "ui":{"type":"text","value":"x"}})json";

// The order of the members matters. logins is built on *core and declared after it, so it is
// destroyed first, and dir comes first so that the directory outlives whatever uses it. core and
// logins are pointers because the state has to be filled in before a Core can take it.
struct Fixture {
  test_support::TempDir dir;
  std::unique_ptr<core::Core> core;
  std::unique_ptr<StoredLogins> logins;
  test::OauthPeer peer;

  // The default leaves the core without a link, which the relay case of the first test relies on.
  // A string other than "offline" is looked up as a named link status; the relay test passes
  // "connected".
  explicit Fixture(const char* link_state = "offline") {
    core::CoreState state;
    state.shared.app_versions.push_back(app_version("mailer", kApp));
    state.shared.windows.push_back(app_window("w1", "mailer"));
    // The string_view makes this a comparison of text; two const char* would be compared by
    // address.
    state.link = std::string_view(link_state) == "offline" ? qv::core::testing::link_offline_with_reason() : qv::core::testing::link_status_named(link_state);
    core = std::make_unique<core::Core>(std::move(state), std::make_unique<runtime::test_support::NullWriter>());
    core->set_data_dir(dir.path);
    // "mail" is not writable although the app's "write" permission asks for readwrite, so a write
    // through that permission passes the permission and is stopped by the connection. Its paths
    // admit /api/ alone. peer is already built here, because members are initialized before the
    // constructor body runs.
    core->store_connections({*json::parse(R"({"name":"mail","kind":"oauth","writable":false,"base_url":")" + peer.base() +
                                          R"(","issuer":")" + peer.base() + R"(","paths":["/api/"]})"),
                             *json::parse(R"({"name":"relay","kind":"relay","base_url":"https://r.test","writable":false})")});
    logins = std::make_unique<StoredLogins>(*core);
  }
  // Fills in an ordinary call from window w1. The bytes and text flags keep their defaults, so a
  // test that needs them builds its ConnectionCall itself.
  core::ConnectionCallResult call(const std::string& permission, def::HttpMethod method, const std::string& path) {
    core::ConnectionCall c;
    c.window_id = "w1";
    c.permission = permission;
    c.method = method;
    c.path = path;
    // The space in "x y" has to be encoded on the way out; the first successful request checks
    // that the server read the same value back.
    c.query = {{"b", "2"}, {"a", "x y"}};
    return connection_call(*core, *logins, c);
  }
  // Runs a whole login for "mail" as the core holds it, and tells only whether it worked. It needs
  // the peer to be ready, so tests call it after their skip check.
  bool log_in() {
    auto info = core::find_connection_info(*core, "mail");
    LoginOptions o;
    o.browser_wait = std::chrono::seconds(20);
    auto open = [](const std::string& address) -> Result<void, OpenFailure> {
      // The page is followed on a thread of its own and the opener returns at once, because the
      // callback at the end of that page is answered by the very login that called the opener. The
      // address is copied since the thread outlives the reference.
      std::thread([address] { (void)test::follow_login(address); }).detach();
      return Ok();
    };
    return static_cast<bool>(oauth_login(*info, "desk", open, *logins, o));
  }
};

// An error without an id becomes "?", which no case expects, so it fails visibly. "reply" stands
// for any HTTP status the server gave, a 404 or 500 included; tests that care look at the status
// themselves.
std::string error_id(const core::ConnectionCallResult& r) {
  if (const auto* e = std::get_if<CoreError>(&r)) return e->id.value_or("?");
  if (std::holds_alternative<core::LoginRequired>(r)) return "login required";
  return "reply";
}

// No login is made here, so each refusal must come before a token is looked for: a GET of /admin
// gives the path error and not "login required". The two write cases stop at different places. PUT
// through "read" fails on the permission's access, while POST through "write" passes that and
// fails on the connection's writable:false.
TEST(ConnectionRequests, ChecksBeforeAnythingIsSent) {
  Fixture f;
  // GTEST_SKIP returns from the function it stands in, so this check is repeated in each test body
  // and cannot move into Fixture.
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  using M = def::HttpMethod;
  struct Case {
    const char* name;
    const char* permission;
    M method;
    const char* path;
    const char* want;
  } cases[] = {
      {"a write through a read permission", "read", M::Put, "/api/x", "CONN_AUTHORIZE_READ_ONLY"},
      {"a connection that is not writable", "write", M::Post, "/api/x", "CONN_AUTHORIZE_WRITE_DENIED"},
      {"a path outside the allowed ones", "read", M::Get, "/admin", "CONN_AUTHORIZE_PATH_DENIED"},
      {"an unsafe path", "read", M::Get, "/api/../admin", "CONN_AUTHORIZE_PATH_DENIED"},
      {"a files permission", "docs", M::Get, "/api/x", "CONN_AUTHORIZE_PERMISSION_MISSING"},
      {"an undeclared permission", "nope", M::Get, "/api/x", "CONN_AUTHORIZE_PERMISSION_MISSING"},
      {"a relay without a link", "relayed", M::Get, "/x", "CONN_REQUEST_RELAY_DISCONNECTED"},
      {"no login yet", "read", M::Get, "/api/x", "login required"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_id(f.call(c.permission, c.method, c.path)), c.want) << c.name;
  // Looked at after the whole table, so one stray request from any of the rows would show.
  EXPECT_EQ(f.peer.count("api"), 0u);
  // Permission and path are ones that window w1 could use; the unknown window w9 is the one thing
  // wrong with this call.
  core::ConnectionCall gone;
  gone.window_id = "w9";
  gone.permission = "read";
  gone.path = "/api/x";
  EXPECT_EQ(error_id(connection_call(*f.core, *f.logins, gone)), "CONN_AUTHORIZE_WINDOW_NOT_FOUND");
}

// The peer's counts add up over the whole test. The three rounds that send something leave the API
// count at 1, then 1 + 2 = 3, then 3 + 2 = 5.
TEST(ConnectionRequests, ARefusedTokenIsRefreshedOnceAndRetriedOnce) {
  Fixture f;
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  ASSERT_TRUE(f.log_in());
  auto ok = f.call("read", def::HttpMethod::Get, "/api/items");
  ASSERT_EQ(error_id(ok), "reply");
  const auto& reply = std::get<core::ConnectionCallReply>(ok);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.mime, std::optional<std::string>("application/json"));
  auto body = json::parse(reply.body);
  ASSERT_TRUE(body);
  // The API echoes the query it decoded, so this proves that the space survived the encoding.
  EXPECT_EQ(body->at("query").at("a").as_string(), "x y");
  EXPECT_EQ(f.peer.count("api"), 1u);

  // Refused, refreshed, answered: two requests, one refresh.
  f.peer.control(R"({"expire_all":true})");
  ASSERT_EQ(error_id(f.call("read", def::HttpMethod::Get, "/api/items")), "reply");
  // One request before, then the refused one and its repeat with the new token.
  EXPECT_EQ(f.peer.count("api"), 3u);
  EXPECT_EQ(f.peer.count("token_refresh"), 1u);

  // Refused again after the refresh: exactly two requests, the stored tokens go, a login is asked for.
  f.peer.control(R"({"expire_all":true,"refresh_status":200,"refresh_body":{"access_token":"unknown-here"}})");
  // The refresh itself succeeds here, but hands out a token the API does not know, so the repeated
  // request is refused as well. That second refusal must end the call and not start another
  // refresh.
  EXPECT_EQ(error_id(f.call("read", def::HttpMethod::Get, "/api/items")), "login required");
  EXPECT_EQ(f.peer.count("api"), 5u);
  auto stored = f.logins->find_login("mail");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->access_token || stored->refresh_token);
  // Dropping the tokens keeps the client's registration, which a later login can use again.
  EXPECT_TRUE(stored->client_id);
  // Nothing stored, nothing sent.
  EXPECT_EQ(error_id(f.call("read", def::HttpMethod::Get, "/api/items")), "login required");
  EXPECT_EQ(f.peer.count("api"), 5u);
}

TEST(ConnectionRequests, AnyOtherStatusIsAnAnswer) {
  Fixture f;
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  ASSERT_TRUE(f.log_in());
  // Refused although it would resolve to /api/x, which lies under the allowed prefix: the ".."
  // itself is enough.
  auto missing = f.call("read", def::HttpMethod::Get, "/api/../api/x");
  EXPECT_EQ(error_id(missing), "CONN_AUTHORIZE_PATH_DENIED");
  // The API answers 404 for what it does not serve under the allowed prefix: that is a reply.
  f.core->store_connections({*json::parse(R"({"name":"mail","kind":"oauth","writable":false,"base_url":")" + f.peer.base() +
                                          R"(","issuer":")" + f.peer.base() + R"("})")});
  // The connection was stored again without `paths`, so /nothing now passes the check that would
  // have refused it and reaches the server. The login made earlier still serves the changed
  // connection.
  auto not_found = f.call("read", def::HttpMethod::Get, "/nothing");
  ASSERT_EQ(error_id(not_found), "reply");
  EXPECT_EQ(std::get<core::ConnectionCallReply>(not_found).status, 404);
}

// Builds a raw HTTP answer. `head` is the status line after the version, and may carry header
// lines joined by \r\n but without a line end of its own. A `length` above the body's size makes
// an answer that breaks off: "abc" with 100 promises 97 bytes that do not come.
std::string http_answer(const std::string& head, const std::string& body, std::optional<std::size_t> length = std::nullopt) {
  return "HTTP/1.1 " + head + "\r\nContent-Length: " + std::to_string(length.value_or(body.size())) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The connection's own server answering wrongly, partly or not at all, and answers at the size bounds:
// what the caller gets, and that one request was sent each time.
TEST(ConnectionRequests, WhatTheServerAnswersIsWhatTheCallerGets) {
  Fixture f;
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  ASSERT_TRUE(f.log_in());
  // 16u << 20 is 16777216 and 20u << 20 is 20971520. The table tests each bound with a body of
  // exactly that size, which is a reply, and with one byte more, which is an error.
  const std::size_t text_cap = 16u << 20, bytes_cap = 20u << 20;
  struct Case {
    const char* name;
    // An empty string makes the server close the connection without answering.
    std::string answer;
    bool bytes;
    const char* want;  // an error id, or "reply"
    // Only the end is compared where the front is the network's own wording.
    const char* detail_end;  // "" when the error has no detail
    // Looked at for replies only. It is empty both when the answer has no Content-Type and when
    // the header holds a byte outside visible ASCII.
    std::optional<std::string> mime;
    // When set, the body has to be valid UTF-8. In "ab\xff" "cd" the bad byte is at index 2, and
    // "ab\xed\x95" ends after two bytes of a character that starts at index 2. Without the flag
    // the same bytes pass through. The literal is split because \xff would otherwise take the "cd"
    // as further hex digits.
    bool text = false;  // the body is wanted as text
  } cases[] = {
      {"closed unanswered", "", false, "CONN_REQUEST_OAUTH_UNREACHABLE", "; host=127.0.0.1", std::nullopt},
      {"not HTTP", "hello\r\n\r\n", false, "CONN_REQUEST_OAUTH_UNREACHABLE", "; host=127.0.0.1", std::nullopt},
      {"cut off", http_answer("200 OK\r\nContent-Type: text/plain", "abc", 100), false,
       "CONN_REQUEST_OAUTH_RESPONSE_READ_FAILED", "; host=127.0.0.1", std::nullopt},
      {"a server error is an answer", http_answer("500 Internal Server Error\r\nContent-Type: text/plain", "down"), false,
       "reply", "", std::string("text/plain")},
      {"a media type that is not visible ASCII", http_answer("200 OK\r\nContent-Type: text/plain; n=\xc3\xa9", "x"),
       false, "reply", "", std::nullopt},
      {"text at its bound", http_answer("200 OK", std::string(text_cap, 'a')), false, "reply", "", std::nullopt},
      {"text past its bound", http_answer("200 OK", std::string(text_cap + 1, 'a')), false,
       "CONN_REQUEST_OAUTH_RESPONSE_TOO_LARGE", "", std::nullopt},
      {"bytes at their bound", http_answer("200 OK", std::string(bytes_cap, 'b')), true, "reply", "", std::nullopt},
      {"bytes past their bound", http_answer("200 OK", std::string(bytes_cap + 1, 'b')), true,
       "CONN_REQUEST_OAUTH_RESPONSE_TOO_LARGE", "", std::nullopt},
      {"text that is not UTF-8", http_answer("200 OK\r\nContent-Type: text/plain", "ab\xff" "cd"), false,
       "CONN_REQUEST_OAUTH_RESPONSE_TEXT_INVALID", "invalid utf-8 sequence of 1 bytes from index 2", std::nullopt, true},
      {"text cut in a character", http_answer("200 OK", "ab\xed\x95"), false, "CONN_REQUEST_OAUTH_RESPONSE_TEXT_INVALID",
       "incomplete utf-8 byte sequence from index 2", std::nullopt, true},
      {"the same bytes for JSON", http_answer("200 OK", "ab\xff" "cd"), false, "reply", "", std::nullopt},
      {"UTF-8 text", http_answer("200 OK", "\xed\x95\x9c"), false, "reply", "", std::nullopt, true},
  };
  for (const Case& c : cases) {
    // A new server for each row starts its request count at zero, which is what lets the check
    // below ask for exactly one.
    test_support::CannedPeer server(std::optional<std::string>(c.answer));
    f.core->store_connections({*json::parse(R"({"name":"mail","kind":"oauth","writable":false,"base_url":")" +
                                            server.url() + R"(","issuer":")" + f.peer.base() + R"("})")});
    // Built by hand since Fixture::call has no way to set bytes and text.
    core::ConnectionCall call;
    call.window_id = "w1";
    call.permission = "read";
    call.path = "/api/items";
    call.bytes = c.bytes;
    call.text = c.text;
    auto r = connection_call(*f.core, *f.logins, call);
    EXPECT_EQ(error_id(r), c.want) << c.name;
    // A broken or partial answer must not be asked for again.
    EXPECT_EQ(server.requests(), 1) << c.name;
    if (const auto* e = std::get_if<CoreError>(&r)) {
      if (*c.detail_end) {
        ASSERT_EQ(e->details.size(), 1u) << c.name;
        const std::string& d = e->details[0];
        const std::string end = c.detail_end;
        // The size is compared first because the subtraction is unsigned and would wrap around for
        // a detail shorter than the wanted end.
        EXPECT_TRUE(d.size() >= end.size() && d.compare(d.size() - end.size(), end.size(), end) == 0) << c.name << ": " << d;
      } else {
        EXPECT_TRUE(e->details.empty()) << c.name;
      }
    }
    if (const auto* reply = std::get_if<core::ConnectionCallReply>(&r)) EXPECT_EQ(reply->mime, c.mime) << c.name;
  }
  // None of these touched the stored login.
  auto stored = f.logins->find_login("mail");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->access_token);
}

// A request to a server that takes it and never answers, under way when the core stops: it ends at once
// as unreachable instead of holding its caller for the time limit.
TEST(ConnectionRequests, AStopEndsARequestTheServerNeverAnswers) {
  Fixture f;
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  ASSERT_TRUE(f.log_in());
  // nullopt makes a server that takes the request and stays silent, unlike an empty string, which
  // closes the connection.
  test_support::CannedPeer server(std::nullopt);
  f.core->store_connections({*json::parse(R"({"name":"mail","kind":"oauth","writable":false,"base_url":")" +
                                          server.url() + R"(","issuer":")" + f.peer.base() + R"("})")});
  // The task uses f by reference. That holds even when a check returns early, because the future
  // of std::async waits for its task when destroyed and is destroyed before server and f.
  auto pending = std::async(std::launch::async, [&] { return f.call("read", def::HttpMethod::Get, "/api/items"); });
  // The stop must meet a request under way. Without this wait it could come before anything was
  // sent, and the test would show nothing about ending a request.
  ASSERT_TRUE(test_support::eventually([&] { return server.requests() == 1; })) << "the request never reached the server";
  f.core->shut_down();
  // Kept in a variable and checked only after server.stop(), since a failed wait must still
  // release the server before pending.get(), which would block.
  const bool at_once = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  server.stop();  // lets a request that waits for the server go on (and the test end)
  EXPECT_TRUE(at_once) << "the request waited for its time limit after the stop";
  EXPECT_EQ(error_id(pending.get()), "CONN_REQUEST_OAUTH_UNREACHABLE");
  EXPECT_EQ(server.requests(), 1) << "the request was sent again";
}

// The relay through the linked server answering wrongly, partly or not at all: each answer is the
// relay's own error for it, with the server's host, and the device's token never in a detail.
TEST(ConnectionRequests, WhatTheLinkedServerAnswersToARelay) {
  // With a link status other than connected the relay would be refused before any request, as the
  // first test shows.
  Fixture f("connected");
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  const std::string server_error =
      R"({"id":"CONN_RELAY_PATH_INVALID","code":"invalid_request","message":"경로가 틀렸습니다","details":["path"]})";
  struct Case {
    const char* name;
    std::string answer;
    const char* want;
    // The last detail is compared because the server's own details can stand before it. The column
    // 69 in the row with -5 counts to the end of that number in the body: 14 characters for the
    // status member with its brace, 20 for mime, 14 for rate_limit and its brace, 19 for the name
    // retry_after_secs, and 2 for -5.
    const char* detail;  // the whole last detail; "" when not looked at
  } cases[] = {
      {"closed unanswered", "", "CONN_REQUEST_RELAY_UNREACHABLE", ""},
      {"device refused", http_answer("401 Unauthorized", "{}"), "CONN_REQUEST_RELAY_REJECTED", "HTTP 401; host=127.0.0.1"},
      {"no such connection", http_answer("404 Not Found", "{}"), "CONN_REQUEST_RELAY_REJECTED", "HTTP 404; host=127.0.0.1"},
      {"the server's own refusal", http_answer("400 Bad Request", server_error), "CONN_RELAY_PATH_INVALID",
       "HTTP 400; host=127.0.0.1"},
      {"a refusal it cannot explain", http_answer("400 Bad Request", "<html>"), "CONN_REQUEST_RELAY_RESPONSE_READ_FAILED",
       "서버 검사 오류를 읽을 수 없습니다; HTTP 400; host=127.0.0.1"},
      {"a server failure", http_answer("502 Bad Gateway", "x"), "CONN_REQUEST_RELAY_REJECTED", "HTTP 502; host=127.0.0.1"},
      {"a reply that is no reply", http_answer("200 OK", R"({"status":"ok"})"), "CONN_REQUEST_RELAY_RESPONSE_READ_FAILED", ""},
      {"a reply cut off", http_answer("200 OK", R"({"status":200,"te)", 90), "CONN_REQUEST_RELAY_RESPONSE_READ_FAILED", ""},
      // The reader's own text, without the path of the member at fault.
      {"a reply with a wrong nested member",
       http_answer("200 OK", R"({"status":200,"mime":"text/plain","rate_limit":{"retry_after_secs":-5}})"),
       "CONN_REQUEST_RELAY_RESPONSE_READ_FAILED",
       "invalid value: integer `-5`, expected u64 at line 1 column 69; host=127.0.0.1"},
      {"a reply", http_answer("200 OK", R"({"status":503,"mime":"text/plain","text":"busy"})"), "reply", ""},
  };
  for (const Case& c : cases) {
    test_support::CannedPeer server(std::optional<std::string>(c.answer));
    // The link is set anew for each row because each CannedPeer has its own address.
    core::LinkFile link;
    link.server_url = server.url();
    link.device_id = "dev-1";
    // A marker that is easy to search for; the loop over the details below fails if it turns up in
    // one.
    link.token = "device-secret-token";
    f.core->set_current_link(link);
    auto r = f.call("relayed", def::HttpMethod::Get, "/x");
    EXPECT_EQ(error_id(r), c.want) << c.name;
    EXPECT_EQ(server.requests(), 1) << c.name;
    if (const auto* e = std::get_if<CoreError>(&r)) {
      EXPECT_EQ(e->code, ErrorCode::Server) << c.name;
      ASSERT_FALSE(e->details.empty()) << c.name;
      if (*c.detail) EXPECT_EQ(e->details.back(), c.detail) << c.name;
      for (const auto& d : e->details) EXPECT_EQ(d.find("device-secret-token"), std::string::npos) << c.name;
    } else if (const auto* reply = std::get_if<core::ConnectionCallReply>(&r)) {
      // The linked server answers HTTP 200 and carries the remote status inside its JSON. The
      // caller gets the inner 503, and it counts as a reply.
      EXPECT_EQ(reply->status, 503) << c.name;
      EXPECT_EQ(reply->body, "busy") << c.name;
    }
  }
}

}  // namespace
}  // namespace qv::connections
