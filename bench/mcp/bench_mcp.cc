// bench_mcp: tools/call throughput of our MCP endpoint against an MCP server on the official TypeScript
// SDK (node), driven by wrk with the same JSON-RPC POST. Ours runs list_apps through the tool catalogue
// on a database of 50 apps; the peer answers the same reply text from memory.
//   bench_mcp [SECONDS] [CONNECTIONS]      (defaults: 5 seconds, 64 connections)
// Ours serves from one thread, as node does; the sides take turns, three wrk runs each, and the medians
// are compared. Last line: "ratio: X" (ours / peer requests per second).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/harness/harness.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/state.h"
#include "orchestrator/mcp/catalogue.h"
#include "platform/http/server.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/mcp/service.h"

namespace {

using namespace qv;

// One serving thread, as the peer's node process serves from its one JavaScript thread: equal cores.
constexpr unsigned kThreads = 1;
constexpr int kRounds = 3;  // wrk runs per side, taking turns

// A database of 50 published apps in `dir`.
Result<orch::StateHandle, std::string> fifty_apps(const std::filesystem::path& dir) {
  auto state = orch::open_orchestrator_state(dir / "bench.db", "bench-token");
  if (!state) return state;
  // The first app that cannot be published ends the setup with its message, so a returned state
  // holds all 50.
  for (int i = 1; i <= 50; ++i) {
    const std::string n = std::to_string(i);
    apps::PublishRequest request;
    // The Korean names and descriptions put multi-byte UTF-8 into the reply, so it is not plain
    // ASCII.
    request.definition_text = R"({"id":"app-)" + n + R"(","name":"앱 )" + n + R"(","description":"시험 앱 )" + n +
                              R"(","requires":{"blocks":40},"ui":{"type":"text","value":"hi"}})";
    request.created_by = "agent";
    auto published = apps::publish_app(**state, request);
    if (!published) return Err(published.error().message);
  }
  return state;
}

// The text of one tool result out of its JSON-RPC reply.
std::string tool_text(std::shared_ptr<mcp::ToolProvider> tools, std::string_view name) {
  http::Request request;
  mcp::CallContext context{request, "", ""};
  std::string text;
  // The callback writes to the local `text`, which is returned right after spawn, so the call has
  // to complete within spawn. Only a successful result fills `text`; an error leaves it empty,
  // which main reports as a failure.
  http::spawn(tools->call(name, json::Value::object(), context),
              [&](std::optional<Result<json::Value, mcp::RpcError>> r, std::exception_ptr) {
                if (r && *r) text = std::string((**r).find("content")->items()[0].find("text")->as_string());
              });
  return text;
}

// Returns what the shell command wrote to standard output; error output is included only if the
// command redirects it. The exit status is not passed on and a failed popen gives an empty string,
// so callers judge a run by its text.
std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::optional<double> requests_per_second(const std::string& wrk_output) {
  auto at = wrk_output.find("Requests/sec:");
  if (at == std::string::npos) return std::nullopt;
  // 13 is the length of "Requests/sec:", and strtod skips the blanks after it, so "Requests/sec:
  // 1234.5" gives 1234.5.
  return std::strtod(wrk_output.c_str() + at + 13, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  int connections = argc > 2 ? std::atoi(argv[2]) : 64;
  // atoi turns text that is not a number into 0, so this range check rejects it as well.
  if (seconds <= 0 || seconds > 60 || connections <= 0 || connections > 1024) {
    std::fprintf(stderr, "usage: bench_mcp [SECONDS 1-60] [CONNECTIONS 1-1024]\n");
    return 2;
  }
  std::filesystem::path here = QV_BENCH_DIR;
  if (std::system("command -v wrk >/dev/null && command -v node >/dev/null && command -v curl >/dev/null") != 0 ||
      !std::filesystem::exists(here / "node_modules/@modelcontextprotocol/sdk")) {
    std::fprintf(stderr, "bench_mcp needs wrk, curl, node and npm install in %s (scripts/setup.sh)\n", here.c_str());
    return 2;
  }
  auto dir = std::filesystem::temp_directory_path() / ("bench_mcp." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto state = fifty_apps(dir);
  if (!state) {
    std::fprintf(stderr, "bench_mcp: %s\n", state.error().c_str());
    return 1;
  }
  // Fetched in this process before any server starts. The same text becomes the peer's fixed
  // answer and the text that both replies are checked against.
  const std::string reply = tool_text(mcp_tools::make_tool_catalogue(*state), "list_apps");
  if (reply.empty()) {
    std::fprintf(stderr, "bench_mcp: list_apps gave no text\n");
    return 1;
  }
  std::ofstream(dir / "reply.json") << reply;

  // The same call for both, in a session opened by "initialize".
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_apps","arguments":{}}})";
  const std::string init =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"bench","version":"1"}}})";
  std::ofstream(dir / "body.json") << body;
  std::ofstream(dir / "init.json") << init;
  // Writes the wrk script for one side. Each side has its own session id, so this can run only
  // after the sessions are open. The body becomes a Lua string literal, hence the escaping of
  // quotes and backslashes; a line break in the body would need escaping too.
  auto lua = [&](const std::string& name, const std::string& session) {
    std::string escaped;
    for (char ch : body) {
      if (ch == '"' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    std::ofstream(dir / name) << "wrk.method = \"POST\"\nwrk.body = \"" << escaped << "\"\n"
                              << "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
                              << "wrk.headers[\"Accept\"] = \"application/json, text/event-stream\"\n"
                              << "wrk.headers[\"Mcp-Session-Id\"] = \"" << session << "\"\n";
  };

  http::Runtime runtime(kThreads);
  mcp::ServerInfo info{"quorvellanta", "0.1.0", "", json::Value::object({{"tools", json::Value::object()}})};
  // The factory captures its own copy of the state handle, so each catalogue it makes works on the
  // same 50 apps.
  mcp::McpService service(runtime, info, [s = *state] { return mcp_tools::make_tool_catalogue(s); });
  auto router = std::make_shared<http::Router>();
  router->mount("/mcp", service.handler());
  auto server = http::Server::start(runtime, router);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }

  // Carries the port back: the child's standard output becomes the write end, and the parent takes
  // the first line as the port number.
  int out[2];
  if (::pipe(out) != 0) return 1;
  pid_t peer = ::fork();
  if (peer == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execlp("node", "node", (here / "peer_server.mjs").c_str(), (dir / "reply.json").c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp fails. _exit leaves without running the exit handlers or flushing the
    // stdio buffers copied from the parent.
    _exit(127);
  }
  ::close(out[1]);
  // The parent has closed its write end, so a child that dies early ends the read loop instead of
  // blocking it. The port is then empty, no session can be opened, and the check below reports it.
  std::string port;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') port += c;
  std::string ours_url = (*server)->url() + "/mcp";
  std::string peer_url = "http://127.0.0.1:" + port + "/mcp";

  // Open one session on each; both must answer the call with the same tool text.
  std::string curl = "curl -s -X POST -H 'Content-Type: application/json' -H 'Accept: application/json, "
                     "text/event-stream' ";
  // Sends "initialize" and returns the session id from the response headers, which curl prints
  // while dropping the body. Header names are compared without regard to case, 15 being the length
  // of "mcp-session-id:". The carriage return that ends an HTTP header line has to go, or it would
  // end up in the Lua script and the curl command. Returns an empty string if there is no such
  // header.
  auto session_of = [&](const std::string& url) {
    std::string head = run(curl + "-D - -o /dev/null --data-binary @" + (dir / "init.json").string() + " " + url);
    for (std::size_t at = 0; at < head.size();) {
      std::size_t end = head.find('\n', at);
      std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.size() > 15 && strncasecmp(line.c_str(), "mcp-session-id:", 15) == 0) {
        std::string v = line.substr(15);
        while (!v.empty() && (v.front() == ' ')) v.erase(0, 1);
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
        return v;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return std::string();
  };
  std::string ours_session = session_of(ours_url), peer_session = session_of(peer_url);
  lua("ours.lua", ours_session);
  lua("peer.lua", peer_session);
  // The tool text sits inside the reply as a JSON string, so it is searched for in its encoded
  // form: {"a":1} appears as "{\"a\":1}". A plain substring search works for a JSON body and an
  // event stream alike, but needs both servers to escape the text the same way.
  std::string expected = json::to_string(json::Value(reply));
  auto call = [&](const std::string& url, const std::string& session) {
    return run(curl + "-H 'Mcp-Session-Id: " + session + "' --data-binary @" + (dir / "body.json").string() + " " + url);
  };
  std::string ours_reply = call(ours_url, ours_session), peer_reply = call(peer_url, peer_session);
  // From here on a failure is recorded instead of returned, so that the peer is still stopped and
  // reaped, our server stopped and the directory removed.
  int code = 0;
  if (ours_session.empty() || peer_session.empty() || ours_reply.find(expected) == std::string::npos ||
      peer_reply.find(expected) == std::string::npos) {
    std::fprintf(stderr, "the replies differ:\nours: %.300s\npeer: %.300s\n", ours_reply.c_str(), peer_reply.c_str());
    code = 1;
  }
  std::optional<double> ours, theirs;
  if (code == 0) {
    std::string wrk = "wrk -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s -s ";
    std::vector<double> ours_rates, peer_rates;
    for (int round = 0; round < kRounds; ++round) {
      std::string a = run(wrk + (dir / "ours.lua").string() + " " + ours_url + " 2>&1");
      std::printf("== ours (round %d): %s\n%s", round + 1, ours_url.c_str(), a.c_str());
      std::string b = run(wrk + (dir / "peer.lua").string() + " " + peer_url + " 2>&1");
      std::printf("== peer (TypeScript SDK, round %d): %s\n%s", round + 1, peer_url.c_str(), b.c_str());
      auto ra = requests_per_second(a), rb = requests_per_second(b);
      // Stops at the first run without a rate. Both vectors grow together, so the size check below
      // on one covers both, and an incomplete series leaves `ours` and `theirs` unset.
      if (!ra || !rb) break;
      ours_rates.push_back(*ra);
      peer_rates.push_back(*rb);
    }
    if (ours_rates.size() == kRounds) {
      // With three runs one outlier does not move the median: rates of 100, 40 and 110 give 100.
      ours = qv::bench::summarize(ours_rates).median;
      theirs = qv::bench::summarize(peer_rates).median;
    }
  }
  ::kill(peer, SIGTERM);
  ::waitpid(peer, nullptr, 0);
  (*server)->stop();
  std::filesystem::remove_all(dir);
  if (code != 0) return code;
  // Also keeps a peer rate of zero from becoming the divisor of the ratio.
  if (!ours || !theirs || *theirs <= 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("ours (one thread): %.0f calls/s\npeer (one node process): %.0f calls/s (medians of %d runs)\n", *ours,
              *theirs, kRounds);
  // This divides rates, not times, so ours stands on top: 30000 against 10000 calls per second
  // gives 3.
  qv::bench::print_ratio(*ours / *theirs);
  return 0;
}
