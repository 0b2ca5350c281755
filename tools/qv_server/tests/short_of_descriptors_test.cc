// qv-server's features at the moment they need a descriptor: the running server is left few to spare,
// each request still gets its answer (its reply, or its error saying what ran short), and once the
// descriptors are given back the server goes on and stops as asked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orchestrator/connections/tests/relay_service.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::http::testing::fetch;
using qv::http::testing::Reply;
using qv::json::Value;
using namespace qv::test_support;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// qv-server in a temporary folder, its error output in a file.
struct Server {
  TempDir tmp{"qv-server-fd"};
  fs::path errors_file = tmp.path / "errors";
  std::optional<LineProgram> program;
  std::string url;

  Server() {
    ProgramOptions options;
    options.errors_to = errors_file.string();
    program.emplace(std::vector<std::string>{QV_SERVER_BIN, "--data-dir", (tmp.path / "data").string(), "--device-name", "pc"},
                    options);
    auto ready = program->wait_for([](const Value& v) { return v.contains("url"); }, std::chrono::seconds(60));
    if (ready) url = std::string(ready->at("url").as_string());
  }
  pid_t pid() const { return program->pid(); }
  std::string token() const { return trimmed(read_text(tmp.path / "data/local-orchestrator.token")); }
  std::string errors() const { return read_text(errors_file); }
  int stop() {
    ::kill(pid(), SIGTERM);
    return program->finish(std::chrono::seconds(60));
  }

  // One tool call in a session of its own: empty when it answered without an error, else what came.
  std::string tool(const std::string& name, const std::string& arguments) {
    std::vector<std::string> headers{"Authorization: Bearer " + token(), "Content-Type: application/json",
                                     "Accept: application/json, text/event-stream"};
    auto init = fetch("POST", url + "/mcp", headers,
                      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    if (init.status != 200) return "initialize: HTTP " + std::to_string(init.status);
    headers.push_back("Mcp-Session-Id: " + init.header("mcp-session-id").value_or(""));
    auto r = fetch("POST", url + "/mcp", headers,
                   R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
                       arguments + "}}");
    if (r.status != 200 || r.body.find(R"("isError":false)") == std::string::npos) return r.body + r.error;
    return "";
  }
};

// The TCP connections that process `pid` holds, listeners left aside: its socket descriptors whose
// inodes the system's connection tables list in another state than listening.
int connections_held(pid_t pid) {
  std::set<std::string> sockets;
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code link_error;
    const std::string target = fs::read_symlink(it->path(), link_error).string();
    if (!link_error && target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
  }
  int held = 0;
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      if (f.size() > 9 && f[3] != "0A" && sockets.count(f[9])) ++held;
    }
  }
  return held;
}

std::string ended(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "still running";
}

// A relayed connection request whose outside exchange finds too few descriptors (its socket, its event
// loop) answers the relay's error with what ran short, never the server's end; with the descriptors back
// the next one reaches the service.
TEST(QvServerShortOfDescriptors, ARelayedConnectionRequestAnswersItsError) {
  if (kSanitizedBuild) GTEST_SKIP() << "runs out of descriptors in the plain build only";
  qv::connections::testing::RelayService service;
  if (!service.running()) QV_FIXTURE_NOT_STARTED(service.failure("the local service"), {"python3"});
  Server server;
  ASSERT_NE(server.url, "") << server.errors();
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/";
  ASSERT_EQ(server.tool("set_connection", R"({"name":"svc","kind":"relay","base_url":")" + base + R"(","writable":false})"), "");
  ASSERT_EQ(server.tool("upload_app",
                        R"({"definition":{"id":"notes","name":"Notes","requires":{"blocks":40,"modules":{"connection":2}},)"
                        R"("ui":{"type":"text","value":"hi"},)"
                        R"("permissions":[{"module":"connection","id":"p1","connection":"svc","access":"read","label":"S"}]}})"),
            "");
  auto relay = [&] {
    return fetch("POST", server.url + "/api/device/connections/svc/request",
                 {"Authorization: Bearer " + server.token(), "Content-Type: application/json"},
                 R"({"app_id":"notes","method":"GET","path":"/items","accept":"json"})");
  };
  ASSERT_EQ(relay().status, 200);

  bool refused_once = false;
  // From one on: the server's last descriptor goes to the accepted connection itself.
  for (int spare = 1; spare <= 5; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    Reply got;
    // The server's side of the last request's connection closes a moment after the client left: counted
    // among the open descriptors, its number would be free again under the limit, one more to spare.
    ASSERT_TRUE(qv::test_support::eventually([&] { return connections_held(server.pid()) == 0; }))
        << connections_held(server.pid()) << " connections still held";
    {
      auto limit = DescriptorLimit::set(server.pid(), spare);
      ASSERT_TRUE(limit) << limit.error();
      got = relay();
    }
    auto body = qv::json::parse(got.body);
    ASSERT_TRUE(body && body->is_object()) << got.status << " " << got.body << got.error;
    if (got.status == 200) {
      EXPECT_EQ(body->at("status").as_uint(), 200u) << got.body;
    } else {
      // No event loop for the exchange: the relay's own error; no socket for it: the server not reached,
      // saying why.
      refused_once = true;
      const std::string id(body->at("id").as_string());
      if (id == "CONN_RELAY_CLIENT_FAILED") {
        EXPECT_EQ(got.status, 500) << got.body;
      } else {
        EXPECT_EQ(id, "CONN_RELAY_UNREACHABLE") << got.body;
        EXPECT_EQ(got.status, 502) << got.body;
        EXPECT_NE(got.body.find("Too many open files"), std::string::npos) << got.body;
      }
    }
    Reply again = relay();
    EXPECT_EQ(again.status, 200) << again.body;
  }
  EXPECT_TRUE(refused_once) << "one descriptor is never enough";
  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ended(status) << ": " << server.errors();
}

}  // namespace
