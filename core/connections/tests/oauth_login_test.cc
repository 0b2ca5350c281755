// The OAuth login of a connection against the test authorization server: registration, PKCE, the
// loopback return, the stored login, its reuse and refresh, and the failures a server can cause.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/connections/login_callback.h"
#include "core/connections/oauth_http.h"
#include "core/connections/oauth_login.h"
#include "core/connections/stored_logins.h"
#include "core/connections/tests/oauth_peer.h"
#include "core/state/core.h"
#include "core/state_files/login_file.h"
#include "platform/text/base64.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/temp_dir.h"

namespace qv::connections {
namespace {

namespace fs = std::filesystem;
using test::OauthPeer;

// Runs oauth_login and StoredLogins against a local authorization server, then checks the stored
// login, the server's request counts and the error ids. Fixture joins the parts: a core whose
// state writes go nowhere, a temporary data directory, and a browser played by a thread that
// follows the opened address back to the loopback callback. A test changes the peer with control()
// before the step that should fail, or points an endpoint at a CannedPeer for answers that are cut
// off or absent. Counts add up over a peer's life, so the tables of server failures build a new
// Fixture for each row.
class NoStateFiles : public core::StateWriter {
 public:
  // Reports success and keeps nothing, so a change of the core's state succeeds without a file
  // coming from this writer.
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// logins is built on core and must be declared after it, so that it is built later and destroyed
// earlier. dir comes first and so goes last.
struct Fixture {
  test_support::TempDir dir;
  core::Core core{core::CoreState{}, std::make_unique<NoStateFiles>()};
  StoredLogins logins{core};
  OauthPeer peer;
  // One entry for each page the login opened, so its size is the number of browser visits. The
  // opener adds to it under opened_mu; the tests read it without the lock, after login() has
  // returned.
  std::vector<std::string> opened;
  std::mutex opened_mu;
  Fixture() { core.set_data_dir(dir.path); }

  // Builds the connection directly, without storing it in the core, so a test can change a member
  // such as the issuer before it logs in.
  registry::ConnectionInfo connection(std::optional<std::string> scopes = std::string("read write")) const {
    registry::ConnectionInfo c;
    c.name = "mail";
    c.kind = registry::ConnectionKind::Oauth;
    c.base_url = peer.base() + "/api";
    // The slash at the end is deliberate: the first test expects the stored issuer without it.
    c.issuer = peer.base() + "/";
    c.scopes = std::move(scopes);
    c.resource = peer.base() + "/api";
    return c;
  }
  // A browser that completes the page the login opens.
  OpenAddress browser() {
    // The opener holds `this`, so it must not outlive the Fixture. It reports success at once,
    // before the page has been followed.
    return [this](const std::string& address) -> Result<void, OpenFailure> {
      {
        std::lock_guard lock(opened_mu);
        opened.push_back(address);
      }
      // Detached, because the login that called the opener must go on to answer the callback this
      // thread ends at. The address is copied because the reference ends with the call.
      std::thread([address] { (void)test::follow_login(address); }).detach();
      return Ok();
    };
  }
  // Returns once the callback has come and the code was exchanged, on an error, or when `wait`
  // runs out. "desk" is the device name that the registration test looks for.
  Result<void, CoreError> login(const registry::ConnectionInfo& c, std::chrono::seconds wait = std::chrono::seconds(20)) {
    LoginOptions o;
    o.browser_wait = wait;
    return oauth_login(c, "desk", browser(), logins, o);
  }
};

// A macro and not a function, since GTEST_SKIP returns from the function around it and has to
// leave the test body itself. Inside a loop over cases it ends the whole test, not one row.
#define REQUIRE_PEER(f)                                                   \
  if (!(f).peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server"

TEST(OauthLogin, LogsInStoresTheLoginAndReusesItsRegistration) {
  Fixture f;
  REQUIRE_PEER(f);
  ASSERT_TRUE(f.login(f.connection())) << "first login";
  auto stored = f.logins.find_login("mail");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->issuer, f.peer.base());
  // These are dereferenced further down, so an absent one has to end the test here.
  ASSERT_TRUE(stored->client_id && stored->redirect_port && stored->access_token && stored->refresh_token);
  EXPECT_EQ(stored->scopes, std::optional<std::string>("read write"));
  ASSERT_TRUE(stored->expires_at);
  // expires_at is a point in Unix time, not a lifetime: the peer's 3600 seconds are added to the
  // time of the answer. Five seconds allow for the time that passes between that and this check.
  EXPECT_NEAR(static_cast<double>(*stored->expires_at), static_cast<double>(unix_now() + 3600), 5.0);

  // The registration names this device and the loopback address; the page keeps the endpoint's own query
  // in front and carries PKCE, the state, the scopes (space as "+") and the resource.
  json::Value log = f.peer.log();
  const std::string registration(log.at("registrations")[0].as_string());
  EXPECT_NE(registration.find("\"client_name\":\"quorvellanta (desk)\""), std::string::npos) << registration;
  // The port in the registered address must equal the stored one, because a later login with the
  // same client has to listen where the registration says.
  EXPECT_NE(registration.find("http://127.0.0.1:" + std::to_string(*stored->redirect_port) + "/callback"),
            std::string::npos);
  // "none" registers a public client, one without a secret; PKCE is what ties the code to this
  // login.
  EXPECT_NE(registration.find("\"token_endpoint_auth_method\":\"none\""), std::string::npos);
  const std::string query(log.at("authorize_queries")[0].as_string());
  // rfind with position 0 tests for a prefix. tenant=t1 belongs to the peer's authorization
  // endpoint, and the login's own parameters must follow it and not replace it.
  EXPECT_EQ(query.rfind("tenant=t1&response_type=code&client_id=", 0), 0u) << query;
  EXPECT_NE(query.find("&code_challenge_method=S256&state="), std::string::npos) << query;
  EXPECT_NE(query.find("&scope=read+write&resource="), std::string::npos) << query;

  // The file holds the tokens sealed, never in the clear.
  std::ifstream file(f.dir.path / "logins.json");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(*stored->access_token), std::string::npos);
  EXPECT_EQ(text.find(*stored->refresh_token), std::string::npos);

  // A second login with fewer scopes reuses the client and its port: no new registration.
  ASSERT_TRUE(f.login(f.connection("write")));
  // "write" is covered by the stored "read write", so the count stays at 1.
  EXPECT_EQ(f.peer.count("register"), 1u);
  EXPECT_EQ(f.logins.find_login("mail")->client_id, stored->client_id);
  // A scope beyond the stored ones registers again.
  ASSERT_TRUE(f.login(f.connection("read admin")));
  // "admin" was in neither of the earlier logins, so the old client does not cover it and the
  // count goes to 2.
  EXPECT_EQ(f.peer.count("register"), 2u);
}

TEST(OauthLogin, EveryAttemptHasItsOwnStateAndVerifier) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    Pkce p = new_pkce();
    // 32 bytes are 256 bits, and at 6 bits a character base64url needs 43 characters without
    // padding. The challenge has the same length because a SHA-256 digest is 32 bytes too.
    EXPECT_EQ(p.verifier.size(), 43u);
    EXPECT_EQ(p.challenge.size(), 43u);
    EXPECT_EQ(p.state.size(), 36u);
    // The state is a UUID in text form, 8-4-4-4-12. Index 14 is the first character of the third
    // group and holds the version, 4 for a random one.
    EXPECT_EQ(p.state[14], '4');
    // insert reports false for a value already in the set, so a repeat in any of the 50 rounds
    // fails.
    EXPECT_TRUE(seen.insert(p.verifier).second);
    EXPECT_TRUE(seen.insert(p.state).second);
  }
  // RFC 7636 appendix B.
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  unsigned char digest[32];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  // The digest is raw binary and may hold zero bytes, so its length is given and not searched for.
  EXPECT_EQ(text::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), 32)),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Each row changes one thing in an otherwise working peer, and the rows follow the login's steps:
// discovery, registration, code exchange. The exact detail is compared where the row gives one; it
// names the host but not the full address.
TEST(OauthLogin, ServerFailuresBecomeTheirErrors) {
  struct Case {
    const char* name;
    const char* settings;
    const char* id;
    const char* detail;  // "" when none is looked at
  } cases[] = {
      {"only plain", R"({"methods":["plain"]})", "CONN_LOGIN_OAUTH_METHOD_UNSUPPORTED", ""},
      {"lower-case s256", R"({"methods":["s256"]})", "CONN_LOGIN_OAUTH_METHOD_UNSUPPORTED", ""},
      {"no registration endpoint", R"({"drop_metadata_member":"registration_endpoint"})",
       "CONN_LOGIN_OAUTH_METADATA_INVALID", "missing field `registration_endpoint`; host=127.0.0.1"},
      {"no methods", R"({"drop_metadata_member":"code_challenge_methods_supported"})",
       "CONN_LOGIN_OAUTH_METADATA_INVALID", "missing field `code_challenge_methods_supported`; host=127.0.0.1"},
      {"a redirect is not followed", R"({"metadata_status":302})", "CONN_LOGIN_OAUTH_DISCOVERY_REJECTED",
       "HTTP 302; host=127.0.0.1"},
      {"token endpoint off this PC without https",
       R"({"metadata_extra":{"token_endpoint":"http://tokens.example/token"}})", "CONN_LOGIN_OAUTH_METADATA_INVALID",
       "OAuth endpoint is invalid; host=127.0.0.1"},
      {"another issuer", R"({"metadata_extra":{"issuer":"https://elsewhere.example"}})",
       "CONN_LOGIN_OAUTH_METADATA_INVALID", ""},
      {"registration refused", R"({"register_status":400})", "CONN_LOGIN_CLIENT_REGISTER_REJECTED",
       "HTTP 400; host=127.0.0.1"},
      {"code refused", R"({"exchange_status":400,"exchange_body":{"error":"invalid_grant"}})",
       "CONN_LOGIN_CODE_EXCHANGE_REJECTED", "HTTP 400; host=127.0.0.1"},
      {"empty access token", R"({"exchange_status":200,"exchange_body":{"access_token":""}})",
       "CONN_LOGIN_CODE_EXCHANGE_RESPONSE_INVALID", "OAuth 서버가 빈 access token을 반환했습니다; host=127.0.0.1"},
      {"client refused twice on the page", R"({"redirect_error":"invalid_client"})", "CONN_LOGIN_CALLBACK_INVALID", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    REQUIRE_PEER(f);
    // Set before the login begins, because the metadata rows have to affect its first request.
    f.peer.control(c.settings);
    auto r = f.login(f.connection());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id.value_or(""), c.id) << c.name;
    if (*c.detail) {
      ASSERT_EQ(r.error().details.size(), 1u) << c.name;
      EXPECT_EQ(r.error().details[0], c.detail) << c.name;
    }
    // No token ever reaches a message.
    EXPECT_FALSE(f.logins.find_login("mail") && f.logins.find_login("mail")->access_token) << c.name;
  }
}

// One HTTP answer as a server writes it; `length` other than the body's cuts the body off.
std::string http_answer(int status, const std::string& body, std::optional<std::size_t> length = std::nullopt) {
  // Any status from 300 up gets the words "Bad Request", even 500; the errors under test show only
  // the number. Giving a `length` of 90 for a short body makes the reader wait for bytes that do
  // not come before the connection closes.
  return "HTTP/1.1 " + std::to_string(status) + (status < 300 ? " OK" : " Bad Request") +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length.value_or(body.size())) +
         "\r\nConnection: close\r\n\r\n" + body;
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size check comes first because the unsigned subtraction would wrap around for a string
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A server of the login that answers wrongly, partly or not at all: which error the user sees, and
// that nothing of the broken answer is kept.
TEST(OauthLogin, AnEndpointThatAnswersBadly) {
  struct Case {
    const char* name;
    const char* endpoint;  // the metadata member pointed at the broken server; "issuer": the discovery
    std::string answer;
    const char* id;
    const char* detail;  // the whole detail; "" when none is wanted; a leading '~': only its end
    // Counted at the good peer. It is 0 when discovery or registration goes to the broken server,
    // 1 when the login got as far as the token endpoint, and 2 when the answer refused the client
    // and a second registration followed.
    std::uint64_t registrations;
  } cases[] = {
      {"discovery closed unanswered", "issuer", "", "CONN_LOGIN_OAUTH_DISCOVERY_UNREACHABLE", "~; host=127.0.0.1", 0},
      {"discovery not JSON", "issuer", http_answer(200, "<html>"), "CONN_LOGIN_OAUTH_METADATA_INVALID",
       "~; host=127.0.0.1", 0},
      {"discovery cut off", "issuer", http_answer(200, R"({"authorization_endpoint")", 200),
       "CONN_LOGIN_OAUTH_DISCOVERY_UNREACHABLE", "~; host=127.0.0.1", 0},
      {"registration closed unanswered", "registration_endpoint", "", "CONN_LOGIN_CLIENT_REGISTER_UNREACHABLE",
       "~; host=127.0.0.1", 0},
      {"registration not JSON", "registration_endpoint", http_answer(201, "created"),
       "CONN_LOGIN_CLIENT_REGISTER_RESPONSE_INVALID", "~; host=127.0.0.1", 0},
      {"registration without a client", "registration_endpoint", http_answer(201, R"({"client_secret":"s"})"),
       "CONN_LOGIN_CLIENT_REGISTER_RESPONSE_INVALID", "", 0},
      {"registration with an empty client", "registration_endpoint", http_answer(201, R"({"client_id":""})"),
       "CONN_LOGIN_CLIENT_REGISTER_RESPONSE_INVALID", "", 0},
      {"registration with a numeric client", "registration_endpoint", http_answer(201, R"({"client_id":7})"),
       "CONN_LOGIN_CLIENT_REGISTER_RESPONSE_INVALID", "", 0},
      {"registration cut off", "registration_endpoint", http_answer(201, R"({"client_id":"c)", 90),
       "CONN_LOGIN_CLIENT_REGISTER_UNREACHABLE", "~; host=127.0.0.1", 0},
      {"code exchange closed unanswered", "token_endpoint", "", "CONN_LOGIN_CODE_EXCHANGE_UNREACHABLE",
       "~; host=127.0.0.1", 1},
      {"code exchange cut off", "token_endpoint", http_answer(200, R"({"access_token":"a)", 90),
       "CONN_LOGIN_CODE_EXCHANGE_UNREACHABLE", "~; host=127.0.0.1", 1},
      {"code refused with a page", "token_endpoint", http_answer(400, "<html>no</html>"),
       "CONN_LOGIN_CODE_EXCHANGE_REJECTED", "HTTP 400; host=127.0.0.1", 1},
      // Whatever the status, a refused client is registered again once.
      {"client refused as a server error", "token_endpoint", http_answer(500, R"({"error":"invalid_client"})"),
       "CONN_LOGIN_CODE_EXCHANGE_REJECTED", "HTTP 500; host=127.0.0.1", 2},
      {"tokens not JSON", "token_endpoint", http_answer(200, "ok"), "CONN_LOGIN_CODE_EXCHANGE_RESPONSE_INVALID",
       "~; host=127.0.0.1", 1},
      {"a numeric token", "token_endpoint", http_answer(200, R"({"access_token":5})"),
       "CONN_LOGIN_CODE_EXCHANGE_RESPONSE_INVALID", "~; host=127.0.0.1", 1},
      {"a negative lifetime", "token_endpoint", http_answer(200, R"({"access_token":"a","expires_in":-1})"),
       "CONN_LOGIN_CODE_EXCHANGE_RESPONSE_INVALID", "~; host=127.0.0.1", 1},
      {"a token that cannot be a header", "token_endpoint", http_answer(200, R"({"access_token":"a\r\nX-Injected: yes"})"),
       "CONN_LOGIN_CODE_EXCHANGE_RESPONSE_INVALID", "`access_token` holds a control character; host=127.0.0.1", 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    REQUIRE_PEER(f);
    // Both branches pass an optional that holds a string. An empty one closes the connection
    // without an answer, whereas a nullopt peer would stay silent and keep the login waiting.
    test_support::CannedPeer broken(c.answer.empty() ? std::optional<std::string>("") : std::optional<std::string>(c.answer));
    auto connection = f.connection();
    if (std::string(c.endpoint) == "issuer") {
      // The whole discovery goes to the broken server here, so the good peer sees nothing of this
      // login.
      connection.issuer = broken.url();
    } else {
      // metadata_extra replaces one member of the good metadata. Discovery still succeeds, and the
      // login runs normally up to the step that uses the replaced endpoint. Plain http is accepted
      // for it because it is on this PC, unlike tokens.example in the table above.
      json::Value extra = json::Value::object();
      extra.append_member(c.endpoint, json::Value(broken.url() + "/x"));
      json::Value settings = json::Value::object();
      settings.append_member("metadata_extra", std::move(extra));
      f.peer.control(json::to_string(settings));
    }
    auto r = f.login(connection);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id.value_or(""), c.id) << c.name;
    const std::string want = c.detail;
    // Three kinds of expectation: no detail at all, the end of one detail after '~', or one detail
    // in full. The '~' is used where the front is text from the network or the JSON reader.
    if (want.empty()) {
      EXPECT_TRUE(r.error().details.empty()) << c.name;
    } else {
      ASSERT_EQ(r.error().details.size(), 1u) << c.name;
      if (want[0] == '~') EXPECT_TRUE(ends_with(r.error().details[0], want.substr(1))) << c.name << ": " << r.error().details[0];
      else EXPECT_EQ(r.error().details[0], want) << c.name;
    }
    EXPECT_EQ(f.peer.count("register"), c.registrations) << c.name;
    auto stored = f.logins.find_login("mail");
    // An entry may remain from the registration, but a token from a broken answer must not be in
    // it.
    EXPECT_FALSE(stored && stored->access_token) << c.name;
  }
}

// A token endpoint that refuses the client itself: the registration is dropped and made again once,
// with a second browser visit; a second refusal ends the login.
TEST(OauthLogin, ACodeExchangeThatRefusesTheClientRegistersAgainOnce) {
  Fixture f;
  REQUIRE_PEER(f);
  // The setting stays in force, so the exchange with the second client is refused as well; the
  // error that comes out is the one of that last attempt.
  f.peer.control(R"({"exchange_status":400,"exchange_body":{"error":"invalid_client"}})");
  auto r = f.login(f.connection());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id.value_or(""), "CONN_LOGIN_CODE_EXCHANGE_REJECTED");
  ASSERT_EQ(r.error().details.size(), 1u);
  EXPECT_EQ(r.error().details[0], "HTTP 400; host=127.0.0.1");
  EXPECT_EQ(f.peer.count("register"), 2u);
  EXPECT_EQ(f.peer.count("token_code"), 2u);
  // A new client needs a new code, and a code comes only from the page, hence the second visit.
  EXPECT_EQ(f.opened.size(), 2u);
  // Another error is not retried.
  Fixture g;
  REQUIRE_PEER(g);
  // invalid_grant is about the code and not the client, so a new registration would not help: one
  // registration and one visit.
  g.peer.control(R"({"exchange_status":400,"exchange_body":{"error":"invalid_grant"}})");
  ASSERT_FALSE(g.login(g.connection()));
  EXPECT_EQ(g.peer.count("register"), 1u);
  EXPECT_EQ(g.opened.size(), 1u);
}

// Here the refusal comes back through the browser, before any code exists, and leads to the same
// single repeat as a refusal at the token endpoint. The setting holds for both visits, so the
// login fails in the end.
TEST(OauthLogin, ARejectedClientIsRegisteredAgainOnce) {
  Fixture f;
  REQUIRE_PEER(f);
  f.peer.control(R"({"redirect_error":"invalid_client"})");
  auto r = f.login(f.connection());
  ASSERT_FALSE(r);
  EXPECT_EQ(f.peer.count("register"), 2u);
  EXPECT_EQ(f.opened.size(), 2u);
  // The reset kept only the issuer, then the second registration was stored.
  auto stored = f.logins.find_login("mail");
  ASSERT_TRUE(stored && stored->client_id);
}

TEST(OauthLogin, NoBrowserAndNoReturn) {
  Fixture f;
  REQUIRE_PEER(f);
  LoginOptions o;
  // Kept short because the second login below waits for all of it.
  o.browser_wait = std::chrono::seconds(1);
  // An opener that fails ends the login with an error of its own, and there is no wait for a
  // callback.
  auto none = oauth_login(f.connection(), "desk",
                          [](const std::string&) -> Result<void, OpenFailure> { return Err(OpenFailure{true, "none"}); },
                          f.logins, o);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().id.value_or(""), "CONN_LOGIN_BROWSER_UNAVAILABLE");
  // This opener claims success but nobody visits the page, so the wait runs out.
  auto ignored = oauth_login(f.connection(), "desk", [](const std::string&) -> Result<void, OpenFailure> { return Ok(); },
                             f.logins, o);
  ASSERT_FALSE(ignored);
  EXPECT_EQ(ignored.error().id.value_or(""), "CONN_LOGIN_CALLBACK_TIMEOUT");
  // The registration made before the browser opened stays for the next login.
  EXPECT_TRUE(f.logins.find_login("mail")->client_id);
}

// Needs no server. Without an issuer, the origin of base_url is used: the path goes, port 8443
// stays, and 443 is dropped as the default of https. A given issuer keeps its path and loses the
// slashes at its end. "///" is then empty and an error, even though base_url would have been
// usable.
TEST(OauthLogin, TheIssuerComesFromTheConnection) {
  struct Case {
    std::optional<std::string> issuer;
    std::string base_url;
    std::string want;  // empty: CONN_LOGIN_OAUTH_URL_INVALID
  } cases[] = {
      {std::nullopt, "https://api.example:8443/v1/things", "https://api.example:8443"},
      {std::nullopt, "https://api.example:443/v1", "https://api.example"},
      {std::string("https://id.example/tenant//"), "https://api.example", "https://id.example/tenant"},
      {std::string("///"), "https://api.example", ""},
      {std::nullopt, "not a url", ""},
  };
  for (const Case& c : cases) {
    registry::ConnectionInfo info;
    info.name = "svc";
    info.issuer = c.issuer;
    info.base_url = c.base_url;
    auto got = login_issuer(info);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.base_url;
      EXPECT_EQ(got.error().id.value_or(""), "CONN_LOGIN_OAUTH_URL_INVALID");
    } else {
      ASSERT_TRUE(got) << c.base_url;
      EXPECT_EQ(*got, c.want);
    }
  }
  // The slashes are removed here too, and the well-known part is added after the issuer's path, so
  // /tenant stays in front of it.
  EXPECT_EQ(metadata_address("https://id.example/tenant//"),
            "https://id.example/tenant/.well-known/oauth-authorization-server");
}

// Stored logins: expiry, one refresh for many callers, refusals.
core::LoginEntry expired_login(const Fixture& f) {
  // Works on a copy and needs a stored login. The caller has to store the result for it to take
  // effect.
  auto e = *f.logins.find_login("mail");
  // The present second counts as expired already, so no waiting is needed.
  e.expires_at = static_cast<std::int64_t>(unix_now());  // expired at this very second
  return e;
}

// The stored token is expired while the login itself is intact, so each caller finds that a
// refresh is needed. The first refresh has to serve them all: a second one would show in the
// count.
TEST(StoredLogins, ManyCallersOfAnExpiredTokenCauseOneRefresh) {
  Fixture f;
  REQUIRE_PEER(f);
  ASSERT_TRUE(f.login(f.connection()));
  const std::string old = *f.logins.find_login("mail")->access_token;
  ASSERT_TRUE(f.logins.store_login("mail", expired_login(f)));
  std::vector<std::future<Result<std::optional<std::string>, CoreError>>> calls;
  // launch::async makes the ten calls run at the same time. With the default policy they could be
  // put off until get() and run one after another, which would not test the sharing.
  for (int i = 0; i < 10; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return f.logins.login_access_token("mail", std::string("read")); }));
  std::set<std::string> tokens;
  for (auto& c : calls) {
    auto r = c.get();
    // Two checks in one: the call did not fail, and it holds a token.
    ASSERT_TRUE(r && *r);
    tokens.insert(**r);
  }
  // A set keeps equal strings once, so a size of 1 means that all ten callers got the same token.
  EXPECT_EQ(tokens.size(), 1u);
  EXPECT_NE(*tokens.begin(), old);
  EXPECT_EQ(f.peer.count("token_refresh"), 1u);
  auto now = f.logins.find_login("mail");
  EXPECT_GT(*now->expires_at, static_cast<std::int64_t>(unix_now()));
  // Scopes the login was not made for get no token, and nothing is asked of the server.
  auto wider = f.logins.login_access_token("mail", std::string("admin"));
  ASSERT_TRUE(wider);
  // A success that holds nothing, not an error: the caller is to ask for a login with the wider
  // scopes.
  EXPECT_FALSE(*wider);
}

// A refused refresh drops the tokens in two rows, 400 with invalid_grant and 401 with
// invalid_client. The result is then a success without a token. An empty error name, a 403, a 500,
// unusable tokens and failed discovery are errors that leave the login as it was, so a later
// refresh can still work.
TEST(StoredLogins, RefreshOutcomes) {
  struct Case {
    const char* name;
    const char* settings;
    const char* id;        // "" for none: the login needs a new login then
    bool tokens_dropped;
  } cases[] = {
      {"refresh token refused", R"({"refresh_status":400,"refresh_body":{"error":"invalid_grant"}})", "", true},
      {"client refused", R"({"refresh_status":401,"refresh_body":{"error":"invalid_client"}})", "", true},
      {"an empty error", R"({"refresh_status":400,"refresh_body":{"error":""}})", "CONN_REFRESH_OAUTH_TOKEN_FAILED", false},
      {"forbidden", R"({"refresh_status":403,"refresh_body":{"error":"x"}})", "CONN_REFRESH_OAUTH_TOKEN_FAILED", false},
      {"server error", R"({"refresh_status":500})", "CONN_REFRESH_OAUTH_TOKEN_FAILED", false},
      {"empty token", R"({"refresh_status":200,"refresh_body":{"access_token":""}})", "CONN_REFRESH_OAUTH_TOKEN_INVALID", false},
      {"a token that cannot be a header", R"({"refresh_status":200,"refresh_body":{"access_token":"a\u0000b"}})",
       "CONN_REFRESH_OAUTH_TOKEN_INVALID", false},
      {"a token with a line break", R"({"refresh_status":200,"refresh_body":{"access_token":"a\nX-Injected: yes"}})",
       "CONN_REFRESH_OAUTH_TOKEN_INVALID", false},
      {"no metadata", R"({"metadata_status":404})", "CONN_REFRESH_OAUTH_DISCOVERY_REJECTED", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    REQUIRE_PEER(f);
    ASSERT_TRUE(f.login(f.connection())) << c.name;
    const auto before = *f.logins.find_login("mail");
    // Set after the login, which needs a working peer; only the refresh meets the failure.
    f.peer.control(c.settings);
    // The token passed is the one the caller found unusable, here the stored one.
    auto r = f.logins.refresh_login("mail", *before.access_token);
    auto after = *f.logins.find_login("mail");
    if (*c.id) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().id.value_or(""), c.id) << c.name;
      // Error details may be shown or logged, so neither of the stored tokens may be part of one.
      for (const auto& d : r.error().details) {
        EXPECT_EQ(d.find(*before.access_token), std::string::npos) << c.name;
        EXPECT_EQ(d.find(*before.refresh_token), std::string::npos) << c.name;
      }
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_FALSE(*r) << c.name;
    }
    if (c.tokens_dropped) {
      // The expected entry is the old one without its three token members. Comparing whole entries
      // also proves that issuer, client, port and scopes are unchanged.
      core::LoginEntry bare = before;
      bare.access_token.reset();
      bare.refresh_token.reset();
      bare.expires_at.reset();
      EXPECT_EQ(after, bare) << c.name;
      // The file shows the dropped tokens as null and keeps the registration.
      auto text = core::logins_file_text(core::Logins{{"mail", after}});
      EXPECT_NE(text.find("\"access_token\": null"), std::string::npos) << text;
    } else {
      EXPECT_EQ(after, before) << c.name;
    }
  }
  Fixture f;
  REQUIRE_PEER(f);
  // Can be set before the login this time, because the refresh settings do not touch the code
  // exchange.
  f.peer.control(R"({"refresh_status":200,"refresh_body":{"access_token":""}})");
  ASSERT_TRUE(f.login(f.connection()));
  auto r = f.logins.refresh_login("mail", *f.logins.find_login("mail")->access_token);
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().details.size(), 1u);
  EXPECT_EQ(r.error().details[0], "빈 access_token; host=127.0.0.1");
}

// A token endpoint that answers a refresh wrongly, partly or not at all: the error names the case, a
// network failure is `unavailable`, and the stored login stays as it was.
TEST(StoredLogins, ARefreshAnsweredBadlyKeepsTheLogin) {
  // The row with an array has the right word in the wrong shape: ["invalid_grant"] is no error
  // object, so it does not count as a refusal of the login and the tokens stay. A connection that
  // closes or breaks off is Unavailable; an answer that came but cannot be used is Server.
  struct Case {
    const char* name;
    std::string answer;
    const char* id;
    ErrorCode code;
  } cases[] = {
      {"closed unanswered", "", "CONN_REFRESH_OAUTH_TOKEN_UNREACHABLE", ErrorCode::Unavailable},
      {"cut off", http_answer(200, R"({"access_token":"n)", 80), "CONN_REFRESH_OAUTH_TOKEN_UNREACHABLE",
       ErrorCode::Unavailable},
      {"not JSON", http_answer(200, "fine"), "CONN_REFRESH_OAUTH_TOKEN_INVALID", ErrorCode::Server},
      {"refused with a page", http_answer(400, "<html>"), "CONN_REFRESH_OAUTH_TOKEN_FAILED", ErrorCode::Server},
      {"refused with an array", http_answer(400, R"(["invalid_grant"])"), "CONN_REFRESH_OAUTH_TOKEN_FAILED",
       ErrorCode::Server},
  };
  for (const Case& c : cases) {
    Fixture f;
    REQUIRE_PEER(f);
    ASSERT_TRUE(f.login(f.connection())) << c.name;
    const auto before = *f.logins.find_login("mail");
    test_support::CannedPeer broken(c.answer.empty() ? std::optional<std::string>("") : std::optional<std::string>(c.answer));
    // The endpoint is moved after the login. The refresh still reaches the broken server, which
    // shows that it reads the metadata anew.
    f.peer.control(R"({"metadata_extra":{"token_endpoint":")" + broken.url() + R"(/token"}})");
    auto r = f.logins.refresh_login("mail", *before.access_token);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id.value_or(""), c.id) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    ASSERT_EQ(r.error().details.size(), 1u) << c.name;
    EXPECT_TRUE(ends_with(r.error().details[0], "; host=127.0.0.1")) << c.name << ": " << r.error().details[0];
    EXPECT_EQ(*f.logins.find_login("mail"), before) << c.name;
    // A failed refresh is not repeated by itself, not even after a network failure.
    EXPECT_EQ(broken.requests(), 1) << c.name;
  }
  // A discovery that does not answer at all fails before any token request.
  Fixture f;
  REQUIRE_PEER(f);
  ASSERT_TRUE(f.login(f.connection()));
  auto stored = *f.logins.find_login("mail");
  test_support::CannedPeer closed(std::optional<std::string>(""));
  // The refresh takes the issuer from the stored login, so changing it there is enough to send
  // discovery to the closed server.
  stored.issuer = closed.url();
  ASSERT_TRUE(f.logins.store_login("mail", stored));
  auto r = f.logins.refresh_login("mail", *stored.access_token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id.value_or(""), "CONN_REFRESH_OAUTH_DISCOVERY_UNREACHABLE");
  EXPECT_EQ(r.error().code, ErrorCode::Unavailable);
  // The good peer would count a token request; with discovery failed there must be none.
  EXPECT_EQ(f.peer.count("token_refresh"), 0u);
  EXPECT_EQ(*f.logins.find_login("mail"), stored);
}

// A refresh that cannot make its HTTP client (no descriptor left for its connection) says so and asks
// for a restart of the shell, instead of blaming the network; nothing is sent and the stored login
// stays, so that the same refresh works once descriptors are free again.
TEST(StoredLogins, ARefreshWithoutAnHttpClientSaysSoAndKeepsTheLogin) {
  Fixture f;
  REQUIRE_PEER(f);
  ASSERT_TRUE(f.login(f.connection()));
  const auto before = *f.logins.find_login("mail");
  // The login has already fetched metadata, so the count is compared with this value and not with
  // zero.
  const std::size_t discoveries = f.peer.count("metadata");
  // Saved before the descriptors are used up, so that the limit can be put back whatever it was.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // A lambda keeps the time without descriptors as short as possible: they are free again before
  // the result is looked at. It returns a value, so it uses EXPECT_TRUE; the ASSERT macros need a
  // function that returns void.
  auto r = [&] {
    test_support::DescriptorsUsedUp taken;
    EXPECT_TRUE(taken.full());
    auto answer = f.logins.refresh_login("mail", *before.access_token);
    // Released before the return, since the checks that follow ask the peer for its counts and
    // need a connection for that.
    taken.release();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return answer;
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id.value_or(""), "CONN_REFRESH_OAUTH_CLIENT_FAILED");
  EXPECT_EQ(r.error().code, ErrorCode::Server);
  EXPECT_NE(r.error().message.find("쉘을 다시 시작하고"), std::string::npos) << r.error().message;
  ASSERT_EQ(r.error().details.size(), 1u);
  // The system's own text for the error EMFILE, which shows that the detail carries the real
  // cause.
  EXPECT_NE(r.error().details[0].find("Too many open files"), std::string::npos) << r.error().details[0];
  // Unchanged, so the failure came before discovery and the server saw nothing.
  EXPECT_EQ(f.peer.count("metadata"), discoveries);
  EXPECT_EQ(*f.logins.find_login("mail"), before);
  // The same call with the same token now succeeds, which it could not if the failure had touched
  // the stored login.
  auto again = f.logins.refresh_login("mail", *before.access_token);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(*again);
}

TEST(StoredLogins, InvalidateOnlyTheStoredTokenAndScopeRules) {
  Fixture f;
  REQUIRE_PEER(f);
  ASSERT_TRUE(f.login(f.connection()));
  const auto before = *f.logins.find_login("mail");
  // A request can be refused for a token that has been replaced in the meantime. Such a late
  // report must not drop the newer token, so a token other than the stored one changes nothing.
  f.logins.logins_invalidate("mail", "some-older-token");
  EXPECT_EQ(*f.logins.find_login("mail"), before);
  f.logins.logins_invalidate("mail", *before.access_token);
  auto after = *f.logins.find_login("mail");
  EXPECT_FALSE(after.access_token || after.refresh_token || after.expires_at);
  // Client and port stay together, as the registered address contains the port.
  EXPECT_EQ(after.client_id, before.client_id);
  EXPECT_EQ(after.redirect_port, before.redirect_port);

  // Covered means that each wanted word is among the stored ones. Order and repeated spaces do not
  // matter, so "c  a" is covered by "a b c". Case does, so "A" does not cover "a". Nothing wanted,
  // or only white space, is covered even by no stored scopes.
  struct Scope {
    std::optional<std::string> stored, wanted;
    bool covered;
  } scopes[] = {
      {std::string("a b c"), std::string("c  a"), true}, {std::string("a b"), std::string("a d"), false},
      {std::nullopt, std::nullopt, true},                 {std::nullopt, std::string(""), true},
      {std::nullopt, std::string("a"), false},            {std::string("A"), std::string("a"), false},
      {std::string("write read profile"), std::string("read write"), true},
      {std::string("read"), std::string("read write"), false},
      {std::string(""), std::string("read"), false},      {std::nullopt, std::string(" \t\n"), true},
      // Any Unicode white space separates words: a tab, a line break, U+3000, U+00A0.
      {std::string("read\twrite"), std::string("write\nread"), true},
      {std::string("read\u3000write"), std::string("write\u00a0read"), true},
      {std::string("read\u3000write"), std::string("read\u3000write"), true},
      {std::string("readwrite"), std::string("read\u2003write"), false},
  };
  for (const Scope& s : scopes)
    EXPECT_EQ(scopes_cover(s.stored, s.wanted), s.covered) << s.stored.value_or("-") << " / " << s.wanted.value_or("-");
  core::LoginEntry e;
  // Two seconds ahead and not one, so that a clock that moves on between this line and the check
  // does not make the login expired.
  e.expires_at = static_cast<std::int64_t>(unix_now() + 2);
  EXPECT_FALSE(login_expired(e));
  // The bound itself: a login that expires at this second is expired.
  e.expires_at = static_cast<std::int64_t>(unix_now());
  EXPECT_TRUE(login_expired(e));
  // Without an expiry time the token counts as valid; it is then for the server to refuse it.
  e.expires_at.reset();
  EXPECT_FALSE(login_expired(e));
}

}  // namespace
}  // namespace qv::connections
