/*
 * Sends requests through the connection relay and checks what the outside service received, what
 * the caller gets back and which rules stop a request. Fixture tests share one plain HTTP service,
 * while each has a server, account and connections of its own, so a test may add or change rows
 * without touching the next. Many requests go over the server's HTTP route as one device; the time
 * limit and HTTPS cases call the relay function directly, to pass options of their own. The HTTPS
 * test stands apart from the fixture, with a local TLS server and a substituted resolver.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/connections/connection_relay.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/connections/tests/relay_service.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/preview/preview.h"
#include "orchestrator/preview/server_relay.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/tests/http_client.h"
#include "platform/https/ip_address.h"
#include "platform/https/tests/local_tls_server.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/resource_limits.h"

namespace qv::connections {
namespace {

using http::testing::fetch;
using http::testing::Reply;

// A started local server whose account has three connections to a local plain HTTP service, an OAuth
// connection, and the app "notes" with permissions for some of them.
class Relay : public ::testing::Test {
 protected:
  // Static because gtest makes a new Relay object for each test; the service is started once and
  // must be freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    service_ = new testing::RelayService();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    // Checked before the server is made, since the connections below need the service's port.
    if (!service_->running()) QV_FIXTURE_NOT_STARTED(service_->failure("the local service"), {"python3"});
    server.emplace();
    ASSERT_TRUE(server->running());
    auto& state = server->state();
    account = server->account();
    // Must be set before the first args() call, which copies it. The trailing slash exercises the
    // trimming in upsert_connection: "/api/" and "/data/items" meet as "/api/data/items".
    base = "http://127.0.0.1:" + std::to_string(service_->port()) + "/api/";
    auto svc = args("svc");
    svc.paths = std::vector<std::string>{"/data"};
    // Both values are looked for later: in the service's echo, where they must appear, and in a
    // failing preview source, where they must not.
    svc.headers = std::map<std::string, std::string>{{"Authorization", "Bearer s3cret"}, {"Content-Type", "text/csv"}};
    ASSERT_TRUE(upsert_connection(state, svc).ok());
    // Left not writable, while the app's permission for it is readwrite, so a write is stopped by
    // the connection's own flag and not by the app's access.
    ASSERT_TRUE(upsert_connection(state, args("locked")).ok());
    auto open = args("open");
    // The one connection where the flag and the app's access both allow writing.
    open.writable = true;
    ASSERT_TRUE(upsert_connection(state, open).ok());
    auto oauth = args("login");
    oauth.kind = ConnectionKind::Oauth;
    // No test expects this host to answer: the relay refuses the connection for its kind, and a
    // preview leaves its source idle.
    oauth.base_url = "https://login.example";
    ASSERT_TRUE(upsert_connection(state, oauth).ok());
    const std::string definition =
        R"({"id":"notes","name":"Notes","requires":{"blocks":40},"ui":{"type":"text","value":"hi"},"permissions":[)"
        R"({"module":"connection","id":"p1","connection":"svc","access":"read","label":"S"},)"
        R"({"module":"connection","id":"p2","connection":"locked","access":"readwrite","label":"L"},)"
        R"({"module":"connection","id":"p3","connection":"open","access":"readwrite","label":"O"},)"
        R"({"module":"connection","id":"p4","connection":"login","access":"read","label":"G"}]})";
    {
      // The scope gives the lock back before the app is published. The token added here is the one
      // relay() sends.
      auto db = orch::lock_database(state);
      test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
    }
    server->publish(definition);
  }

  // The smallest valid relay connection: no paths, no headers, not writable. Tests change only the
  // field they are about.
  SetConnectionArgs args(const std::string& name) {
    SetConnectionArgs a;
    a.name = name;
    a.kind = ConnectionKind::Relay;
    a.base_url = base;
    return a;
  }

  // Posts to the device route as "dev-a". The content type is a parameter so that a type other
  // than JSON can be tried.
  Reply relay(const std::string& name, const std::string& body, const std::string& type = "application/json") {
    return fetch("POST", server->url() + "/api/device/connections/" + name + "/request",
                 {"Authorization: Bearer token-a", "Content-Type: " + type}, body);
  }
  // Joins plain text without escaping, so the arguments must not contain quotes or backslashes.
  // `extra` has to begin with its own comma, as in ,"query":{"b":"2"}.
  static std::string request(const std::string& method, const std::string& path, const std::string& accept = "json",
                             const std::string& extra = "") {
    return R"({"app_id":"notes","method":")" + method + R"(","path":")" + path + R"(","accept":")" + accept + "\"" +
           extra + "}";
  }
  // The request text followed by blanks up to `total` bytes.
  static std::string padded(std::string text, std::size_t total) {
    // JSON allows blanks after the value, so the text stays a valid request at its new size; a
    // total below the text's length would cut it short.
    text.resize(total, ' ');
    return text;
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void; after a parse
  // failure the caller goes on with an empty value.
  static json::Value body_of(const Reply& r) {
    auto v = json::parse(r.body);
    EXPECT_TRUE(v.ok()) << r.body.substr(0, 300);
    return v.ok() ? *v : json::Value();
  }
  // Gives an empty string when the body is not JSON or has no id, so a comparison fails with a
  // message instead of ending the test run.
  static std::string error_id(const Reply& r) {
    auto v = json::parse(r.body);
    return v && v->is_object() && v->find("id") ? std::string(v->at("id").as_string()) : "";
  }

  // Optional so that SetUp can make the server after the service check, not when the test object
  // is constructed.
  std::optional<qv::test_support::LocalServer> server;
  std::string account;
  std::string base;
  static inline testing::RelayService* service_ = nullptr;
};

TEST_F(Relay, RequestsReachTheServiceWithTheStoredHeaders) {
  Reply got = relay("svc", request("GET", "/data/items", "json", R"(,"query":{"b":"2","a":"x y"})"));
  ASSERT_EQ(got.status, 200) << got.body;
  json::Value reply = body_of(got);
  EXPECT_EQ(reply.at("status").as_uint(), 200u);
  EXPECT_EQ(reply.at("mime").as_string(), "application/json");
  const json::Value& echo = reply.at("json");
  // The query was given as b, then a. It arrives ordered by name, with the space written as a
  // plus, behind the base URL's own "/api".
  EXPECT_EQ(echo.at("path").as_string(), "/api/data/items?a=x+y&b=2");
  EXPECT_EQ(echo.at("headers").at("authorization").as_string(), "Bearer s3cret");
  // The stored content type goes out even though this GET has no body.
  EXPECT_EQ(echo.at("headers").at("content-type").as_string(), "text/csv");
  // A body that parses fills "json" and leaves "text" out, so a caller can tell the two forms by
  // which field is present.
  EXPECT_FALSE(reply.contains("text"));

  // The path prefix is plain: "/database" passes "/data".
  EXPECT_EQ(body_of(relay("svc", request("GET", "/database"))).at("json").at("path").as_string(), "/api/database");
  // A body is sent as compact JSON with its own content type.
  Reply posted = relay("open", request("POST", "/items", "json", R"(,"body":{"a":[1, 2]})"));
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(body_of(posted).at("json").at("body").as_string(), R"({"a":[1,2]})");
  EXPECT_EQ(body_of(posted).at("json").at("headers").at("content-type").as_string(), "application/json");

  // Outside statuses pass through; redirects are not followed; non-JSON becomes text.
  json::Value missing = body_of(relay("svc", request("GET", "/data/missing")));
  // The service's status travels inside the reply's JSON, apart from the status of the relay's own
  // HTTP answer.
  EXPECT_EQ(missing.at("status").as_uint(), 404u);
  EXPECT_EQ(missing.at("text").as_string(), "no such thing");
  EXPECT_EQ(body_of(relay("svc", request("GET", "/data/redirect", "text"))).at("status").as_uint(), 302u);
  // The last three bytes are U+FFFD in UTF-8, standing where the service sent a byte that is not
  // valid UTF-8.
  EXPECT_EQ(body_of(relay("svc", request("GET", "/data/plain", "text"))).at("text").as_string(), "not json \xEF\xBF\xBD");
  // An empty body is not a JSON value either, so it comes back as empty text although JSON was
  // asked for.
  EXPECT_EQ(body_of(relay("svc", request("GET", "/data/empty"))).at("text").as_string(), "");
  // With "bytes" the body comes as base64, and the service's rate limit is reported beside it.
  json::Value rate = body_of(relay("svc", request("GET", "/data/rate", "bytes")));
  EXPECT_EQ(rate.at("rate_limit").at("retry_after_secs").as_uint(), 120u);
  EXPECT_EQ(rate.at("data_base64").as_string(), "c2xvdyBkb3du");
}

// The outside exchange runs on a thread of its own: with no thread to spare the request answers the
// relay's error instead of ending the server, and the next one with threads goes through.
TEST_F(Relay, ARequestWithNoThreadToSpareAnswersTheRelaysError) {
  Reply refused;
  {
    // The limit belongs to this block, so the last request of the test runs with threads available
    // again.
    auto limit = qv::test_support::ThreadLimit::set(::getpid(), 0);
    // Where the system does not let the limit be set, the case cannot be produced, so the test is
    // skipped and not failed.
    if (!limit) GTEST_SKIP() << limit.error();
    refused = relay("svc", request("GET", "/data/items"));
  }
  EXPECT_EQ(refused.status, 500) << refused.body;
  EXPECT_EQ(error_id(refused), "CONN_RELAY_CLIENT_FAILED") << refused.body;
  EXPECT_EQ(relay("svc", request("GET", "/data/items")).status, 200);
}

TEST_F(Relay, RefusalsWithTheirStatuses) {
  struct Case {
    const char* name;
    Reply reply;
    long status;
    std::string id;
  };
  // Filling the array sends the requests, in the order written. The first two rows separate the
  // write guards: svc has only read access in the app, while locked has readwrite there but is not
  // writable itself. The sizes lie one byte above their limits: 1048577 is 1 MiB (1048576) plus
  // one, 16777217 is 16 MiB (16777216) plus one.
  const Case cases[] = {
      {"read access writes", relay("svc", request("POST", "/data")), 403, "CONN_RELAY_APP_WRITE_DENIED"},
      {"not writable", relay("locked", request("PUT", "/x")), 403, "CONN_RELAY_CONNECTION_WRITE_DENIED"},
      {"outside the paths", relay("svc", request("GET", "/admin/items")), 400, "CONN_RELAY_PATH_INVALID"},
      {"dot segment", relay("svc", request("GET", "/data/../admin")), 400, "CONN_RELAY_PATH_INVALID"},
      {"oauth", relay("login", request("GET", "/x")), 400, "CONN_RELAY_INVALID_KIND"},
      {"unknown", relay("nope", request("GET", "/x")), 404, "CONN_RELAY_CONNECTION_NOT_FOUND"},
      {"no permission", relay("svc", R"({"app_id":"other","method":"GET","path":"/data","accept":"json"})"), 403,
       "CONN_RELAY_PERMISSION_MISSING"},
      {"bad body", relay("svc", R"({"app_id":"notes"})"), 400, "CONN_RELAY_REQUEST_BODY_INVALID"},
      {"content type", relay("svc", request("GET", "/data"), "text/plain"), 400, "CONN_RELAY_REQUEST_BODY_INVALID"},
      {"body over 1 MiB", relay("svc", padded(request("GET", "/data"), 1048577)), 413, "SERVER_HTTP_BODY_TOO_LARGE"},
      {"answer too large", relay("svc", request("GET", "/data/size/16777217", "text")), 413,
       "CONN_RELAY_RESPONSE_TOO_LARGE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.body.substr(0, 300);
    EXPECT_EQ(error_id(c.reply), c.id) << c.name;
  }
  // Indexes 9 and 10 are the two size rows; a row inserted before them shifts these numbers.
  EXPECT_NE(cases[9].reply.body.find("요청 본문이 이 경로의 서버 한도 1MB를 넘었습니다."), std::string::npos)
      << cases[9].reply.body;
  EXPECT_NE(cases[10].reply.body.find("16MB"), std::string::npos);
  // An answer of exactly 16 MiB still passes, so together with the row above the limit is fixed to
  // the byte.
  Reply whole = relay("svc", request("GET", "/data/size/16777216", "text"));
  EXPECT_EQ(whole.status, 200);
  // A request body of exactly the route's limit is relayed.
  Reply limit = relay("svc", padded(request("GET", "/data"), 1048576));
  EXPECT_EQ(limit.status, 200) << limit.body.substr(0, 300);
}

TEST_F(Relay, SlowServicesTimeOut) {
  // Built by hand and handed straight to the relay function, so neither the database nor the
  // device route takes part and the test can set its own time limit.
  ConnectionRecord record;
  record.name = "svc";
  record.base_url = base;
  ConnectionRequest request;
  request.path = "/slow";
  auto r = relay_connection_request(record, request, def::FileAccess::Read, RelayOptions{300, nullptr});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().status, 504);
  // The error names the connection and the host alone, without the port that the base URL carries.
  EXPECT_EQ(r.error().error, err_conn_relay_timeout("svc", "127.0.0.1"));
}

// A relay under way to a service that takes the request and never answers when the server stops: the
// stop does not wait for the exchange's time limit, and the request went out once.
TEST_F(Relay, AStopDoesNotWaitForAServiceThatNeverAnswers) {
  qv::test_support::CannedPeer silent(std::nullopt);
  ASSERT_NE(silent.port(), 0);
  auto quiet = args("quiet");
  quiet.base_url = silent.url() + "/api/";
  ASSERT_TRUE(upsert_connection(server->state(), quiet).ok());
  // Published under the id "notes", which request() puts in its body, now with a permission for
  // "quiet".
  server->publish(
      R"({"id":"notes","name":"Notes","requires":{"blocks":40},"ui":{"type":"text","value":"hi"},"permissions":[)"
      R"({"module":"connection","id":"p5","connection":"quiet","access":"read","label":"Q"}]})");
  // Needs a thread of its own because relay() blocks until the server answers, which the silent
  // service prevents.
  auto pending = std::async(std::launch::async, [&] { return relay("quiet", request("GET", "/x")); });
  // The stop must begin only once the request has arrived; an earlier stop would not meet an
  // exchange under way.
  ASSERT_TRUE(qv::test_support::eventually([&] { return silent.requests() == 1; })) << "the relay never reached the service";
  auto stopped = std::async(std::launch::async, [&] { server->stop(); });
  // Taken before silent.stop(), which would let even a waiting stop finish, and judged after both
  // futures are done.
  const bool at_once = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  silent.stop();  // lets a stop that waits for the exchange go on (and the test end)
  stopped.get();
  (void)pending.get();
  EXPECT_TRUE(at_once) << "the stop waited for the relay's time limit";
  // Counted after the stop and the relay call have ended, so a repeat during either would show.
  EXPECT_EQ(silent.requests(), 1) << "the request was sent again";
}

// A preview's connection sources go through the same relay: the stored (sealed) header values reach the
// service, the reply's received length is the source's size, and a failing reply's text shows neither a
// header value nor a query value.
TEST_F(Relay, PreviewSourcesAreRelayedThroughTheAccountsConnection) {
  // The sources differ in how they end: echo and plain succeed, failing gets an error from the
  // service, outside lies beyond svc's "/data" prefix, and device uses the OAuth connection. The
  // ui expression brings the header echoed by the service into the report's values.
  const std::string definition =
      R"({"id":"board","name":"Board","requires":{"blocks":40,"modules":{"connection":1}},)"
      R"("ui":{"type":"text","value":{"expr":"$data.echo.headers.authorization"}},)"
      R"("permissions":[{"module":"connection","id":"p","connection":"svc","access":"read","label":"S"},)"
      R"({"module":"connection","id":"g","connection":"login","access":"read","label":"G"}],)"
      R"("sources":{"echo":{"kind":"request","permission":"p","path":"/data/items","query":{"who":"a b"},"format":"json"},)"
      R"("plain":{"kind":"request","permission":"p","path":"/data/plain","format":"text"},)"
      R"("failing":{"kind":"request","permission":"p","path":"/data/fail","query":{"who":"a b"},"format":"json"},)"
      R"("outside":{"kind":"request","permission":"p","path":"/admin","format":"json"},)"
      R"("device":{"kind":"request","permission":"g","path":"/me","format":"json"}}})";
  tool_args::PreviewArgs args;
  args.definition = *json::parse(definition);
  preview::PreviewServices services;
  // Gives the preview the relay of this server, so connections come from its database and their
  // headers are opened there.
  services.relay = preview::server_relay(server->state());
  auto report = preview::preview_app_definition(server->state(), args, services);
  ASSERT_TRUE(report.ok()) << report.error().message;
  auto parsed = json::parse(*report);
  ASSERT_TRUE(parsed.ok());
  const json::Value& sources = parsed->at("sources");
  // Turns a whole source into text, so the equality checks below also fail on an unexpected extra
  // field.
  auto source = [&](const char* id) { return json::to_string(sources.at(id)); };

  // The size counts bytes as received: 9 + 1 = 10. Counting the text after replacement, where that
  // byte takes three, would give 12.
  EXPECT_EQ(source("plain"), R"({"state":"ready","bytes":10})");  // "not json " and one byte that is not UTF-8
  // A starts-with test: rfind from position 0 can match only at the beginning. The exact size of
  // the echo is left open.
  EXPECT_EQ(source("echo").rfind(R"({"state":"ready","bytes":)", 0), 0u) << source("echo");
  // The header shows up because the service's reply carried it, which proves that the sealed value
  // was opened and sent.
  EXPECT_NE(json::to_string(parsed->at("values")).find("Bearer s3cret"), std::string::npos);
  EXPECT_EQ(source("device"), R"({"state":"idle"})");

  const std::string failing = source("failing");
  EXPECT_NE(failing.find(R"("id":"DATA_PREVIEW_RELAY_STATUS_FAILED")"), std::string::npos) << failing;
  EXPECT_NE(failing.find("HTTP 500; host=127.0.0.1; 응답: "), std::string::npos) << failing;
  // The mask has to be present, so the absences checked next come from masking and not from a
  // reply that was left out.
  EXPECT_NE(failing.find("[가림]"), std::string::npos) << failing;
  // Both stored header values, then the query value in three spellings: form-encoded,
  // percent-encoded and plain.
  for (const char* hidden : {"s3cret", "text/csv", "a+b", "a%20b", "a b"}) {
    EXPECT_EQ(failing.find(hidden), std::string::npos) << hidden << " in " << failing;
  }
  const std::string outside = source("outside");
  // The same refusal as on the device route: the path check stops the request, and the preview
  // shows the relay's own error id.
  EXPECT_NE(outside.find(R"("id":"CONN_RELAY_PATH_INVALID")"), std::string::npos) << outside;
  EXPECT_NE(outside.find("HTTP 400"), std::string::npos) << outside;
}

// HTTPS services are reached wherever the connection's host resolves, a private or loopback address
// included: resolved once and pinned, the answer's redirect not followed. Apps' own public requests
// still refuse such addresses.
TEST(RelayHttps, HostsOnPrivateNetworksAreReachedAtTheirPinnedAddress) {
  // The process id keeps the directories of test runs going on at the same time apart.
  https::test_support::LocalTlsServer tls(::testing::TempDir() + "qv_relay_tls_" + std::to_string(getpid()));
  if (tls.port() == 0) QV_FIXTURE_NOT_STARTED(tls.failure(), {"python3", "openssl"});
  https::TestSeam seam = tls.seam();
  seam.is_public = nullptr;  // the real test of public addresses: 127.0.0.1 is not one
  // Answers for two names and fails for all others, so the outcome does not depend on the
  // machine's own name lookup.
  seam.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
    if (host == "intranet.test" || host == "localhost") return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
    return Err(std::string("failed to lookup address information"));
  };
  ConnectionRequest request;
  request.path = "/items";
  for (const char* base : {"https://intranet.test/api", "https://localhost/api", "https://127.0.0.1/api"}) {
    SCOPED_TRACE(base);
    ConnectionRecord record;
    record.name = "api";
    record.base_url = base;
    auto got = relay_connection_request(record, request, def::FileAccess::Read, RelayOptions{60000, &seam});
    ASSERT_TRUE(got.ok()) << got.error().error.message;
    ASSERT_TRUE(got->json.has_value());
    EXPECT_EQ(got->json->at("path").as_string(), "/api/items");
  }
  // The exchange goes to the address the name resolved to, not to a second lookup.
  std::vector<std::string> asked;
  // A copy, so the counting stays out of `seam`, whose resolver it still calls and which is used
  // again below.
  https::TestSeam counted = seam;
  counted.resolver = [&](const std::string& host, std::uint16_t port) {
    asked.push_back(host);
    return seam.resolver(host, port);
  };
  ConnectionRecord record;
  record.name = "api";
  record.base_url = "https://intranet.test/api";
  ASSERT_TRUE(relay_connection_request(record, request, def::FileAccess::Read, RelayOptions{60000, &counted}).ok());
  // Exactly one entry: a second lookup could return an address other than the one already chosen.
  EXPECT_EQ(asked, std::vector<std::string>{"intranet.test"});
  // A name that does not resolve stays unreachable.
  https::TestSeam nowhere = seam;
  nowhere.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
    return Err(std::string("failed to lookup address information"));
  };
  // Record and request are those that just succeeded; only the resolver differs, so the failure
  // comes from the lookup.
  auto refused = relay_connection_request(record, request, def::FileAccess::Read, RelayOptions{60000, &nowhere});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().status, 502);
  EXPECT_EQ(refused.error().error.id, "CONN_RELAY_UNREACHABLE");

  // An app's own public request to the same host is refused: 127.0.0.1 is not public.
  https::PublicRequestRules rules;
  // This rule and the next let everything through, so neither the URL nor the path is what gets
  // the request refused. The seam is the one that served the relay, with the real test of public
  // addresses in place.
  rules.is_https_base_url = [](std::string_view) { return true; };
  rules.path_allowed = [](const std::vector<std::string>&, std::string_view) { return true; };
  auto own = https::public_https_get("https://intranet.test", {"/"}, "/items", {}, 1024, rules, &seam);
  EXPECT_FALSE(own.ok());
}

}  // namespace
}  // namespace qv::connections
