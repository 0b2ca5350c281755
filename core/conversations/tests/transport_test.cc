// Provider calls against the fake provider on the loopback address: request paths and their checks, the
// refresh after a 401 and the invalidation after a second one, statuses and error bodies turned into
// errors, the wait while the provider answers "pending", and replies that do not read as their record.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "contract/conversations/records.h"
#include "core/conversations/testing/conversation_rig.h"
#include "core/conversations/transport.h"
#include "core/state/connection_services.h"
#include "core/state/core.h"
#include "core/state_files/connection_logins.h"
#include "platform/testing/temp_dir.h"

namespace qv::conv {
namespace {

using testing::FakeProvider;
using json::Value;

// A login store held in memory. A test sets the token handed out and the one a refresh will yield,
// then reads back how often a refresh was asked for and which tokens were reported as rejected.
class Logins final : public runtime::LoginsStore {
 public:
  std::optional<std::string> token, renewed;
  std::vector<std::string> invalidated;
  int refreshes = 0;
  Result<std::optional<std::string>, CoreError> login_access_token(const std::string&,
                                                                   const std::optional<std::string>&) override {
    std::lock_guard lock(mu);
    return token;
  }
  // The renewed value replaces the stored token, so later calls start with it. With renewed empty,
  // the refresh yields nothing and the stored token is gone as well.
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string&, const std::string&) override {
    std::lock_guard lock(mu);
    ++refreshes;
    token = renewed;
    return renewed;
  }
  // Notes the rejected token and leaves the stored one as it is, so a test sees exactly what the
  // transport reported.
  void logins_invalidate(const std::string&, const std::string& rejected) override {
    std::lock_guard lock(mu);
    invalidated.push_back(rejected);
  }
  // Calls from several threads share one store, so each method takes this lock. Tests touch the
  // fields directly, between calls.
  std::mutex mu;
};

// Each test gets its own provider process data, login store and transport. The stored token is the
// one the provider was started with, so calls succeed until a test puts in a stale one.
class ProviderCalls : public ::testing::Test {
 protected:
  ProviderCalls() : provider_(tmp_.path, QV_FAKE_PROVIDER, "good") {
    // The transport holds the same store, so a change made through logins_ applies to the next
    // call.
    logins_ = std::make_shared<Logins>();
    logins_->token = "good";
    t_.connection.name = "agentconn";
    t_.connection.kind = registry::ConnectionKind::Oauth;
    t_.connection.base_url = provider_.url();
    t_.connection.writable = true;
    t_.label = "작업 하나";
    t_.base_path = "/agent";
    t_.logins = logins_;
    t_.profiler = std::make_shared<core::ProfilerStore>();
    t_.http = std::make_shared<HttpDoor>();
  }
  // Queues answers for one call, keyed by method and full path including the base path, such as
  // "GET /agent/profiles". They are sent as a list of [status, body] pairs and used in order;
  // after the last one the provider answers for itself again.
  void override_next(const std::string& key, std::vector<std::pair<int, std::string>> answers) {
    Value list = Value::array();
    for (auto& [status, body] : answers) list.push_back(Value::array({Value(status), Value(body)}));
    provider_.control("config", Value::object({{"overrides", Value::object({{key, list}})}}));
  }

  // Declared before the provider, which is built from its path and so must be constructed after it
  // and destroyed before it.
  test_support::TempDir tmp_;
  FakeProvider provider_;
  std::shared_ptr<Logins> logins_;
  ConversationTransport t_;
};

TEST(ProviderPaths, BuiltUnderTheBasePathAndChecked) {
  ConversationTransport t;
  // Trailing slashes of the base path are trimmed, so "/conv///" and "threads" join with a single
  // slash.
  t.base_path = "/conv///";
  EXPECT_EQ(*conversation_request_url(t, {"threads", "t1"}), "/conv/threads/t1");
  // Each segment is encoded by itself: the space becomes %20 and the slash inside "x/y" becomes
  // %2F instead of opening another segment. The path is refused all the same, and the error names
  // it in its encoded form.
  auto refused = conversation_request_url(t, {"threads", "a b", "x/y"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().id, "CONV_HTTP_PATH_INVALID");
  EXPECT_NE(refused.error().message.find("/conv/threads/a%20b/x%2Fy"), std::string::npos);
  EXPECT_FALSE(conversation_request_url(t, {".."}).ok());
  t.base_path = "";
  EXPECT_EQ(*conversation_request_url(t, {"models"}), "/models");
  // Until here the connection listed no paths and any base was accepted. With a list, the built
  // path has to begin with one of its entries, compared as plain text: "/conversation/threads"
  // begins with "/conv", "/other/threads" does not.
  t.connection.paths = {"/conv"};
  t.base_path = "/conversation";
  EXPECT_TRUE(conversation_request_url(t, {"threads"}).ok()) << "a plain prefix";
  t.base_path = "/other";
  EXPECT_FALSE(conversation_request_url(t, {"threads"}).ok());

  EXPECT_EQ(provider_host_label("http://127.0.0.1:8080/x"), "127.0.0.1:8080");
  // The port is left out of the label when it is the scheme's default, as 443 is for https; 8080
  // above is kept. Text that does not read as a URL gets a general name.
  EXPECT_EQ(provider_host_label("https://example.test:443/"), "example.test");
  EXPECT_EQ(provider_host_label("not a url"), "대화 제공자");
  // The label drops the base path, here despite its trailing slash, and puts {id} for the thread's
  // UUID, so calls for different threads share one label.
  t.base_path = "/agent/";
  EXPECT_EQ(provider_call_label(t, "GET", "/agent/threads/123e4567-e89b-12d3-a456-426614174000/items"),
            "GET /threads/{id}/items");
}

TEST_F(ProviderCalls, OneRefreshAfterA401AndInvalidationAfterTwo) {
  // The first try is answered with 401, the refresh yields "good", and the second try gets
  // through. The caller sees one successful call.
  logins_->token = "stale";
  logins_->renewed = "good";
  auto path = conversation_request_url(t_, {"profiles"});
  auto ok = provider_call<ProfilesReply>(t_, "GET", *path);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(logins_->refreshes, 1);
  EXPECT_TRUE(logins_->invalidated.empty());

  // Now the renewed token is refused as well. The call ends there, and the token reported as
  // invalid is the renewed one, not the one that was sent first.
  logins_->token = "stale";
  logins_->renewed = "also-stale";
  auto rejected = provider_call<ProfilesReply>(t_, "GET", *path);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().id, "CONV_HTTP_LOGIN_REFRESH_REJECTED");
  EXPECT_EQ(logins_->invalidated, std::vector<std::string>{"also-stale"});
  // Both tokens contain "stale", so this one search covers the first and the renewed token.
  EXPECT_EQ(rejected.error().message.find("stale"), std::string::npos) << "no token in the error";

  logins_->token = "stale";
  // A refresh that yields no token has an error id of its own, distinct from a renewed token that
  // was refused.
  logins_->renewed.reset();
  auto no_refresh = provider_call<ProfilesReply>(t_, "GET", *path);
  ASSERT_FALSE(no_refresh.ok());
  EXPECT_EQ(no_refresh.error().id, "CONV_HTTP_LOGIN_REFRESH_FAILED");

  // With no stored token at all, the check made ahead of a call already fails, and with a
  // different id than a failed refresh.
  logins_->token.reset();
  auto missing = ensure_provider_login(t_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().id, "CONV_HTTP_LOGIN_INFO_MISSING");
}

// Once the connections feature is attached its logins (with their refresh) answer; before, the file's.
class Services final : public core::ConnectionServices {
 public:
  // Each method writes down its arguments, with "-" for absent scopes. The returned t1 and t2
  // differ from the token in the file, so a value alone tells which source answered.
  Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                   const std::optional<std::string>& scopes) override {
    calls.push_back("token " + connection + " " + scopes.value_or("-"));
    return std::optional<std::string>("t1");
  }
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection,
                                                              const std::string& rejected) override {
    calls.push_back("refresh " + connection + " " + rejected);
    return std::optional<std::string>("t2");
  }
  void logins_invalidate(const std::string& connection, const std::string& rejected) override {
    calls.push_back("invalidate " + connection + " " + rejected);
  }
  core::ConnectionCallResult connection_call(const core::ConnectionCall&) override { return CoreError{}; }
  std::vector<std::string> calls;
};

// Accepts each state write and stores nothing, so a core can run without files of its own.
class NoWrites final : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

TEST(ConversationLogins, ThroughTheConnectionsFeatureOnceAttached) {
  core::Core core(core::CoreState{}, std::make_unique<NoWrites>());
  // Fetched before the services are attached and kept afterwards. The source is therefore chosen
  // at each call, not when the logins object is made.
  auto logins = core::connection_logins(core);
  core::Logins stored;
  stored["agentconn"].access_token = "in-file";
  core.set_logins(stored);
  EXPECT_EQ(logins->login_access_token("agentconn", "chat")->value_or(""), "in-file");
  auto services = std::make_shared<Services>();
  core.set_connection_services(services);
  EXPECT_EQ(logins->login_access_token("agentconn", "chat")->value_or(""), "t1");
  EXPECT_EQ(logins->refresh_login("agentconn", "t1")->value_or(""), "t2");
  logins->logins_invalidate("agentconn", "t2");
  // Three entries for four calls: the first lookup was answered from the file and did not reach
  // the services.
  EXPECT_EQ(services->calls,
            (std::vector<std::string>{"token agentconn chat", "refresh agentconn t1", "invalidate agentconn t2"}));
  EXPECT_EQ(core.logins().at("agentconn").access_token.value_or(""), "in-file");  // the file is left to the feature
  core.set_connection_services(nullptr);
}

TEST_F(ProviderCalls, StatusesAndErrorBodies) {
  struct Case {
    int status;
    std::string body;
    const char* id;
    std::string cause;
    // The number of detail entries shows whether the body's error code was understood: 3 when
    // there is one, 2 when the body has none.
    std::size_t details;
  };
  // Edge cases among the rows: a message of blanks counts as missing, a 302 is reported as an
  // error instead of being followed, and a code given as an object, {"forbidden":null}, is still
  // taken as a code.
  const Case cases[] = {
      {409, R"({"error":{"code":"conflict","message":"바쁨"}})", "CONV_HTTP_STATUS_CONFLICT", "바쁨", 3},
      {500, "<html>oops</html>", "CONV_HTTP_STATUS_SERVER", "제공자가 추가 설명을 보내지 않았습니다", 2},
      {422, R"({"error":{"code":"invalid_request","message":"   "}})", "CONV_HTTP_STATUS_INVALID_REQUEST",
       "제공자가 추가 설명을 보내지 않았습니다", 3},
      {302, "", "CONV_HTTP_STATUS_SERVER", "제공자가 추가 설명을 보내지 않았습니다", 2},
      {403, R"({"error":{"code":{"forbidden":null},"message":"no"}})", "CONV_HTTP_STATUS_FORBIDDEN", "no", 3},
  };
  auto path = conversation_request_url(t_, {"profiles"});
  for (const auto& c : cases) {
    override_next("GET /agent/profiles", {{c.status, c.body}});
    auto r = provider_call<ProfilesReply>(t_, "GET", *path);
    ASSERT_FALSE(r.ok()) << c.status;
    EXPECT_EQ(r.error().id, c.id) << c.status;
    EXPECT_NE(r.error().message.find(c.cause), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().details.size(), c.details) << c.status;
    EXPECT_EQ(r.error().details[0], "HTTP 상태: " + std::to_string(c.status));
  }
  // 404 is no record, whatever the body says.
  override_next("GET /agent/profiles", {{404, R"({"profiles":[]})"}});
  // Success with an empty value inside: the call itself went well, but there is no record. Callers
  // have to check both levels.
  auto none = provider_call<ProfilesReply>(t_, "GET", *path);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // A reply that is not its record, and one that is not JSON.
  override_next("GET /agent/profiles", {{200, R"({"profiles":[{"id":"p"}]})"}, {200, "[1,"}});
  // The two queued answers are taken in turn. Both end in the same error id, but the missing-field
  // message belongs to the first, which is valid JSON; the second breaks off in the middle of an
  // array.
  for (int i = 0; i < 2; ++i) {
    auto bad = provider_call<ProfilesReply>(t_, "GET", *path);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().id, "CONV_HTTP_RESPONSE_INVALID");
    // The decoder's own message, without the path of the member at fault.
    if (i == 0) EXPECT_NE(bad.error().message.find("원인: missing field `"), std::string::npos) << bad.error().message;
  }
  // A reply over the limit is refused, not cut.
  override_next("GET /agent/profiles", {{200, R"({"profiles":[],"pad":")" + std::string(kReplyLimit, 'x') + "\"}"}});
  // The padding alone is as long as the limit, so the JSON around it takes the reply over.
  auto big = provider_call<ProfilesReply>(t_, "GET", *path);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().id, "CONV_HTTP_RESPONSE_READ_FAILED");
  // Writing through a connection that may only read is refused before anything is sent.
  t_.connection.writable = false;
  // Reads of this same path reached the provider above, so the refusal comes from the method
  // together with the writable flag.
  auto put = provider_call<ProfilesReply>(t_, "PUT", *path);
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().id, "CONV_HTTP_PERMISSION_DENIED");
}

// A page of a thread's items holds up to 200 items of up to 20000 characters each: a page of long
// replies well past the event stream's 4 MiB is still read whole.
TEST_F(ProviderCalls, AFullPageOfLongItemsIsRead) {
  // With 20000 one-byte characters the page would hold about 4,000,000 bytes, still under 4 MiB
  // (4,194,304). With 30000 it passes 6,000,000, which is also more than the 5 MiB asserted below.
  const std::string text(30000, 'a');
  std::string page = R"({"items":[)";
  for (int i = 0; i < 200; ++i) {
    if (i) page += ',';
    page += R"({"id":"i)" + std::to_string(i) + R"(","kind":"assistant","text":")" + text +
            R"(","at":"2026-01-01T00:00:00Z"})";
  }
  page += R"(],"cursor":"c"})";
  // Guards the test itself: with a smaller page it would pass without showing anything about the
  // limit.
  ASSERT_GT(page.size(), 5u * 1024 * 1024);
  override_next("GET /agent/threads/t1/items", {{200, page}});
  auto path = conversation_request_url(t_, {"threads", "t1", "items"});
  auto r = provider_call<ThreadItemsReply>(t_, "GET", *path);
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->items.size(), 200u);
}

// Each answer read is one "network" span named by the call, with no app, its status and its size in KiB
// with one decimal.
// One client serves every provider call of a run: the calls of every copy of a transport, the
// renewal after a 401 among them, go over the one connection the first call opened.
TEST_F(ProviderCalls, EveryCallReusesTheClientsConnection) {
  // The stale token puts a 401 and a renewal into the first call, so the retry is among the
  // requests whose connection is compared.
  logins_->token = "stale";
  logins_->renewed = "good";
  auto path = conversation_request_url(t_, {"profiles"});
  ASSERT_TRUE(provider_call<ProfilesReply>(t_, "GET", *path).ok());  // 401, renewed, then 200
  ConversationTransport copy = with_transport_label(t_, "작업 둘");
  ASSERT_TRUE(provider_call<ProfilesReply>(copy, "GET", *path).ok());
  ASSERT_TRUE(provider_call<ProfilesReply>(t_, "GET", *path).ok());
  // The provider logs the client's port for each request. Requests over one connection come from
  // the same port, so the number of different ports is the number of connections seen.
  std::set<std::uint64_t> ports;
  std::size_t calls = 0;
  const auto state = provider_.state();  // held: the loop reads into it
  for (const auto& e : state.at("log").items()) {
    ports.insert(e.at("peer_port").as_uint());
    ++calls;
  }
  // The first call made two requests, the refused one and its retry; the relabelled copy and the
  // original made one each.
  EXPECT_EQ(calls, 4u);
  EXPECT_EQ(ports.size(), 1u) << "a new connection for a call";

  // Calls from several threads at once each have a connection of their own, and all are answered.
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      // Threads add to a counter rather than assert, and the result is checked once they have all
      // been joined: 6 threads with 5 calls each make 30.
      for (int n = 0; n < 5; ++n) answered += provider_call<ProfilesReply>(t_, "GET", *path).ok() ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 30);
}

TEST_F(ProviderCalls, EachAnswerReadIsANetworkSpan) {
  const std::string profiles = R"({"profiles":[]})";  // 15 bytes
  // Spaces after the JSON keep it valid while filling the body to 2048 bytes, which is exactly 2.0
  // KiB. The second body is a single byte and rounds down to 0.0. A 404 gives a span like any
  // other answer that was read.
  override_next("GET /agent/profiles", {{200, profiles + std::string(2048 - profiles.size(), ' ')}, {404, "x"}});
  auto path = conversation_request_url(t_, {"profiles"});
  ASSERT_TRUE(provider_call<ProfilesReply>(t_, "GET", *path).ok());
  ASSERT_TRUE(provider_call<ProfilesReply>(t_, "GET", *path).ok());
  const auto spans = t_.profiler->spans();
  ASSERT_EQ(spans.size(), 2u);
  for (const auto& s : spans) {
    EXPECT_EQ(s.category, "network");
    // The target is the call's label, so the base path "/agent" is not part of it.
    EXPECT_EQ(s.target, "GET /profiles");
    EXPECT_EQ(s.app_id, "");
    EXPECT_EQ(s.app_name, "");
    EXPECT_GE(s.duration_ms, 0.0);
    EXPECT_EQ(s.evaluated_bindings + s.skipped_bindings, 0u);
  }
  EXPECT_EQ(spans[0].detail, "상태 200, 응답 2.0KB");
  EXPECT_EQ(spans[1].detail, "상태 404, 응답 0.0KB");
}

TEST_F(ProviderCalls, PendingAnswersAreWaitedOutOnlyByTheWaitingCall) {
  // Shortens the wait to 300 ms in all with 20 ms between tries, so that running out of time does
  // not hold up the test.
  set_pending_wait_for_tests(PendingWait{std::chrono::milliseconds(300), std::chrono::milliseconds(20)});
  const std::string pending = R"({"error":{"code":"pending","message":"잠시만"}})";
  auto path = conversation_request_url(t_, {"profiles"});
  override_next("GET /agent/profiles", {{504, pending}, {504, pending}});
  // The last argument asks for the waiting. Two pending answers are sat out, and the third try
  // gets the provider's ordinary reply.
  auto waited = provider_call<ProfilesReply>(t_, "GET", *path, {}, std::nullopt, true);
  EXPECT_TRUE(waited.ok()) << waited.error().message;

  // A single pending answer is queued, so a second try would have succeeded. The failure shows
  // that a call without the flag gives up after the first.
  override_next("GET /agent/profiles", {{504, pending}});
  auto plain = provider_call<ProfilesReply>(t_, "GET", *path);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().id, "CONV_HTTP_STATUS_SERVER");

  // The same status with another code is not waited out, even by a waiting call: the code
  // "pending" decides, not the 504. Here too a second try would have got through.
  override_next("GET /agent/profiles", {{504, R"({"error":{"code":"unavailable","message":"x"}})"}});
  auto other = provider_call<ProfilesReply>(t_, "GET", *path, {}, std::nullopt, true);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().details.back(), "provider_code=unavailable");

  // 300 ms with pauses of 20 ms leave room for about 15 tries, so 40 queued answers outlast the
  // wait and it is the time that runs out.
  override_next("GET /agent/profiles", std::vector<std::pair<int, std::string>>(40, {504, pending}));
  auto timed_out = provider_call<ProfilesReply>(t_, "GET", *path, {}, std::nullopt, true);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().id, "CONV_SEND_PENDING_TIMEOUT");
  // The timeout message names the conversation by the transport's label.
  EXPECT_NE(timed_out.error().message.find("작업 하나"), std::string::npos);
  // The wait is a setting outside the fixture and would carry over to later tests, so the default
  // is put back.
  set_pending_wait_for_tests(PendingWait{});
}

}  // namespace
}  // namespace qv::conv
