// The client runtime's HTTP operations through the core's byte path, against a local TLS server that
// stands in for a public one: reads and requests, their checks in order, the reply framing, and a write
// that marks the permission's data for reload.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <memory>
#include <string>

#include "core/connections/client_http.h"
#include "core/connections/connections_feature.h"
#include "core/state/binary_ops.h"
#include "core/entry/dispatch.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "platform/https/tests/local_tls_server.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/fixture_start.h"

namespace qv::connections {
namespace {

// Accepts each write and keeps nothing, so the core's state lives in memory alone and no test
// depends on the disk. A commit made on the way of a request sees its write succeed.
class NoStateFiles : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// "docs" is a files permission that is nevertheless listed in `http_permissions`. It therefore
// passes the check against the client's list and is stopped by the later check of the permission's
// module, which gives that check a case of its own. "readonly" has the same address and paths as
// "api" but no `access`, so the two differ in nothing but the right to write.
constexpr const char* kApp = R"json({"id":"net","name":"망","requires":{"blocks":36,"modules":{"http":3}},
  "permissions":[
    {"module":"http","id":"api","label":"API","base_url":"https://public.test","paths":["/echo","/rate","/redirect"],"access":"readwrite"},
    {"module":"http","id":"readonly","label":"읽기","base_url":"https://public.test","paths":["/echo","/rate","/redirect"]},
    {"module":"files","id":"docs","label":"문서","access":"read"}],
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"http_permissions":["api","readonly","docs"]},
  "ui":{"type":"text","value":"x"}})json";

// The ids have to agree: window "w1" names app "net" at version 1, and the stored version with
// that id and number holds the definition with the permissions.
core::CoreState state_with_app() {
  core::CoreState s;
  registry::AppVersion v;
  v.app_id = "net";
  v.version = 1;
  auto d = codec::from_text<def::AppDefinition>(kApp);
  // EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one. If the definition does not parse, the state still comes back, with
  // an empty definition.
  EXPECT_TRUE(d) << (d ? "" : d.error().text());
  if (d) v.definition = *d;
  s.shared.app_versions.push_back(v);
  registry::App app;
  app.id = "net";
  app.name = "망";
  s.shared.apps.push_back(app);
  layout::AppWindow w;
  w.id = "w1";
  w.app_id = "net";
  w.app_version = 1;
  w.desktop_id = "d1";
  s.shared.windows.push_back(w);
  return s;
}

// The TLS server is started once for the whole suite, while the core, the feature and the list of
// marks are new for each test, so marks from one test cannot show up in another.
class ClientHttp : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the directory name keeps test processes that run side by side out of each
    // other's files.
    server_ = new https::test_support::LocalTlsServer(testing::TempDir() + "qv_client_http_" + std::to_string(getpid()));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Port 0 means that the server did not start. The macro gets the server's own reason and the
    // programs the fixture needs.
    if (server_->port() == 0) QV_FIXTURE_NOT_STARTED(server_->failure(), {"python3", "openssl"});
    core = std::make_unique<core::Core>(state_with_app(), std::make_unique<NoStateFiles>());
    ConnectionsOptions options;
    // The seam is what leads requests for the made-up host public.test to the local server; the
    // app definition and the requests stay as they would be for a real host.
    options.https_seam = server_->seam();
    feature = attach_connections(*core, std::move(options));
    // The listener writes into `marked` through `this`. Members are destroyed in reverse order,
    // `marked` before `core`, so TearDown shuts the core down while the list still exists.
    core->add_connection_write_listener([this](const std::string& p) { marked.push_back(p); });
  }
  void TearDown() override {
    // gtest runs TearDown even when SetUp ended early, and then there is no core yet.
    if (core) core->shut_down();
  }
  Result<std::string, CoreError> bytes(const std::string& op, std::string body, const std::string& window = "w1") {
    core::BinaryRequest r;
    r.operation = op;
    r.window_id = window;
    r.body = body;
    return core::dispatch_binary_operation(*core, r);
  }
  static std::string framed(const std::string& meta, const std::string& body = "") {
    return core::frame(meta, body);
  }
  // For replies whose first part is JSON. If that part does not parse, its raw text is returned as
  // a JSON string, so that a failing comparison shows what came. The reply of a read has a bare
  // mime type there, which is why the read test splits its reply itself.
  static std::pair<json::Value, std::string> unframe(const std::string& reply) {
    core::Framed f;
    EXPECT_EQ(core::split_framed(reply, f), core::FrameFault::None);
    auto meta = json::parse(f.part);
    return {meta ? *meta : json::Value(std::string(f.part)), std::string(f.rest)};
  }

  static inline https::test_support::LocalTlsServer* server_ = nullptr;
  std::unique_ptr<core::Core> core;
  std::shared_ptr<ConnectionsFeature> feature;
  std::vector<std::string> marked;
};

TEST_F(ClientHttp, ReadsThroughTheBytePath) {
  // One query covers a number, a text with a space, a null and an object. The space comes back as
  // `+`, and the object's braces, quotes and colon as percent escapes.
  auto read = bytes("client.http_read", R"({"permission":"api","path":"/echo","query":{"n":1,"s":"a b","x":null,"o":{"k":true}}})");
  // gtest evaluates the streamed text only when the check fails, so `error()` is not called on a
  // good result.
  ASSERT_TRUE(read) << read.error().message;
  core::Framed parts;
  ASSERT_EQ(core::split_framed(*read, parts), core::FrameFault::None);
  EXPECT_EQ(parts.part, "application/json");
  const std::string body(parts.rest);
  auto echo = json::parse(body);
  ASSERT_TRUE(echo);
  // Null left out, texts as they are, other values as their JSON text, in name order.
  EXPECT_EQ(echo->at("path").as_string(), "/echo?n=1&o=%7B%22k%22%3Atrue%7D&s=a+b");

  // Apart from the first case, these are refused for what the request names: the window, the
  // client's permission list, the permission's module, then the path. The first gets as far as the
  // server and fails on the status, because a read has no place for a status in its reply.
  struct Case {
    const char* name;
    const char* body;
    const char* window;
    const char* id;
  } cases[] = {
      {"status outside 2xx", R"({"permission":"api","path":"/redirect","query":{}})", "w1", "DATA_CLIENT_HTTP_STATUS_FAILED"},
      {"no such window", R"({"permission":"api","path":"/echo","query":{}})", "gone", "DATA_CLIENT_HTTP_WINDOW_NOT_FOUND"},
      {"not a client permission", R"({"permission":"other","path":"/echo","query":{}})", "w1",
       "DATA_CLIENT_HTTP_CLIENT_PERMISSION_DENIED"},
      {"a files permission", R"({"permission":"docs","path":"/echo","query":{}})", "w1", "DATA_CLIENT_HTTP_APP_PERMISSION_DENIED"},
      {"a path outside", R"({"permission":"api","path":"../x","query":{}})", "w1", "DATA_CLIENT_HTTP_READ_FAILED"},
  };
  for (const Case& c : cases) {
    auto r = bytes("client.http_read", c.body, c.window);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().id.value_or(""), c.id) << c.name;
  }
  auto status = bytes("client.http_read", R"({"permission":"api","path":"/redirect","query":{}})");
  // The details come in a fixed order. The 302 shows that the redirect was not followed, and the
  // host is the one the app names, not the local address that was really reached.
  ASSERT_EQ(status.error().details.size(), 2u);
  EXPECT_EQ(status.error().details[0], "HTTP 상태: 302");
  EXPECT_EQ(status.error().details[1], "호스트: public.test");
}

TEST_F(ClientHttp, RequestsSendTheirMethodHeadersAndBody) {
  auto posted = bytes("client.http_request",
                      framed(R"({"permission":"api","method":"POST","path":"/echo","query":{},"headers":{"X-Trace":"1","Content-Type":"text/plain"}})",
                             "hello"));
  ASSERT_TRUE(posted) << posted.error().message;
  auto [meta, body] = unframe(*posted);
  // The meta: status, headers, mime, in this order.
  const std::string meta_text = json::to_string(meta);
  // `rfind` with position 0 can match at the very start only, so this is a prefix test: status has
  // to come first and headers right after it.
  EXPECT_EQ(meta_text.rfind("{\"status\":200,\"headers\":{", 0), 0u) << meta_text;
  // The closing brace is part of the searched text, so mime has to be the last member of its
  // object.
  EXPECT_NE(meta_text.find("\"mime\":\"application/json\"}"), std::string::npos) << meta_text;
  auto echo = json::parse(body);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->at("method").as_string(), "POST");
  EXPECT_EQ(echo->at("body").as_string(), "hello");
  // The server echoes headers as pairs of name and value, which shows that the name arrived with
  // its capitals unchanged.
  EXPECT_NE(json::to_string(echo->at("headers")).find("[\"X-Trace\",\"1\"]"), std::string::npos);
  EXPECT_EQ(marked, std::vector<std::string>{"api"});

  // A refusing status is an answer, and marks nothing.
  auto refused = bytes("client.http_request", framed(R"({"permission":"api","method":"POST","path":"/rate","query":{},"headers":{}})"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(unframe(*refused).first.at("status").as_uint(), 429u);
  // The one mark left is that of the successful POST above; the list is not cleared in between.
  EXPECT_EQ(marked.size(), 1u);
}

TEST_F(ClientHttp, RequestChecksInOrder) {
  std::string many = "{";
  // Leaves the object open, as `{"h0":"v",...,"h32":"v"`, so that a case can add a header before
  // closing it. The case adds a cookie, a name browsers forbid to pages, and the expected error
  // shows that the count is checked before the names.
  for (int i = 0; i < 33; ++i) many += std::string(i ? "," : "") + "\"h" + std::to_string(i) + "\":\"v\"";
  std::string thirty_two = "{";
  for (int i = 0; i < 32; ++i) thirty_two += std::string(i ? "," : "") + "\"h" + std::to_string(i) + "\":\"v\"";
  // One byte over 8 KiB. `big.substr(1)` is exactly 8192 bytes and passes, so the limit itself is
  // still allowed, just as 32 headers are.
  const std::string big(8193, 'v');
  auto meta = [](const std::string& permission, const std::string& method, const std::string& headers) {
    return R"({"permission":")" + permission + R"(","method":")" + method + R"(","path":"/echo","query":{},"headers":)" +
           headers + "}";
  };
  // Several cases carry two faults, and the expected id tells which check comes first: the POST
  // through "readonly" also has a cookie, yet the missing write access is reported. In the line
  // break case `\r\n` is still a JSON escape here and becomes a real line break when the meta is
  // decoded; sent on, it would end the header and begin a second one.
  struct Case {
    const char* name;
    std::string meta;
    std::string body;
    const char* id;  // "" passes
  } cases[] = {
      {"a write through a read permission", meta("readonly", "POST", R"({"Cookie":"x"})"), "", "DATA_CLIENT_HTTP_REQUEST_WRITE_DENIED"},
      {"a files permission", meta("docs", "GET", "{}"), "", "DATA_CLIENT_HTTP_REQUEST_PERMISSION_INVALID"},
      {"a GET with a body", meta("api", "GET", "{}"), "x", "DATA_CLIENT_HTTP_REQUEST_GET_BODY"},
      {"33 headers", meta("api", "GET", many + ",\"cookie\":\"x\"}"), "", "DATA_CLIENT_HTTP_REQUEST_HEADERS_TOO_MANY"},
      {"32 headers", meta("api", "GET", thirty_two + "}"), "", ""},
      {"first in name order decides", meta("api", "GET", R"({"a b":"1","cookie":"x"})"), "", "DATA_CLIENT_HTTP_REQUEST_HEADER_NAME_INVALID"},
      {"a value too large", meta("api", "GET", "{\"x-big\":\"" + big + "\"}"), "", "DATA_CLIENT_HTTP_REQUEST_HEADER_VALUE_TOO_LARGE"},
      {"a value of 8 KiB", meta("api", "GET", "{\"x-big\":\"" + big.substr(1) + "\"}"), "", ""},
      {"a line break", meta("api", "GET", R"({"x-a":"1\r\nHost: evil"})"), "", "DATA_CLIENT_HTTP_REQUEST_HEADER_VALUE_INVALID"},
      {"a GET through a read permission", meta("readonly", "GET", "{}"), "", ""},
  };
  for (const Case& c : cases) {
    auto r = bytes("client.http_request", framed(c.meta, c.body));
    if (*c.id) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().id.value_or(""), c.id) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message;
    }
  }
  // The length 6 is needed because the text starts with zero bytes, which would otherwise end it
  // at once. The four length bytes announce more meta than the two bytes `{}` that follow.
  auto truncated = bytes("client.http_request", std::string("\0\0\0\x09{}", 6));
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().id.value_or(""), "DESK_CLIENT_HTTP_REQUEST_META_TRUNCATED");
}

// A read or a request under way to a server that takes the connection and never answers (not even the
// TLS greeting) when the core stops: it ends at once with its error, sent once, instead of holding its
// caller for the time limit.
TEST(ClientHttpStop, AStopEndsAnExchangeTheServerNeverAnswers) {
  struct Case {
    const char* name;
    const char* op;
    std::string body;
  } cases[] = {
      {"a read", "client.http_read", R"({"permission":"api","path":"/echo","query":{}})"},
      {"a request", "client.http_request",
       core::frame(R"({"permission":"api","method":"POST","path":"/echo","query":{},"headers":{}})", "hello")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own peer and core, since the stop under test ends the core and the
    // connection count has to start at zero.
    test_support::CannedPeer peer(std::nullopt);
    ASSERT_NE(peer.port(), 0);
    auto core = std::make_unique<core::Core>(state_with_app(), std::make_unique<NoStateFiles>());
    ConnectionsOptions options;
    https::TestSeam seam;
    seam.port = static_cast<std::uint16_t>(peer.port());
    seam.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
      return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
    };
    // The resolver above answers loopback for any name. Calling every address public keeps an
    // address check from ending the exchange before it connects.
    seam.is_public = [](const https::IpAddress&) { return true; };
    options.https_seam = seam;
    auto feature = attach_connections(*core, std::move(options));
    auto pending = std::async(std::launch::async, [&] {
      core::BinaryRequest r;
      r.operation = c.op;
      r.window_id = "w1";
      r.body = c.body;
      return core::dispatch_binary_operation(*core, r);
    });
    // Waits for the connection, so that the stop meets an exchange under way and not one that has
    // yet to start.
    ASSERT_TRUE(test_support::eventually([&] { return peer.connections() > 0; })) << "nothing reached the server";
    core->shut_down();
    // Kept in a variable and checked after `peer.stop()`: if the exchange did hang, the peer has
    // to let go first, or `pending.get()` would wait along with it.
    const bool at_once = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    peer.stop();  // lets an exchange that waits for the server go on (and the test end)
    EXPECT_TRUE(at_once) << "the exchange waited for its time limit after the stop";
    EXPECT_FALSE(pending.get());
    EXPECT_EQ(peer.connections(), 1) << "sent again";
  }
}

// Names are compared without regard to case, and "PROXY-x" is refused for its prefix alone. For
// the method override headers the value decides: it is split at commas, and one listed method is
// enough, so "get, Trace " is refused for its second item. Whole words are compared, so "CONNECTX"
// passes.
TEST(ClientHttpHeaders, ForbiddenHeaders) {
  struct Case {
    const char* name;
    const char* value;
    bool forbidden;
  } cases[] = {
      {"Sec-Fetch-Mode", "cors", true}, {"PROXY-x", "1", true},   {"Cookie2", "1", true},
      {"DNT", "1", true},               {"TE", "trailers", true}, {"Authorization", "Bearer x", true},
      {"X-HTTP-Method-Override", "PATCH", false}, {"X-HTTP-Method-Override", "get, Trace ", true},
      {"x-method-override", "CONNECTX", false},   {"Content-Type", "text/plain", false},
      {"X-Custom", "y", false},
      // Any Unicode white space around a listed method is trimmed: a no-break space, an ideographic space.
      {"X-HTTP-Method", "\xc2\xa0TRACE", true}, {"x-method-override", "patch,\xe3\x80\x80track\xe3\x80\x80", true},
      {"X-HTTP-Method-Override", "\xc2\xa0PATCH", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_forbidden_request_header(c.name, c.value), c.forbidden) << c.name;
}

}  // namespace
}  // namespace qv::connections
