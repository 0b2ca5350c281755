// Guarded public requests: refusals that happen before any connection, and whole exchanges with a local
// TLS server (a test CA made with openssl, a small Python server) reached through the test seam.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/https/client.h"
#include "platform/https/public_https.h"
#include "platform/https/tests/local_tls_server.h"
#include "platform/testing/fixture_start.h"

namespace {

using namespace qv::https;
namespace testing_server = qv::https::test_support;
using Kind = PublicHttpError::Kind;

// Simple stand-ins for the definition checks: a bare https origin with a domain host; exact paths or
// prefixes ending in "/".
PublicRequestRules test_rules() {
  PublicRequestRules r;
  r.is_https_base_url = [](std::string_view base) {
    return base.starts_with("https://") && base.find('@') == std::string_view::npos &&
           base.find(' ') == std::string_view::npos && base.substr(8).find(':') == std::string_view::npos &&
           (base.substr(8).find('/') == std::string_view::npos || base.back() == '/') &&
           base.substr(8).find('/') >= base.size() - 9;
  };
  // An entry ending in "/" is a prefix, so "/size/" admits "/size/1000", while "/x" admits only
  // itself. The length test keeps a lone "/" from admitting every path.
  r.path_allowed = [](const std::vector<std::string>& allowed, std::string_view path) {
    for (const std::string& a : allowed) {
      if (path == a || (a.size() >= 2 && a.back() == '/' && path.starts_with(a))) return true;
    }
    return false;
  };
  return r;
}

// A request that passes the rules unless a test changes it. A new server path must be added to
// this list, or the request is refused before it connects.
PublicHttpRequest request_to(std::string base, std::string path = "/x") {
  PublicHttpRequest r;
  r.base_url = std::move(base);
  r.allowed_paths = {"/x", "/echo", "/size/", "/redirect", "/rate", "/headers", "/count"};
  r.path = std::move(path);
  r.max_response_bytes = 1 << 20;
  return r;
}

TEST(PublicHttps, RefusalsBeforeAnyConnection) {
  // A resolver that answers, so that the address tables decide.
  TestSeam seam;
  seam.resolver = [](const std::string& host, uint16_t) -> qv::Result<std::vector<IpAddress>, std::string> {
    // One public and one private address: a check that stopped at the first would let this host
    // through.
    if (host == "mixed.test") return std::vector<IpAddress>{*parse_ip("8.8.8.8"), *parse_ip("10.0.0.5")};
    if (host == "private.test") return std::vector<IpAddress>{*parse_ip("192.168.0.10")};
    if (host == "mapped.test") return std::vector<IpAddress>{*parse_ip("::ffff:127.0.0.1")};
    if (host == "empty.test") return std::vector<IpAddress>{};
    return qv::Err(std::string("no such host"));
  };
  struct Case {
    const char* base;
    const char* path;
    Kind kind;
  };
  const Case cases[] = {
      {"http://10.1.2.3/", "/x", Kind::kNonPublicAddress},  // address test comes first
      {"https://127.0.0.1/", "/x", Kind::kNonPublicAddress},
      {"https://2130706433/", "/x", Kind::kNonPublicAddress},  // numeric host form
      {"https://0x7f.1/", "/x", Kind::kNonPublicAddress},
      {"https://[::ffff:8.8.8.8]/", "/x", Kind::kNonPublicAddress},  // IPv4-mapped, even of a public address
      {"https://[::1]/", "/x", Kind::kNonPublicAddress},
      {"https://8.8.8.8:8443/", "/x", Kind::kNotAllowed},
      {"https://8.8.8.8/a", "/x", Kind::kNotAllowed},
      {"https://8.8.8.8/?", "/x", Kind::kNotAllowed},
      {"https://8.8.8.8/#f", "/x", Kind::kNotAllowed},
      {"https://u@8.8.8.8/", "/x", Kind::kNotAllowed},
      {"https://@8.8.8.8/", "/x", Kind::kNotAllowed},
      {"http://8.8.8.8/", "/x", Kind::kNotAllowed},
      {"https://8.8.8.8//", "/x", Kind::kNotAllowed},
      {"not a url", "/x", Kind::kNotAllowed},
      {"https://public.test/", "/other", Kind::kNotAllowed},
      {"https://mixed.test", "/x", Kind::kNonPublicAddress},
      {"https://private.test", "/x", Kind::kNonPublicAddress},
      {"https://mapped.test", "/x", Kind::kNonPublicAddress},
      {"https://empty.test", "/x", Kind::kNonPublicAddress},
      {"https://unknown.test", "/x", Kind::kFailed},
  };
  for (const Case& c : cases) {
    auto r = prepare_public_http_request(request_to(c.base, c.path), test_rules(), &seam);
    ASSERT_FALSE(r.ok()) << c.base;
    EXPECT_EQ(r.error().kind, c.kind) << c.base;
  }
  // The message form passes the resolver's text through for kFailed; the other kinds give their
  // fixed text whatever `text` holds.
  auto failed = public_https_get_message("https://unknown.test", {"/x"}, "/x", {}, 10, test_rules(), &seam);
  EXPECT_EQ(failed.error(), "no such host");
  auto refused = public_https_get_message("https://private.test", {"/x"}, "/x", {}, 10, test_rules(), &seam);
  EXPECT_EQ(refused.error(), "공개 주소가 아닌 DNS 결과입니다");
  auto not_allowed = public_https_get_message("ftp://h/", {"/x"}, "/x", {}, 10, test_rules(), &seam);
  EXPECT_EQ(not_allowed.error(), "허용하지 않은 공개 HTTPS 주소 또는 경로입니다");
  // The outer parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ((PublicHttpError{Kind::kTooLarge, ""}.message()), "응답이 너무 큽니다");
}

// Both "h" and "h/" pass, so one trailing slash is optional. "h/@" fails because something follows
// the slash, not because of the "@".
TEST(PublicHttps, BareAuthority) {
  EXPECT_TRUE(is_bare_authority("h"));
  EXPECT_TRUE(is_bare_authority("h/"));
  EXPECT_FALSE(is_bare_authority("h//"));
  EXPECT_FALSE(is_bare_authority("h/a"));
  EXPECT_FALSE(is_bare_authority("u@h"));
  EXPECT_FALSE(is_bare_authority("h/@"));
}

// These names would let a caller contradict the message length, the connection handling or the
// host that was checked. They are matched without regard to case.
TEST(PublicHttps, RequestHeadersThatChangeFramingOrTarget) {
  for (const char* name : {"Host", "content-length", "Transfer-Encoding", "CONNECTION"}) {
    EXPECT_FALSE(check_request_header(name, "x")) << name;
  }
  EXPECT_FALSE(check_request_header("a b", "x"));
  EXPECT_FALSE(check_request_header("", "x"));
  EXPECT_FALSE(check_request_header("x-a", "1\n2"));
  EXPECT_FALSE(check_request_header("x-a", "1\r"));
  // The explicit length keeps the NUL in the string; built from the literal alone it would be just
  // "1".
  EXPECT_FALSE(check_request_header("x-a", std::string("1\0", 2)));
  // Request values may hold tabs and bytes above 0x7F, which is_visible_header_value would refuse
  // in a response.
  EXPECT_TRUE(check_request_header("x-a", "tab\tand \xC3\xA9"));
  EXPECT_TRUE(check_request_header("x-a", ""));
}

// One server, with its certificates, serves the whole suite. Its request count therefore runs on
// from test to test, and tests may compare only differences.
class LocalTlsServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time from sharing, and deleting,
    // one folder.
    server_ = new testing_server::LocalTlsServer(testing::TempDir() + "qv_tls_" + std::to_string(getpid()));
    port_ = server_->port();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Port 0 means the server did not start. server_ itself still exists then, so its reason can
    // be read.
    if (port_ == 0) QV_FIXTURE_NOT_STARTED(server_->failure(), {"python3", "openssl"});
  }

  static TestSeam seam(bool with_ca = true) { return server_->seam(with_ca); }
  static qv::Result<PublicHttpResponse, PublicHttpError> send(const PublicHttpRequest& r, bool with_ca = true) {
    // The request takes the seam by pointer, so it must be a local that outlives the call.
    TestSeam s = seam(with_ca);
    return prepare_public_http_request(r, test_rules(), &s);
  }
  // Asks the server how many requests it has had; -1 when the exchange fails. Each call is a
  // request too and adds one to the count.
  static int served() {
    auto r = send(request_to("https://public.test", "/count"));
    return r ? std::atoi(r->body.c_str()) : -1;
  }

  static inline testing_server::LocalTlsServer* server_ = nullptr;
  static inline uint16_t port_ = 0;
};

TEST_F(LocalTlsServer, QueryHeadersBodyAndUserAgent) {
  PublicHttpRequest r = request_to("https://public.test", "/echo");
  // Given as b, a but sent as a, b, since the map sorts its keys. The value of a holds "&" and
  // "=", which must be escaped or they would split the query; the space in b becomes "+".
  r.query = {{"b", "2 3"}, {"a", "1&=\xC3\xA9"}};
  auto got = send(r);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->status, 200);
  EXPECT_NE(got->body.find("\"path\": \"/echo?a=1%26%3D%C3%A9&b=2+3\""), std::string::npos) << got->body;
  EXPECT_NE(got->body.find("[\"User-Agent\", \"quorvellanta/0.1.0\"]"), std::string::npos) << got->body;
  EXPECT_EQ(got->content_type, "application/json");

  PublicHttpRequest post = request_to("https://public.test", "/echo");
  post.method = HttpMethod::kPatch;
  post.headers = {{"user-agent", "mine/1"}, {"x-b", "2"}, {"x-a", ""}};
  // 7 + 1 + 5 = 13 bytes: the length carries the body past the NUL in the middle.
  post.body = std::string("payload\0bytes", 13);
  got = send(post);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_NE(got->body.find("\"method\": \"PATCH\""), std::string::npos) << got->body;
  EXPECT_NE(got->body.find("\"path\": \"/echo\""), std::string::npos) << got->body;  // no lone "?"
  EXPECT_NE(got->body.find("[\"user-agent\", \"mine/1\"]"), std::string::npos) << got->body;
  // The caller's "user-agent" replaces the default, even though the name is written in another
  // case.
  EXPECT_EQ(got->body.find("quorvellanta/0.1.0"), std::string::npos) << got->body;
  EXPECT_NE(got->body.find("\"body\": \"payload\\u0000bytes\""), std::string::npos) << got->body;
  // Proves two things: names go out in ascending order, and the header with an empty value is sent
  // at all. Were "x-a" missing, find would give npos, which is not less than anything.
  EXPECT_LT(got->body.find("\"x-a\""), got->body.find("\"x-b\""));
}

// A body is labelled only by the headers the request gives: none of the client's own.
TEST_F(LocalTlsServer, ABodyCarriesOnlyTheContentTypeGiven) {
  struct Case {
    const char* name;
    HttpMethod method;
    std::map<std::string, std::string> headers;
    const char* content_type;  // as the server saw it; "" for none
  } cases[] = {
      {"POST without headers", HttpMethod::kPost, {}, ""},
      {"PUT without headers", HttpMethod::kPut, {}, ""},
      {"POST with its type", HttpMethod::kPost, {{"content-type", "application/json"}}, "application/json"},
      {"POST with a form type", HttpMethod::kPost, {{"Content-Type", "application/x-www-form-urlencoded"}},
       "application/x-www-form-urlencoded"},
  };
  for (const auto& c : cases) {
    PublicHttpRequest r = request_to("https://public.test", "/echo");
    r.method = c.method;
    r.headers = c.headers;
    r.body = std::string(R"({"a":1})");
    auto got = send(r);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    // The server echoes the body inside a JSON string, so its quotes come back escaped.
    EXPECT_NE(got->body.find(R"("body": "{\"a\":1}")"), std::string::npos) << c.name << ": " << got->body;
    const std::string seen = got->body;
    std::string lower = seen;
    // Header names come back as they were sent, so the search runs on a lower-cased copy. The cast
    // matters because tolower is undefined for negative values other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (*c.content_type == '\0') {
      EXPECT_EQ(lower.find("\"content-type\""), std::string::npos) << c.name << ": " << seen;
    } else {
      EXPECT_NE(lower.find(std::string("\"content-type\", \"") + c.content_type + "\""), std::string::npos)
          << c.name << ": " << seen;
    }
  }
}

// The seam's resolver does not know "elsewhere.test", so the target could not be reached through
// it; the caller must get the 302 with its own headers and body.
TEST_F(LocalTlsServer, RedirectsAreReturnedNotFollowed) {
  auto got = send(request_to("https://public.test", "/redirect"));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->status, 302);
  EXPECT_EQ(got->headers.at("location"), "https://elsewhere.test/");
  EXPECT_EQ(got->body, "moved");
}

TEST_F(LocalTlsServer, ResponseSizeCap) {
  PublicHttpRequest exact = request_to("https://public.test", "/size/1000");
  // The limit is inclusive: 1000 bytes pass a limit of 1000, and 1001 are an error, not a
  // shortened body.
  exact.max_response_bytes = 1000;
  auto got = send(exact);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->body.size(), 1000u);
  PublicHttpRequest over = request_to("https://public.test", "/size/1001");
  over.max_response_bytes = 1000;
  got = send(over);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, Kind::kTooLarge);
  // Far over the limit, about 20 MB against 10 bytes, the error must be the same kind as for one
  // byte too many.
  PublicHttpRequest huge = request_to("https://public.test", "/size/20000000");
  huge.max_response_bytes = 10;
  got = send(huge);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, Kind::kTooLarge);
}

TEST_F(LocalTlsServer, ResponseHeadersAndRateLimit) {
  auto got = send(request_to("https://public.test", "/headers"));
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The repeated header arrives as one joined entry, while cookies are dropped from the map
  // altogether.
  EXPECT_EQ(got->headers.at("vary"), "a, b");
  EXPECT_FALSE(got->headers.contains("set-cookie"));
  EXPECT_FALSE(got->headers.contains("x-latin"));  // not UTF-8
  // The map and content_type apply different tests to the same value: the map keeps valid UTF-8,
  // while content_type takes only visible ASCII and stays empty here.
  EXPECT_EQ(got->headers.at("content-type"), "text/plain; name=\xC3\xA9");
  EXPECT_EQ(got->content_type, "");  // not visible ASCII
  EXPECT_FALSE(got->rate_limit.has_value());

  got = send(request_to("https://public.test", "/rate"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->status, 429);
  // The wait comes from "retry-after" in whole seconds, so the expected 120 does not depend on the
  // clock. The raw text is kept beside it in retry_after.
  EXPECT_EQ(got->rate_limit, RateLimitHint{120});
  EXPECT_EQ(got->retry_after, "120");
  EXPECT_EQ(got->body, "slow down");
}

// Counts requests at the server to show that a refusal happens before anything is sent, not merely
// that an error comes back.
TEST_F(LocalTlsServer, BadHeadersAndUntrustedCertificatesSendNothing) {
  const int before = served();
  ASSERT_GE(before, 0);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"x-a", "line\nfeed"}, {"Host", "elsewhere.test"}, {"Content-Length", "5"},
           {"transfer-encoding", "chunked"}, {"Connection", "close"}, {"bad name", "x"}}) {
    PublicHttpRequest r = request_to("https://public.test", "/echo");
    r.headers = {{name, value}};
    auto got = send(r);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error().kind, Kind::kFailed) << name;
    // The failure text may be shown to users, so it must not name the host.
    EXPECT_EQ(got.error().text.find("public.test"), std::string::npos) << got.error().text;
  }
  // Without the test CA the TLS handshake fails, so no HTTP request follows it.
  auto untrusted = send(request_to("https://public.test", "/echo"), /*with_ca=*/false);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().kind, Kind::kFailed);
  // Six refused headers and one failed handshake lie between the two counts. Had one of them got
  // through, the difference would be 2 or more.
  EXPECT_EQ(served(), before + 1);  // only the count request itself reached the server in between
}

// Calls send_pinned directly, as the public request would refuse these URLs and compute the
// address list itself.
TEST_F(LocalTlsServer, ConnectionsGoOnlyToCheckedAddresses) {
  // The URL names 127.0.0.1 itself (no name to pin), but the checked list holds another address: the
  // socket is refused.
  PinnedRequest r;
  r.url = "https://127.0.0.1:" + std::to_string(port_) + "/echo";
  r.host = "127.0.0.1";
  r.port = port_;
  r.addresses = {*parse_ip("127.0.0.2")};
  r.max_response_bytes = 1000;
  r.ca_file = server_->ca_file();
  auto got = send_pinned(r);
  ASSERT_FALSE(got.ok());
  // Checks the reason as well, so that a failure of another sort, such as a certificate error,
  // does not pass for the refusal.
  EXPECT_NE(got.error().text.find("not checked"), std::string::npos) << got.error().text;
  // The host name is pinned: the client does not resolve "public.test" (which no resolver knows) itself.
  r.url = "https://public.test:" + std::to_string(port_) + "/echo";
  r.host = "public.test";
  // The same request is reused: port, CA file and size limit stay, and with the server's real
  // address in the list the exchange must now succeed. This shows that the refusal above came from
  // the list.
  r.addresses = {*parse_ip("127.0.0.1")};
  auto pinned = send_pinned(r);
  ASSERT_TRUE(pinned.ok()) << pinned.error().text;
  EXPECT_EQ(pinned->status, 200);
}

}  // namespace
