/*
 * Drives the MCP endpoint over real HTTP and compares status codes and reply bodies, mostly byte
 * for byte, so member order and wording are part of what is checked. Each test builds its own
 * Endpoint, which runs a server with the sample tools, and sends requests through its helpers or
 * through fetch when it needs other headers. Tests of the session protocol first open a session
 * and then pass its id in a header, while the per-request protocol puts its version into the body.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/http/server.h"
#include "platform/http/tests/http_client.h"
#include "platform/mcp/tests/sample_tools.h"

namespace qv::mcp {
namespace {

using namespace std::chrono_literals;
using http::testing::fetch;
using http::testing::fetch_until;
using http::testing::Reply;

// Endpoint::post adds further headers after these and replaces none, so a case that needs another
// Content-Type or Accept calls fetch with a list of its own.
const std::vector<std::string> kDefaults = {"Authorization: Bearer test-token", "Content-Type: application/json",
                                            "Accept: application/json, text/event-stream"};

// A running server with the service mounted. Members are destroyed in reverse order, so the
// runtime, declared first, outlives the service and the server that were built on it.
struct Endpoint {
  http::Runtime runtime{2};
  McpService service;
  std::unique_ptr<http::Server> server;

  explicit Endpoint(ServiceOptions options = {})
      : service(runtime, testing::sample_info(), testing::make_sample_tools, options) {
    auto started = http::Server::start(runtime, std::make_shared<http::Router>(testing::sample_router(service)));
    server = std::move(*started);
  }
  // Stops the server while the service and the runtime still exist.
  ~Endpoint() { server->stop(); }
  std::string url() const { return server->url() + "/mcp"; }

  Reply post(const std::string& body, std::vector<std::string> extra = {}) const {
    std::vector<std::string> headers = kDefaults;
    headers.insert(headers.end(), extra.begin(), extra.end());
    return fetch("POST", url(), headers, body);
  }
  // Gives the id of a new session. A missing header gives an empty string, and the expectation on
  // the status does not end the test, so a failure here also shows up in the requests that follow.
  std::string open_session(const std::string& version = "2025-06-18") const {
    auto r = post(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + version +
                  R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.header("mcp-session-id").value_or("");
  }
};

// Builds a request with the fixed id 7, which the expected replies repeat. The params are raw JSON
// text, and an empty string leaves the member out: request("ping") gives
// {"jsonrpc":"2.0","id":7,"method":"ping"}.
std::string request(const std::string& method, const std::string& params = "") {
  return R"({"jsonrpc":"2.0","id":7,"method":")" + method + "\"" + (params.empty() ? "" : ",\"params\":" + params) + "}";
}

TEST(McpEndpoint, InitializeNegotiatesTheVersionAndOpensASession) {
  Endpoint e;
  // The four versions that work with sessions are answered as requested. Anything else gets
  // 2025-11-25, be it older, newer or malformed. That includes 2026-07-28, which the server
  // supports only as a per-request version, and "2025-06-18x", which shows that a matching prefix
  // is not enough.
  struct Case {
    const char* requested;
    const char* answered;
  } cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
      {"2023-01-01", "2025-11-25"}, {"2025-06-18x", "2025-11-25"},
  };
  for (const auto& c : cases) {
    auto r = e.post(request("initialize", std::string(R"({"protocolVersion":")") + c.requested + R"(","capabilities":{}})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string(R"({"jsonrpc":"2.0","id":7,"result":{"protocolVersion":")") + c.answered +
                          R"(","capabilities":{"tools":{}},"serverInfo":{"name":"quorvellanta","version":"0.1.0"},)"
                          R"("instructions":"sample 지침\r\nsecond line\r\n"}})");
    EXPECT_EQ(r.header("mcp-session-id").value_or("").size(), 32u);
  }
  // Each of the eight cases opened a session of its own, and none has been idle long enough to be
  // dropped. The count is taken before the failing request below.
  EXPECT_EQ(e.service.session_count(), std::size(cases));
  EXPECT_EQ(e.post(request("initialize", "{}")).body,
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"invalid params: missing field `protocolVersion`"}})");
}

TEST(McpEndpoint, AnswersEveryMethodOfASession) {
  Endpoint e;
  std::string session = e.open_session("2025-06-18");
  // Both helpers spell out the whole reply. The message goes in unescaped, so it must not contain
  // quotes or backslashes.
  auto error = [](int code, const std::string& message) {
    return R"({"jsonrpc":"2.0","id":7,"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + "\"}}";
  };
  auto result = [](const std::string& r) { return R"({"jsonrpc":"2.0","id":7,"result":)" + r + "}"; };
  // The cases fall into three groups. Listings of things the server does not have come back empty,
  // unsupported methods give -32601 with the method name as the message, and tools/call separates
  // an unknown tool or a missing name, which are protocol errors, from a tool that ran and failed,
  // which is a result with "isError" true.
  struct Case {
    std::string method, params, reply;
  } cases[] = {
      {"ping", "", result("{}")},
      {"prompts/list", "", result(R"({"prompts":[]})")},
      {"resources/list", R"({"cursor":"x"})", result(R"({"resources":[]})")},
      {"resources/templates/list", "", result(R"({"resourceTemplates":[]})")},
      {"completion/complete", R"({"ref":{"type":"ref/prompt","name":"x"},"argument":{"name":"a","value":""}})",
       result(R"({"completion":{"values":[]}})")},
      {"resources/read", R"({"uri":"x:y"})", error(-32601, "resources/read")},
      {"prompts/get", R"({"name":"x"})", error(-32601, "prompts/get")},
      {"logging/setLevel", R"({"level":"info"})", error(-32601, "logging/setLevel")},
      {"tasks/get", "{}", error(-32601, "tasks/get")},
      {"no/such", "", error(-32601, "no/such")},
      {"tools/call", R"({"name":"Echo","arguments":{"text":"a"}})", error(-32602, "tool not found")},
      {"tools/call", R"({"name":"echo ","arguments":{"text":"a"}})", error(-32602, "tool not found")},
      {"tools/call", R"({"arguments":{}})", error(-32602, "invalid params: missing field `name`")},
      {"tools/call", R"({"name":"echo","arguments":{"text":"안녕"}})",
       result(R"({"content":[{"type":"text","text":"{\"text\":\"안녕\"}"}],"isError":false})")},
      // Arguments that do not read come back as a tool error, not a protocol error.
      {"tools/call", R"({"name":"echo"})",
       result(R"({"content":[{"type":"text","text":"failed to deserialize parameters: missing field `text`"}],"isError":true})")},
      {"tools/call", R"({"name":"echo","arguments":{"text":5}})",
       result(R"({"content":[{"type":"text","text":"failed to deserialize parameters: `text` must be a string"}],"isError":true})")},
      {"tools/call", R"({"name":"fail","arguments":{"ignored":1}})",
       result(R"({"content":[{"type":"text","text":"{\"id\":\"SAMPLE_FAILED\",\"code\":\"server\",\"message\":\"실패했습니다.\",\"details\":[]}"}],"isError":true})")},
      {"tools/call", R"({"name":"whoami"})",
       result(R"({"content":[{"type":"text","text":"{\"caller\":\"owner\",\"session\":true,\"version\":\"2025-06-18\"}"}],"isError":false})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    auto r = e.post(request(c.method, c.params), {"Mcp-Session-Id: " + session});
    // JSON-RPC errors travel with status 200 too; only the body tells them from results.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.reply);
  }
  auto list = e.post(request("tools/list"), {"Mcp-Session-Id: " + session});
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix
  // and leaves the rest of the list open.
  EXPECT_EQ(list.body.rfind(R"({"jsonrpc":"2.0","id":7,"result":{"tools":[{"name":"echo","description":"되돌려 줍니다.",)", 0), 0u)
      << list.body;
  // Listing twice must give the same bytes.
  EXPECT_EQ(list.body, e.post(request("tools/list"), {"Mcp-Session-Id: " + session}).body);
  // A string id comes back as it was sent.
  auto named = e.post(R"({"jsonrpc":"2.0","id":"a-1","method":"ping"})", {"Mcp-Session-Id: " + session});
  EXPECT_EQ(named.body, R"({"jsonrpc":"2.0","id":"a-1","result":{}})");
}

TEST(McpEndpoint, RefusesWhatTheTransportDoesNotAllow) {
  Endpoint e;
  std::string session = e.open_session();
  // Refusals at the transport level look different from method errors: the id is null, even where
  // the request carried 7, and it stands after the error member.
  auto transport = [](int code, const std::string& message) {
    return R"({"jsonrpc":"2.0","error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":null})";
  };
  // A notification without a session id is accepted, yet one that names an unknown session gets
  // 404: the id is optional there, but has to be valid when given. A null id counts as a bad id
  // and does not turn the request into a notification.
  struct Case {
    std::string name;
    std::string method;
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string reply;
  } cases[] = {
      {"no session", "POST", {}, request("tools/list"), 400,
       transport(-32000, "Bad Request: Mcp-Session-Id header is required")},
      {"unknown session", "POST", {"Mcp-Session-Id: nope"}, request("tools/list"), 404, transport(-32001, "Session not found")},
      {"initialize inside a session", "POST", {"Mcp-Session-Id: " + session},
       request("initialize", R"({"protocolVersion":"2025-06-18"})"), 400,
       transport(-32600, "Invalid Request: Server already initialized")},
      {"notification", "POST", {"Mcp-Session-Id: " + session}, R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       202, ""},
      {"notification without session", "POST", {}, R"({"jsonrpc":"2.0","method":"notifications/cancelled"})", 202, ""},
      {"notification of an unknown session", "POST", {"Mcp-Session-Id: nope"},
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 404, transport(-32001, "Session not found")},
      {"response", "POST", {"Mcp-Session-Id: " + session}, R"({"jsonrpc":"2.0","id":3,"result":{}})", 202, ""},
      {"batch", "POST", {"Mcp-Session-Id: " + session}, "[" + request("ping") + "]", 400,
       transport(-32600, "Invalid Request: batches are not supported")},
      {"bad json", "POST", {"Mcp-Session-Id: " + session}, "{", 400, transport(-32700, "Parse error: Invalid JSON")},
      {"not json-rpc", "POST", {"Mcp-Session-Id: " + session}, R"({"id":1,"method":"ping"})", 400,
       transport(-32600, "Invalid Request: not a JSON-RPC 2.0 message")},
      {"null id", "POST", {"Mcp-Session-Id: " + session}, R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 400,
       transport(-32600, "Invalid Request: bad method or id")},
      {"unknown version header", "POST", {"Mcp-Session-Id: " + session, "MCP-Protocol-Version: 1999-01-01"},
       request("ping"), 400,
       transport(-32000, "Bad Request: Unsupported protocol version: 1999-01-01 (supported versions: 2024-11-05, "
                         "2025-03-26, 2025-06-18, 2025-11-25, 2026-07-28)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps the session header of one case out of the next.
    std::vector<std::string> headers = kDefaults;
    headers.insert(headers.end(), c.headers.begin(), c.headers.end());
    auto r = fetch(c.method, e.url(), headers, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  // Refusals by header, before any session is looked at.
  auto wrong_type = fetch("POST", e.url(), {"Authorization: Bearer test-token", "Content-Type: text/plain",
                                            "Accept: application/json, text/event-stream"}, request("ping"));
  EXPECT_EQ(wrong_type.status, 415);
  EXPECT_EQ(wrong_type.body, transport(-32000, "Unsupported Media Type: Content-Type must be application/json"));
  auto json_only = fetch("POST", e.url(), {"Authorization: Bearer test-token", "Content-Type: application/json",
                                           "Accept: application/json"}, request("ping"));
  // Accept has to cover both JSON and the event stream, so naming JSON alone is refused although
  // this reply would have been JSON.
  EXPECT_EQ(json_only.status, 406);
  auto wildcard = fetch("POST", e.url(), {"Authorization: Bearer test-token", "Content-Type: application/json",
                                          "Accept: */*", "Mcp-Session-Id: " + session}, request("ping"));
  // The wildcard covers both types. This request names the session, so it gets through to the
  // ping.
  EXPECT_EQ(wildcard.status, 200);
  auto put = fetch("PUT", e.url(), {"Authorization: Bearer test-token"});
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.header("allow").value_or(""), "GET, POST, DELETE");
  // The authentication layer runs before the body limit and the service.
  auto unauthenticated = fetch("POST", e.url(), {"Content-Type: application/json"}, std::string(49u << 20, ' '));
  // The body of 49 MiB is also over the limit of 48 MiB, so 401 shows which layer answered first.
  EXPECT_EQ(unauthenticated.status, 401);
  // One byte over the limit: 48 << 20 is 50331648, and 50331649 spaces are sent. They are not
  // valid JSON either, but the limit answers before the parser could.
  auto too_large = e.post(std::string((48u << 20) + 1, ' '));
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.body, R"({"id":"TOO_LARGE"})");
}

TEST(McpEndpoint, PerRequestProtocolNeedsNoSessionButItsMeta) {
  Endpoint e;
  // A bare member without braces, so that cases can splice it in beside other members of the
  // params.
  const std::string meta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  auto error = [](int code, const std::string& message) {
    return R"({"jsonrpc":"2.0","id":7,"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + "\"}}";
  };
  // The names of the failing fields follow this prefix, separated by commas. A field of the wrong
  // type, such as 7 for the version or [] for the capabilities, is listed like a missing one.
  const std::string missing = "request _meta is missing or has malformed required fields: ";
  // Bad "_meta" fields give status 200 with an error in the body, while a header that contradicts
  // the body gives 400. An Mcp-Param header also fails when its argument is absent, as with region
  // "us" and no arguments. "ping" is an unknown method here, though a session answers it.
  struct Case {
    std::string method, params;
    std::vector<std::string> headers;
    long status;
    std::string reply;
  } cases[] = {
      {"server/discover", "{" + meta + "}", {}, 200,
       R"({"jsonrpc":"2.0","id":7,"result":{"supportedVersions":["2024-11-05","2025-03-26","2025-06-18","2025-11-25",)"
       R"("2026-07-28"],"capabilities":{"tools":{}},"instructions":"sample 지침\r\nsecond line\r\n",)"
       R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"quorvellanta","version":"0.1.0"}}}})"},
      {"server/discover", "", {}, 200,
       error(-32602, missing + "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities")},
      {"server/discover", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}})", {}, 200,
       error(-32602, missing + "io.modelcontextprotocol/clientCapabilities")},
      {"server/discover",
       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":7,"io.modelcontextprotocol/clientCapabilities":[]}})", {},
       200, error(-32602, missing + "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities")},
      {"tools/list", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})", {}, 200,
       error(-32602, missing + "io.modelcontextprotocol/clientCapabilities")},
      {"ping", "{" + meta + "}", {}, 200, error(-32601, "ping")},
      {"resources/subscribe", "{" + meta + R"(,"uri":"x:y"})", {}, 200, error(-32601, "resources/subscribe")},
      {"tools/call", R"({"name":"whoami",)" + meta + "}", {}, 200,
       R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"{\"caller\":\"owner\",\"session\":false,\"version\":\"2026-07-28\"}"}],"isError":false}})"},
      {"tools/call", R"({"name":"tagged","arguments":{"region":"eu"},)" + meta + "}",
       {"Mcp-Name: tagged", "Mcp-Param-Region: eu"}, 200,
       R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"\"eu\""}],"isError":false}})"},
      {"tools/call", R"({"name":"tagged","arguments":{"region":"eu"},)" + meta + "}", {"Mcp-Name: echo"}, 400,
       error(-32602, "Mcp-Name header does not match the tool name")},
      {"tools/call", R"({"name":"tagged","arguments":{"region":"eu"},)" + meta + "}", {"Mcp-Param-Region: us"}, 400,
       error(-32602, "Mcp-Param-Region header does not match the argument region")},
      {"tools/call", R"({"name":"tagged",)" + meta + "}", {"Mcp-Param-Region: us"}, 400,
       error(-32602, "Mcp-Param-Region header does not match the argument region")},
      // An older stated version is no per-request protocol: a session is needed.
      {"tools/list", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}})", {}, 400,
       R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Bad Request: Mcp-Session-Id header is required"},"id":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    auto r = e.post(request(c.method, c.params), c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  // A version outside the list is refused with its own code and the list.
  for (std::string method : {"server/discover", "tools/list", "initialize"}) {
    // 2027-01-01 is later than every supported version, so the request falls under the per-request
    // rules and needs no session. "initialize" lacks its own protocolVersion here and still gets
    // -32022, which shows that "_meta" is checked first.
    auto r = e.post(request(method, R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2027-01-01"}})"));
    EXPECT_EQ(r.body, R"({"jsonrpc":"2.0","id":7,"error":{"code":-32022,"message":"Unsupported protocol version",)"
                      R"("data":{"requested":"2027-01-01","supported":["2024-11-05","2025-03-26","2025-06-18",)"
                      R"("2025-11-25","2026-07-28"]}}})")
        << method;
  }
  // Neither the requests served without a session nor the refused "initialize" may leave one
  // behind.
  EXPECT_EQ(e.service.session_count(), 0u);
}

TEST(McpEndpoint, SessionsEndByDeleteOrWhenIdleAndKeepOneEventStream) {
  ServiceOptions options;
  options.ping_every = 30ms;
  // Long enough that a loaded machine never lets a session lapse between two of the test's own requests.
  options.idle_timeout = 1500ms;
  // The sweep runs far more often than sessions expire, so an idle one is gone soon after its 1500
  // ms.
  options.sweep_every = 20ms;
  Endpoint e(options);
  const std::vector<std::string> auth = {"Authorization: Bearer test-token"};

  std::string session = e.open_session();
  const std::vector<std::string> stream_headers = {"Authorization: Bearer test-token", "Accept: text/event-stream",
                                                   "Mcp-Session-Id: " + session};
  // Written on the thread that reads the stream and polled on the test's thread, hence atomic.
  std::atomic<bool> pinged{false};
  // The callback returns false each time, so reading goes on until the server closes the stream.
  // That lets the test hold the stream open in the background while it sends other requests.
  auto stream = std::async(std::launch::async, [&] {
    return fetch_until(e.url(), stream_headers, [&](const std::string& body) {
      if (body.find(": ping\n\n") != std::string::npos) pinged = true;
      return false;
    });
  });
  // The stream pings, is the session's only one, and keeps its session alive past the idle time.
  while (!pinged && stream.wait_for(10ms) != std::future_status::ready) {
  }
  // The loop also ends when the stream does, so a stream that closes early fails here instead of
  // hanging. Returning at this point does not block on the future, because its work is already
  // done.
  ASSERT_TRUE(pinged) << "the event stream ended before its first ping";
  EXPECT_EQ(fetch("GET", e.url(), stream_headers).status, 409);
  // Sleeps 3 seconds, twice the idle time, without a request; only the open stream can be keeping
  // the session.
  std::this_thread::sleep_for(options.idle_timeout * 2);
  EXPECT_EQ(e.service.session_count(), 1u);
  auto no_accept = fetch("GET", e.url(), {"Authorization: Bearer test-token", "Accept: application/json",
                                          "Mcp-Session-Id: " + session});
  // The first stream is still open, so 406 instead of 409 shows that Accept is checked before the
  // stream is looked for.
  EXPECT_EQ(no_accept.status, 406);

  // DELETE ends the session and its stream.
  std::vector<std::string> del = auth;
  del.push_back("Mcp-Session-Id: " + session);
  EXPECT_EQ(fetch("DELETE", e.url(), del).status, 200);
  // Has to come after the DELETE: the open stream keeps its session alive, so waiting for its end
  // any earlier would block.
  auto ended = stream.get();
  EXPECT_EQ(ended.status, 200);
  EXPECT_EQ(ended.header("content-type").value_or(""), "text/event-stream");
  EXPECT_NE(ended.body.find(": ping\n\n"), std::string::npos);
  // The same DELETE again finds no session and gets 404, while one without the header gets 400.
  EXPECT_EQ(fetch("DELETE", e.url(), del).status, 404);
  EXPECT_EQ(fetch("DELETE", e.url(), auth).status, 400);
  EXPECT_EQ(e.post(request("ping"), {"Mcp-Session-Id: " + session}).status, 404);

  // A session nobody uses is forgotten.
  std::string idle = e.open_session();
  while (e.service.session_count() != 0) std::this_thread::sleep_for(10ms);
  // The client of an expired session sees the same 404 as one that names an unknown id.
  EXPECT_EQ(e.post(request("ping"), {"Mcp-Session-Id: " + idle}).status, 404);
}

}  // namespace
}  // namespace qv::mcp
