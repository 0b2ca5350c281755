/*
 * Checks over real HTTP which requests the authentication layers and body limits let through, and
 * in what order they refuse. The fixture starts a full local server and, beside it, a probe server
 * whose routes echo what the layers attached to the request. Both use the same state, so rows
 * added to the database or a poisoned lock show up in the probe's answers. Most tests walk a table
 * of requests and compare status and whole body; the last one talks to the full server's own MCP
 * endpoint.
 */
#include <gtest/gtest.h>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "platform/http/server.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

using http::testing::fetch;
using test_support::TempDir;

// Expected bodies are made from the error constructors, so a case pins the exact error and not
// just its status.
std::string error_json(const CoreError& e) { return core_error_to_json(e); }

// A started local server with: device "dev-a" of the principal's account, "dev-b" of another account,
// "dev-r" revoked; workspaces "ws-own" (principal's account) and "ws-other".
struct Api {
  // Members are destroyed in reverse order: the folder goes last, after the server that keeps its
  // database there.
  TempDir dir;
  std::unique_ptr<EmbeddedOrchestrator> server;
  // Declared before the probe server that runs on it, so it outlives that server.
  http::Runtime runtime{2};
  std::unique_ptr<http::Server> probe;  // the layers around probe routes

  Api() {
    auto o = test_support::start_server_in(dir.path);
    EXPECT_TRUE(o) << (o ? "" : o.error());
    server = std::move(*o);
    auto& state = *server->state();
    {
      // The block ends the database lock before the workspace helpers run, as they take the state
      // and not this handle.
      auto db = lock_database(state);
      test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .name = "A"});
      // A valid device of a foreign account: the MCP layer refuses it with 403, while the device
      // layer accepts it.
      test_support::add_device(**db, {.id = "dev-b", .token = "token-b", .account_id = "acct-other", .name = "B"});
      test_support::add_device(**db, {.id = "dev-r", .token = "token-r", .name = "R", .revoked_at = "2026-01-02T00:00:00Z"});
    }
    qv::test_support::add_workspace(state, "ws-own");
    qv::test_support::add_workspace(state, "ws-other", "dev-b");

    http::Router probes;
    // Echoes the principal as "device|workspace" with "-" for an absent part. The server's own
    // token names no device, so it gives "-|-".
    probes.route("/mcp-probe", "POST", [](http::Request& req) -> http::Task<http::Response> {
      McpPrincipal p = request_principal(req);
      co_return http::Response::text(200, p.device_id.value_or("-") + "|" + p.workspace_id.value_or("-"));
    });
    // Applied before the device table is nested, so device routes pass only their own layer.
    // Otherwise "token-b" would get 403 on "/api/device/who".
    probes.layer_all(mcp_auth_layer(server->state()));
    http::Router device;
    // "none" would mean that a request got past the device layer without an identity.
    auto identity = [](http::Request& req) -> http::Task<http::Response> {
      const DeviceIdentity* d = req.attributes.get<DeviceIdentity>();
      co_return http::Response::text(200, d ? d->id + "|" + d->name : "none");
    };
    device.route("/who", "GET", identity);
    device.route("/workspaces/{ws}/items", "GET", identity);
    // Reads the whole body and answers its size, which shows that an accepted upload arrives
    // complete.
    device.route("/upload", "POST", [](http::Request& req) -> http::Task<http::Response> {
      auto body = co_await req.read_body();
      co_return http::Response::text(200, body ? std::to_string(body->size()) : "failed");
    });
    device.path_layer("/upload", http_body_limit_layer(2u << 20));
    // Added after the upload limit and so runs before it; a bad token is refused whatever the
    // body's size.
    device.layer_all(device_auth_layer(server->state()));
    probes.nest("/api/device", std::move(device));
    probe = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(probes))));
  }
  // Stops the probe while the server and the state its layers use are still alive.
  ~Api() { probe->stop(); }
};

// The scheme must read exactly "Bearer " with its capital and space. Unknown and revoked tokens
// get the same 401, whereas a known device of another account, or a workspace of another account,
// gets 403.
TEST(LocalServerHttp, McpLayerAcceptsTheLocalOwnerAndDevicesOfItsAccount) {
  Api api;
  const std::string local = "Authorization: Bearer " + api.server->token;
  struct Case {
    std::vector<std::string> headers;
    long status;
    std::string body;
  } cases[] = {
      {{local}, 200, "-|-"},
      {{"Authorization: Bearer token-a"}, 200, "dev-a|-"},
      {{local, "X-Quorvellanta-Workspace: ws-own"}, 200, "-|ws-own"},
      {{"Authorization: Bearer token-a", "X-Quorvellanta-Workspace: ws-own"}, 200, "dev-a|ws-own"},
      {{}, 401, error_json(err_server_http_mcp_auth_rejected())},
      {{"Authorization: bearer " + api.server->token}, 401, error_json(err_server_http_mcp_auth_rejected())},
      {{"Authorization: Bearer" + api.server->token}, 401, error_json(err_server_http_mcp_auth_rejected())},
      {{"Authorization: Bearer "}, 401, error_json(err_server_http_mcp_auth_rejected())},
      {{"Authorization: Bearer token-\xC3\xA9"}, 401, error_json(err_server_http_mcp_auth_rejected())},
      {{"Authorization: Bearer token-r"}, 401, error_json(err_server_http_mcp_auth_rejected())},
      {{"Authorization: Bearer nobody"}, 401, error_json(err_server_http_mcp_auth_rejected())},
      {{"Authorization: Bearer token-b"}, 403, error_json(err_server_http_mcp_account_forbidden())},
      {{local, "X-Quorvellanta-Workspace: ws-other"}, 403, error_json(err_server_http_mcp_workspace_forbidden())},
      {{local, "X-Quorvellanta-Workspace;"}, 403, error_json(err_server_http_mcp_workspace_forbidden())},
      {{local, "X-Quorvellanta-Workspace: w\xC3\xA9"}, 403, error_json(err_server_http_mcp_workspace_header_invalid())},
  };
  for (const auto& c : cases) {
    // The last header names the case, which is the workspace header where there is one.
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers.back());
    auto r = fetch("POST", api.probe->url() + "/mcp-probe", c.headers, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

// The token is checked before the method: DELETE without a token gives 401, and with one 405. A
// workspace of another account answers 404, not 403 as on the MCP side.
TEST(LocalServerHttp, DeviceLayerChecksTokensAndWorkspacePathsBeforeBodies) {
  Api api;
  const std::string local = "Authorization: Bearer " + api.server->token;
  const std::string rejected = error_json(err_server_http_device_auth_rejected());
  std::string limit_message = core_error_to_json(core_error_new(
      "SERVER_HTTP_BODY_TOO_LARGE", ErrorCode::InvalidRequest,
      "요청 본문이 이 경로의 서버 한도 2MB를 넘었습니다. 요청 크기를 줄여 다시 시도하세요. 큰 요청이 필요하면 서버의 "
      "해당 경로 한도를 늘리세요."));
  // The limit is inclusive: 2,097,152 bytes pass and are echoed as "2097152", while 2,097,153
  // bytes give 413.
  std::string exact(2u << 20, 'x'), over((2u << 20) + 1, 'x');
  struct Case {
    std::string method, path;
    std::vector<std::string> headers;
    // Points at one of the two strings above to avoid copying megabytes into each case; null sends
    // no body.
    const std::string* body;
    long status;
    std::string reply;
  } cases[] = {
      {"GET", "/api/device/who", {local}, nullptr, 200, "local-device|pc"},
      {"GET", "/api/device/who", {"Authorization: Bearer token-b"}, nullptr, 200, "dev-b|B"},
      {"GET", "/api/device/who", {"Authorization: Bearer token-r"}, nullptr, 401, rejected},
      {"GET", "/api/device/who", {}, nullptr, 401, rejected},
      {"DELETE", "/api/device/who", {}, nullptr, 401, rejected},
      {"DELETE", "/api/device/who", {local}, nullptr, 405, ""},
      {"GET", "/api/device/nothing", {}, nullptr, 404, ""},
      {"GET", "/api/device", {}, nullptr, 404, ""},
      {"GET", "/api/device/workspaces/ws-own/items", {"Authorization: Bearer token-a"}, nullptr, 200, "dev-a|A"},
      {"GET", "/api/device/workspaces/ws-other/items", {"Authorization: Bearer token-a"}, nullptr, 404,
       error_json(err_server_http_device_workspace_not_found())},
      {"GET", "/api/device/workspaces/ws-other/items", {"Authorization: Bearer token-b"}, nullptr, 200, "dev-b|B"},
      {"POST", "/api/device/upload", {local}, &exact, 200, "2097152"},
      {"POST", "/api/device/upload", {local}, &over, 413, limit_message},
      {"POST", "/api/device/upload", {"Authorization: Bearer nobody"}, &over, 401, rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto r = fetch(c.method, api.probe->url() + c.path, c.headers,
                   c.body ? std::optional<std::string>(*c.body) : std::nullopt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
}

// Shows which checks need the database. The device layer looks up even the server's own token
// there, but refuses a missing token without it; the MCP layer needs it for device tokens and for
// workspace headers.
TEST(LocalServerHttp, DatabaseFailuresOfTheLayersAnswer500WithTheirError) {
  Api api;
  const std::string local = "Authorization: Bearer " + api.server->token;
  // From here on, locking the database fails for the probe too, because it shares this state.
  api.server->state()->database.lock()->poison();
  const std::string lock_failed = error_json(err_server_database_lock_failed());
  struct Case {
    std::string path;
    std::vector<std::string> headers;
    long status;
    std::string body;
  } cases[] = {
      {"/api/device/who", {local}, 500, lock_failed},
      {"/api/device/who", {"Authorization: Bearer token-a"}, 500, lock_failed},
      {"/api/device/who", {}, 401, error_json(err_server_http_device_auth_rejected())},
      {"/mcp-probe", {"Authorization: Bearer token-a"}, 500, lock_failed},
      {"/mcp-probe", {local}, 200, "-|-"},  // the local token needs no database
      {"/mcp-probe", {local, "X-Quorvellanta-Workspace: ws-own"}, 500, lock_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + (c.headers.empty() ? "" : c.headers.back()));
    // The MCP probe route accepts POST only and gets an empty body; the device route is read with
    // GET and no body.
    auto r = fetch(c.path == "/mcp-probe" ? "POST" : "GET", api.probe->url() + c.path, c.headers,
                   c.path == "/mcp-probe" ? std::optional<std::string>("") : std::nullopt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

// Uses the started server, not the probe, so it covers the order of layers that build_http_router
// sets up.
TEST(LocalServerHttp, McpEndpointSitsBehindItsLayerAndLimit) {
  Api api;
  const std::string url = api.server->url + "/mcp";
  const std::vector<std::string> json = {"Content-Type: application/json", "Accept: application/json, text/event-stream"};
  // Takes the headers by value and appends the two content headers, so each call starts from its
  // own list.
  auto with = [&](std::vector<std::string> h) {
    h.insert(h.end(), json.begin(), json.end());
    return h;
  };
  std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
  auto ok = fetch("POST", url, with({"Authorization: Bearer " + api.server->token}), init);
  EXPECT_EQ(ok.status, 200);
  // The started server is the whole one: the authoring guide as instructions and the 37 tools.
  auto answer = json::parse(ok.body);
  ASSERT_TRUE(answer) << ok.body;
  const json::Value& result = answer->at("result");
  EXPECT_EQ(json::to_string(result.at("capabilities")), R"({"tools":{}})");
  EXPECT_EQ(json::to_string(result.at("serverInfo")), R"({"name":"quorvellanta","version":"0.1.0"})");
  // The length counts UTF-8 bytes: 12 letters, 3 spaces, 5 Hangul syllables of 3 bytes and the
  // line end make 12 + 3 + 15 + 2 = 32.
  EXPECT_EQ(result.at("instructions").as_string().substr(0, 32), "quorvellanta 앱 제작 지침\r\n");
  // The later request has to carry this id, since tools are listed within the session that
  // initialize opened.
  std::string session = ok.header("mcp-session-id").value_or("");
  auto list = fetch("POST", url, with({"Authorization: Bearer " + api.server->token, "Mcp-Session-Id: " + session}),
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  auto listed = json::parse(list.body);
  ASSERT_TRUE(listed) << list.body;
  EXPECT_EQ(listed->at("result").at("tools").size(), 37u);

  // One byte over kMcpBodyLimit, 50,331,649 in all. The same body is sent twice: an unknown token
  // gets 401, which shows that authentication comes first, and only the accepted token reaches the
  // 413.
  std::string big((48u << 20) + 1, ' ');
  auto refused = fetch("POST", url, with({"Authorization: Bearer nobody"}), big);
  EXPECT_EQ(refused.status, 401);
  auto too_large = fetch("POST", url, with({"Authorization: Bearer " + api.server->token}), big);
  EXPECT_EQ(too_large.status, 413);
  EXPECT_NE(too_large.body.find("서버 한도 48MB를"), std::string::npos) << too_large.body;
}

}  // namespace
}  // namespace qv::orch
