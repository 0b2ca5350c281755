// qv-server as a program while the machine runs short: threads or descriptors are taken away from the
// running server (or before its first instruction), and every tool call still gets a tool result, a start
// that cannot go on ends with exit 1 and the reason, and nothing ends the server with a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// A tool call's outcome as the agent sees it: a tool result (text, error flag) or the exchange's failure.
struct ToolAnswer {
  bool answered = false;  // a tool result came (not a failed exchange, not a protocol error)
  bool is_error = false;
  std::string text;
  std::string failure;  // what came instead of a tool result
  std::string error_id() const {
    auto v = qv::json::parse(text);
    if (!v || !v->is_object() || !v->find("id")) return "";
    return std::string(v->find("id")->as_string());
  }
};

// The server over its MCP endpoint, spoken as JSON-RPC over a real HTTP client.
class McpLine {
 public:
  McpLine(std::string url, std::string token) : url_(std::move(url) + "/mcp"), token_(std::move(token)) {}

  bool open() {
    auto r = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    if (r.status != 200) return false;
    if (auto s = r.header("mcp-session-id")) session_ = *s;
    return true;
  }

  ToolAnswer call(const std::string& tool, const std::string& arguments) {
    ToolAnswer out;
    auto r = post(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id_) + R"(,"method":"tools/call","params":{"name":")" +
                  tool + R"(","arguments":)" + arguments + "}}");
    auto message = body_message(r.body);
    const Value* result = message ? message->find("result") : nullptr;
    if (r.status != 200 || !result) {
      out.failure = "HTTP " + std::to_string(r.status) + " " + r.error + " " + r.body;
      return out;
    }
    out.answered = true;
    const Value* flag = result->find("isError");
    out.is_error = flag && flag->is_bool() && flag->as_bool();
    if (const Value* content = result->find("content"); content && content->is_array())
      for (const auto& c : content->items())
        if (const Value* t = c.find("text")) out.text += t->as_string();
    return out;
  }

 private:
  qv::http::testing::Reply post(const std::string& body) {
    std::vector<std::string> headers{"Authorization: Bearer " + token_, "Content-Type: application/json",
                                     "Accept: application/json, text/event-stream"};
    if (!session_.empty()) headers.push_back("Mcp-Session-Id: " + session_);
    return fetch("POST", url_, headers, body);
  }
  // The JSON-RPC message of a reply, sent as JSON or as one event of a stream.
  static std::optional<Value> body_message(const std::string& body) {
    if (auto v = qv::json::parse(body)) return std::move(*v);
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind("data:", 0) == 0)
        if (auto v = qv::json::parse(trimmed(line.substr(5)))) return std::move(*v);
    return std::nullopt;
  }

  std::string url_, token_, session_;
  int id_ = 1;
};

// qv-server in a temporary folder, its error output in a file, held at its start until released.
struct Server {
  TempDir tmp{"qv-server-limits"};
  fs::path errors_file = tmp.path / "errors";
  std::optional<LineProgram> program;
  std::string url;

  Server() {
    ProgramOptions options;
    options.errors_to = errors_file.string();
    program.emplace(held_start({QV_SERVER_BIN, "--data-dir", (tmp.path / "data").string(), "--device-name", "pc"}),
                    options);
  }
  pid_t pid() const { return program->pid(); }
  // Lets it start; its address once it said it, none when it ended first.
  bool start() {
    if (!release_held_start(*program)) return false;
    auto ready = program->wait_for([](const Value& v) { return v.contains("url"); }, std::chrono::seconds(60));
    if (ready) url = std::string(ready->at("url").as_string());
    return ready.has_value();
  }
  std::string token() const { return trimmed(read_text(tmp.path / "data/local-orchestrator.token")); }
  std::string errors() const { return read_text(errors_file); }
  // Stops it as the service manager would; its wait status.
  int stop() {
    ::kill(pid(), SIGTERM);
    return program->finish(std::chrono::seconds(60));
  }
};

std::string ended(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "still running";
}

// However few threads it starts with, qv-server either serves until it is stopped, or ends with exit 1
// and says why.
TEST(QvServerUnderLimits, AStartWithFewThreadsServesOrEndsWithTheReason) {
  bool refused_once = false, served_once = false;
  for (int spare = 0; spare <= 12; ++spare) {
    SCOPED_TRACE("spare threads: " + std::to_string(spare));
    Server server;
    auto limit = ThreadLimit::set(server.pid(), spare);
    if (!limit) GTEST_SKIP() << limit.error();
    const bool started = server.start();
    if (!started) {
      const int status = server.program->finish(std::chrono::seconds(60));
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ended(status) << ": " << server.errors();
      EXPECT_NE(server.errors().find("Resource temporarily unavailable"), std::string::npos) << server.errors();
      refused_once = true;
      continue;
    }
    served_once = true;
    EXPECT_EQ(fetch("GET", server.url + "/api/health").status, 200);
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ended(status) << ": " << server.errors();
  }
  EXPECT_TRUE(refused_once) << "no thread at all is never enough";
  EXPECT_TRUE(served_once) << "twelve threads to spare are enough";
}

// Held to a file size limit from its first instruction that its database cannot fit under, qv-server ends
// with exit 1 and the reason ("File too large"), not with the limit's signal.
TEST(QvServerUnderLimits, AStartUnderAFileSizeLimitEndsWithTheReason) {
  Server server;
  const struct rlimit small {20000, 20000};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_FSIZE, &small, nullptr), 0) << std::strerror(errno);
  ASSERT_FALSE(server.start()) << "served with its database held to 20000 bytes";
  const int status = server.program->finish(std::chrono::seconds(60));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ended(status) << ": " << server.errors();
  EXPECT_NE(server.errors().find("File too large"), std::string::npos) << server.errors();
}

// However few descriptors it starts with, qv-server either serves (once they are back: its last one may
// have gone to its listener) until it is stopped, or ends with exit 1 and says what ran short.
TEST(QvServerUnderLimits, AStartWithFewDescriptorsServesOrEndsWithTheReason) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  bool refused_once = false, served_once = false;
  // From one on: with none the system's loader cannot open the program's libraries.
  for (int spare = 1; spare <= 24; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    Server server;
    auto limit = DescriptorLimit::set(server.pid(), spare);
    ASSERT_TRUE(limit) << limit.error();
    const bool started = server.start();
    limit->lift();
    if (!started) {
      const int status = server.program->finish(std::chrono::seconds(60));
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ended(status) << ": " << server.errors();
      EXPECT_NE(server.errors().find("Too many open files"), std::string::npos) << server.errors();
      refused_once = true;
      continue;
    }
    served_once = true;
    EXPECT_EQ(fetch("GET", server.url + "/api/health").status, 200);
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ended(status) << ": " << server.errors();
  }
  EXPECT_TRUE(refused_once) << "one descriptor is never enough";
  EXPECT_TRUE(served_once) << "twenty-four descriptors to spare are enough";
}

std::string json_text(const std::string& s) { return qv::json::to_string(Value(s)); }

// The app "calc": a worker with one action, a watched entry and a schedule switched by another entry.
std::string worker_app() {
  auto entry = [](const std::string& id, const std::string& type, const std::string& def) {
    return R"({"id":")" + id + R"(","key":")" + id + R"(","collection":false,"kind":"json","schema":{"type":")" + type +
           R"("},"default":)" + def + R"(,"label":"L","presentation":"settings"})";
  };
  const std::string code = "import json, sys\njson.load(sys.stdin)\nprint(json.dumps({'result': 'done'}))\n";
  return R"({"id":"calc","name":"Calc","requires":{"blocks":40,"modules":{"storage":1,"worker":1}},"storage":{"entries":[)" +
         entry("counter", "number", "0") + "," + entry("enabled", "boolean", "false") + R"(]},"worker":{"runtime":"python3","code":)" +
         json_text(code) + R"(,"actions":["go"],"watch_entries":["counter"],)"
         R"("schedule":{"interval_secs":3600,"enabled_entry":"enabled"}},"ui":{"type":"text","value":"hi"}})";
}

// qv-server with the app "calc" uploaded, over its MCP endpoint.
struct WorkerServer {
  Server server;
  std::optional<McpLine> mcp;
  std::string failure;  // why it is not ready; empty when it is

  WorkerServer() {
    if (!server.start()) {
      failure = "qv-server did not start: " + server.errors();
      return;
    }
    mcp.emplace(server.url, server.token());
    if (!mcp->open()) {
      failure = "the MCP session did not open";
      return;
    }
    auto uploaded = mcp->call("upload_app", R"({"definition":)" + worker_app() + "}");
    if (!uploaded.answered || uploaded.is_error) failure = "upload_app: " + uploaded.text + uploaded.failure;
  }
  ToolAnswer invoke() { return mcp->call("invoke_app_worker", R"({"app_id":"calc","action":"go"})"); }
  // The run goes through once nothing is short any more (nothing of a failed run was left held), and
  // the server stops as asked.
  void expect_a_run_and_a_stop() {
    auto ran = invoke();
    EXPECT_TRUE(ran.answered && !ran.is_error) << ran.text << ran.failure << server.errors();
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ended(status) << ": " << server.errors();
  }
};

bool python_missing() { return system("python3 -c 1 >/dev/null 2>&1") != 0; }

// A server's first worker run, when it finds too few descriptors or threads (for the bridge's event loop
// and threads, the run's turn, its process), is a tool error, never the server's end; the next run with
// enough goes through.
TEST(QvServerToolsUnderLimits, AWorkerRunShortOfThreadsOrDescriptorsIsAToolError) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  if (python_missing()) GTEST_SKIP() << "python3 is not installed";
  struct Case {
    bool threads;
    int spare;
  };
  for (const Case& c : {Case{false, 1}, Case{false, 2}, Case{false, 3}, Case{false, 4}, Case{false, 5},
                        Case{false, 6}, Case{true, 0}, Case{true, 1}, Case{true, 2}}) {
    SCOPED_TRACE(std::string(c.threads ? "threads" : "descriptors") + " to spare: " + std::to_string(c.spare));
    WorkerServer w;
    ASSERT_EQ(w.failure, "");
    ToolAnswer ran;
    if (c.threads) {
      auto limit = ThreadLimit::set(w.server.pid(), c.spare);
      if (!limit) GTEST_SKIP() << limit.error();
      ran = w.invoke();
    } else {
      auto limit = DescriptorLimit::set(w.server.pid(), c.spare);
      ASSERT_TRUE(limit) << limit.error();
      ran = w.invoke();
    }
    ASSERT_TRUE(ran.answered) << ran.failure << w.server.errors();
    if (ran.is_error) {
      EXPECT_NE(ran.error_id(), "") << ran.text;
    }
    w.expect_a_run_and_a_stop();
  }
}

// With no thread to spare a preview still answers, a write of a watched entry is stored while its watch
// run is reported failed, and the schedule switched on meanwhile reports its failed run; runs go through
// again once threads are back.
TEST(QvServerToolsUnderLimits, WritesPreviewsAndSchedulesWithNoThreadToSpare) {
  if (python_missing()) GTEST_SKIP() << "python3 is not installed";
  WorkerServer w;
  ASSERT_EQ(w.failure, "");
  McpLine* mcp = &*w.mcp;
  Server& server = w.server;
  {
    auto limit = ThreadLimit::set(server.pid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    auto preview = mcp->call("preview_app", R"({"app_id":"calc"})");
    EXPECT_TRUE(preview.answered && !preview.is_error) << preview.text << preview.failure;
    auto written = mcp->call("write_app_storage", R"({"app_id":"calc","entry_id":"counter","content":5})");
    ASSERT_TRUE(written.answered) << written.failure << server.errors();
    ASSERT_FALSE(written.is_error) << written.text;
    auto read = mcp->call("read_app_storage", R"({"app_id":"calc","entry_id":"counter"})");
    EXPECT_NE(read.text.find(R"("content":5)"), std::string::npos) << read.text << read.failure;
    auto enabled = mcp->call("write_app_storage", R"({"app_id":"calc","entry_id":"enabled","content":true})");
    ASSERT_TRUE(enabled.answered && !enabled.is_error) << enabled.text << enabled.failure;
    // The scheduler looks once a second: its run cannot start and says so.
    EXPECT_TRUE(eventually([&] { return server.errors().find("워커 주기 실행 실패") != std::string::npos; }))
        << server.errors();
    EXPECT_NE(server.errors().find("워커 감시 실행 실패"), std::string::npos) << server.errors();
  }
  w.expect_a_run_and_a_stop();
}

}  // namespace
