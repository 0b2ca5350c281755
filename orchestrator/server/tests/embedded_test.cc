#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "orchestrator/db/access.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/testing/local_server.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/sql/statement.h"
#include "platform/testing/eventually.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/sessions/shared_windows.h"
#include "orchestrator/apps/shared_views.h"
#include "orchestrator/apps/store_updates.h"
#include "orchestrator/preview/sources.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/dropping_proxy.h"
#include "contract/codec/codec.h"

namespace qv::orch {
namespace {

using test_support::TempDir;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

bool base64url(const std::string& s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

TEST(LocalServerToken, IsCreatedPrivatelyOnceAndReadBackTrimmed) {
  TempDir dir;
  auto first = load_or_create_orchestrator_token(test_support::server_token_file(dir.path));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 43u);
  EXPECT_TRUE(base64url(*first));
  EXPECT_EQ(read_file(test_support::server_token_file(dir.path)), *first);  // no line end
  EXPECT_EQ(mode_of(test_support::server_token_file(dir.path)), 0600u);
  EXPECT_EQ(mode_of(test_support::server_token_file(dir.path).parent_path()), 0700u);
  auto second = load_or_create_orchestrator_token(test_support::server_token_file(dir.path));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_NE(random_bytes_32(), random_bytes_32());
}

TEST(LocalServerToken, ExistingFilesAreTakenAsTheyReadOrRefused) {
  struct Case {
    std::string content;
    bool ok;
    std::string expected;  // the token, or the error text
  } cases[] = {
      {"abc\n", true, "abc"},
      {"  tok \r\n", true, "tok"},
      {"\xC2\xA0tok\xE3\x80\x80", true, "tok"},  // no-break space and ideographic space
      {"12345", true, "12345"},
      {"a b", true, "a b"},
      {"", false, "토큰 파일이 비어 있습니다"},
      {" \n\t\r ", false, "토큰 파일이 비어 있습니다"},
      {"\xFFtoken", false, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(test_support::server_token_file(dir.path).parent_path());
    std::ofstream(test_support::server_token_file(dir.path), std::ios::binary) << c.content;
    auto r = load_or_create_orchestrator_token(test_support::server_token_file(dir.path));
    EXPECT_EQ(r.ok(), c.ok) << c.content;
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.content;
  }
  TempDir dir;
  std::filesystem::create_directories(test_support::server_token_file(dir.path));  // a folder where the file should be
  auto r = load_or_create_orchestrator_token(test_support::server_token_file(dir.path));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

TEST(LocalServerStart, TwoStartsShareTokenAndDeviceAndRestoreARevokedLocalDevice) {
  TempDir dir;
  std::string token;
  {
    auto o = start_embedded_orchestrator(test_support::server_database(dir.path), test_support::server_token_file(dir.path), "pc-one");
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ((*o)->device_id, "local-device");
    EXPECT_EQ((*o)->url.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_GT(std::stoi((*o)->url.substr(17)), 0);
    EXPECT_EQ((*o)->token.size(), 43u);
    token = (*o)->token;
    auto health = http::testing::fetch("GET", (*o)->url + "/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"ok":true})");
    EXPECT_EQ(health.header("content-type").value_or(""), "application/json");
    auto db = lock_database(*(*o)->state());
    ASSERT_TRUE(db);
    ASSERT_TRUE(sql::execute(**db, "UPDATE devices SET revoked_at='2026-01-01T00:00:00Z' WHERE id='local-device'"));
  }
  auto o = start_embedded_orchestrator(test_support::server_database(dir.path), test_support::server_token_file(dir.path), "pc-two");
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ((*o)->token, token);
  auto found = find_device_by_token(*(*o)->state(), token);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->id, "local-device");
  EXPECT_EQ((*found)->name, "pc-two");
}

TEST(LocalServerStart, FailuresAreTextsAndStartNothing) {
  TempDir dir;
  std::filesystem::create_directories(test_support::server_token_file(dir.path).parent_path());
  std::ofstream(test_support::server_token_file(dir.path)) << "   ";
  auto empty = test_support::start_server_in(dir.path);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "토큰 파일이 비어 있습니다");
  EXPECT_FALSE(std::filesystem::exists(test_support::server_database(dir.path)));

  TempDir blocked;
  std::ofstream(blocked.path / "file") << "x";  // a file where the database folder should be
  auto no_folder = start_embedded_orchestrator(blocked.path / "file" / "local-orchestrator.db",
                                               blocked.path / "token", "pc");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().rfind("데이터 폴더를 만들 수 없습니다: ", 0), 0u) << no_folder.error();
}

// One "tools/call" over the server's MCP endpoint with the device's token; gives the tool's error id
// ("ok" for a result that is not an error, else what came back).
std::string mcp_tool_error(const std::string& url, const std::string& token, const std::string& tool,
                           const std::string& arguments) {
  std::vector<std::string> headers{"Authorization: Bearer " + token, "Content-Type: application/json",
                                   "Accept: application/json, text/event-stream"};
  auto init = http::testing::fetch("POST", url + "/mcp", headers,
                                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  if (init.status != 200) return "initialize: HTTP " + std::to_string(init.status);
  headers.push_back("Mcp-Session-Id: " + init.header("mcp-session-id").value_or(""));
  auto r = http::testing::fetch("POST", url + "/mcp", headers,
                                R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + tool +
                                    R"(","arguments":)" + arguments + "}}");
  std::string body = r.body;
  if (auto at = body.find("data:"); at != std::string::npos) body = body.substr(at + 5);
  auto v = json::parse(body);
  const json::Value* result = v && v->is_object() ? v->find("result") : nullptr;
  if (!result) return "HTTP " + std::to_string(r.status) + " " + r.error + " " + r.body;
  const json::Value* flag = result->find("isError");
  if (!flag || !flag->as_bool()) return "ok";
  auto error = json::parse(result->at("content").items()[0].at("text").as_string());
  const json::Value* id = error && error->is_object() ? error->find("id") : nullptr;
  return id && id->is_string() ? std::string(id->as_string()) : r.body;
}

// A shell's event stream, left open until the server (or the link) ends it. The device is counted as
// connected a moment before the stream knows all the shell announced (its registry version among it), so a
// test that needs the shell fully there waits with `heard()` for the first event to reach the shell.
struct ShellStream {
  std::shared_ptr<std::atomic<bool>> first_event = std::make_shared<std::atomic<bool>>(false);
  std::future<http::testing::Reply> reply;
  bool heard() const {
    return qv::test_support::eventually([this] { return first_event->load(); });
  }
  http::testing::Reply get() { return reply.get(); }
};

ShellStream open_shell_stream(const std::string& url, const std::string& token) {
  ShellStream shell;
  shell.reply = std::async(std::launch::async, [url, token, first_event = shell.first_event] {
    return http::testing::fetch_until(url + "/api/device/events",
                                      {"Authorization: Bearer " + token, "x-quorvellanta-registry: 17"},
                                      [first_event](const std::string& body) {
                                        if (!body.empty()) *first_event = true;
                                        return false;
                                      });
  });
  return shell;
}

// An agent's call that waits for the shell's answer (a store update, a window read) while the server
// stops: the wait ends with the stop, answered as the shell gone, instead of running out its time limit.
TEST(LocalServerStop, EndsTheWaitsForAShellsAnswer) {
  struct Case {
    const char* name;
    std::string tool, arguments, event, error;
  };
  const std::vector<Case> cases = {
      {"a store update", "tool_update_app_from_store", R"({"app_id":"memo"})", "store.update_requested",
       "MCP_STORE_UPDATE_DEVICE_OFFLINE"},
      {"a window read", "read_window", R"({"window_id":"win"})", "window.control",
       "MCP_WINDOW_CONTROL_DEVICE_OFFLINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto o = test_support::start_server_in(dir.path);
    ASSERT_TRUE(o) << o.error();
    auto& server = **o;
    OrchestratorState& state = *server.state();
    test_support::add_workspace(state, "w1", server.device_id);
    json::Value view;
    codec::to_value(apps::SharedView{"win", "w1", "Notes", "pc", "2026-01-01T00:00:00Z", false, "hello"}, view);
    (**shared_windows(state).shared_views.lock())[{server.device_id, "win"}] = std::move(view);
    auto events = state.events.subscribe();
    // The shell's event stream stays open until the server ends it.
    ShellStream shell = open_shell_stream(server.url, server.token);
    ASSERT_TRUE(shell.heard());
    auto call = std::async(std::launch::async, [&] { return mcp_tool_error(server.url, server.token, c.tool, c.arguments); });
    qv::test_support::eventually([&] {
      while (auto e = events->try_receive())
        if (e->event["event"].as_string() == c.event) return true;
      return false;
    });
    server.stop();
    EXPECT_EQ(call.get(), c.error);
    shell.get();
  }
}

// An agent that leaves while its store update waits for the shell: the server drops the waiting request at
// once, and the shell's answer that comes after is refused as unknown instead of being taken as delivered.
TEST(LocalServerStoreUpdate, AnAgentThatLeavesLeavesNothingWaiting) {
  TempDir dir;
  auto o = test_support::start_server_in(dir.path);
  ASSERT_TRUE(o) << o.error();
  auto& server = **o;
  OrchestratorState& state = *server.state();
  auto events = state.events.subscribe();
  ShellStream shell = open_shell_stream(server.url, server.token);
  ASSERT_TRUE(shell.heard());
  std::vector<std::string> headers{"Authorization: Bearer " + server.token, "Content-Type: application/json",
                                   "Accept: application/json, text/event-stream"};
  auto init = http::testing::fetch("POST", server.url + "/mcp", headers,
                                   R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  ASSERT_EQ(init.status, 200);
  // The agent's call on a connection of its own, which it closes while the call waits.
  const std::string call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tool_update_app_from_store",)"
                           R"("arguments":{"app_id":"memo"}}})";
  std::string bytes = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const std::string& h : headers) bytes += h + "\r\n";
  bytes += "Mcp-Session-Id: " + init.header("mcp-session-id").value_or("") + "\r\n";
  bytes += "Content-Length: " + std::to_string(call.size()) + "\r\n\r\n" + call;
  const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(server.url.substr(server.url.rfind(':') + 1)));
  int agent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(agent, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(::send(agent, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  std::string request_id;
  ASSERT_TRUE(qv::test_support::eventually([&] {
    while (auto e = events->try_receive())
      if (e->event["event"].as_string() == "store.update_requested") request_id = e->event["request_id"].as_string();
    return !request_id.empty();
  }));
  ::close(agent);
  EXPECT_TRUE(qv::test_support::eventually(
      [&] { return (**apps::pending_store_updates(state).lock()).count(request_id) == 0; }))
      << "the abandoned request is still waiting";
  // Gone because its agent left, not because the shell did.
  EXPECT_EQ((**device_sessions(state).open_device_streams.lock()).count(server.device_id), 1u);
  auto late = http::testing::fetch("POST", server.url + "/api/device/store-updates/" + request_id,
                                   {"Authorization: Bearer " + server.token, "Content-Type: application/json"},
                                   R"({"request_id":")" + request_id +
                                       R"(","result":{"status":"consent_required","consent_request_id":"c"}})");
  EXPECT_EQ(late.status, 410) << late.body;
  EXPECT_NE(late.body.find("MCP_STORE_UPDATE_REQUEST_UNKNOWN"), std::string::npos) << late.body;
  server.stop();
  shell.get();
}

// An agent's window read waits for the shell's answer when the shell's link drops: the server sees the
// stream close at once and the wait answers that the shell is gone; the server lets the shell's stream go,
// and since the device's token and workspaces stay, the stream opens again once the link is back.
TEST(LocalServerLinkDrop, AWaitForTheShellEndsWhenItsLinkDrops) {
  TempDir dir;
  auto o = test_support::start_server_in(dir.path);
  ASSERT_TRUE(o) << o.error();
  auto& server = **o;
  OrchestratorState& state = *server.state();
  test_support::add_workspace(state, "w1", server.device_id);
  auto share = [&] {
    json::Value view;
    codec::to_value(apps::SharedView{"win", "w1", "Notes", "pc", "2026-01-01T00:00:00Z", false, "hello"}, view);
    (**shared_windows(state).shared_views.lock())[{server.device_id, "win"}] = std::move(view);
  };
  const std::string& url = server.url;
  qv::test_support::DroppingProxy proxy(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  ASSERT_GT(proxy.port(), 0);
  auto events = state.events.subscribe();
  auto open_shell = [&] { return open_shell_stream(proxy.url(), server.token); };
  auto streams = [&] { return (**device_sessions(state).open_device_streams.lock()).count(server.device_id); };
  auto asked = [&] {
    return qv::test_support::eventually([&] {
      while (auto e = events->try_receive())
        if (e->event["event"].as_string() == "window.control") return true;
      return false;
    });
  };

  auto shell = open_shell();
  ASSERT_TRUE(shell.heard());
  share();
  auto call = std::async(std::launch::async, [&] {
    return mcp_tool_error(server.url, server.token, "read_window", R"({"window_id":"win"})");
  });
  ASSERT_TRUE(asked());
  proxy.cut();
  const std::string answered = call.get();
  EXPECT_EQ(answered, "MCP_WINDOW_CONTROL_DEVICE_OFFLINE");
  shell.get();
  ASSERT_TRUE(qv::test_support::eventually([&] { return streams() == 0; }));

  proxy.restore();
  auto back = open_shell();
  ASSERT_TRUE(back.heard()) << "the device was not let in again";
  EXPECT_EQ(streams(), 1u);
  proxy.cut();
  back.get();
  server.stop();
}

// A preview whose public source goes to a peer that takes the connection and never answers (not even
// the TLS greeting): the server's stop ends the request at once, and the preview still answers, instead of
// the stop waiting out the request's time limit.
TEST(LocalServerStop, EndsAPreviewsPublicRequestToAPeerThatNeverAnswers) {
  qv::test_support::CannedPeer peer(std::nullopt);
  ASSERT_NE(peer.port(), 0);
  TempDir dir;
  auto o = test_support::start_server_in(dir.path);
  ASSERT_TRUE(o) << o.error();
  auto& server = **o;
  https::TestSeam seam;
  seam.port = static_cast<std::uint16_t>(peer.port());
  seam.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
    return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
  };
  seam.is_public = [](const https::IpAddress&) { return true; };
  server.state()->features.get<preview::PublicRequestSeam>().seam = seam;
  const std::string definition = R"json({"id":"stalled","name":"멈춤","description":"d","requires":{"blocks":40,"modules":{"http":1}},
    "permissions":[{"module":"http","id":"api","label":"API","base_url":"https://api.example.com","paths":["/slow"]}],
    "sources":{"slow":{"kind":"request","permission":"api","path":"/slow","format":"json"}},
    "ui":{"type":"text","value":{"expr":"$data.slow"}}})json";
  auto call = std::async(std::launch::async, [&] {
    return mcp_tool_error(server.url, server.token, "preview_app", R"({"definition":)" + definition + "}");
  });
  ASSERT_TRUE(qv::test_support::eventually([&] { return peer.connections() > 0; })) << "the request never reached the peer: " << call.get();
  auto stopped = std::async(std::launch::async, [&] { server.stop(); });
  const bool stop_at_once = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  const bool answer_at_once = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  peer.stop();  // lets a stop that waits for the peer go on (and the test end)
  stopped.get();
  EXPECT_TRUE(stop_at_once) << "the stop waited for the request's time limit";
  EXPECT_TRUE(answer_at_once) << "the preview waited for its request's time limit after the stop";
  EXPECT_EQ(call.get(), "ok");
}

}  // namespace
}  // namespace qv::orch
