// bench_realtime: messages per second through an app window's realtime connection, sent with the byte
// operation "connection.realtime.send" and read back with "connection.realtime.read" and
// "connection.realtime.ack" (as the page's bridge does), against a node `ws` client talking to the same
// loopback echo server. Both keep 64 messages of 64 bytes in flight; a run is 2000 round trips.
// The ratio is our rate over the peer's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "bench/harness/harness.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/realtime/realtime_host.h"
#include "core/realtime/tests/ws_test_server.h"
#include "core/state/binary_ops.h"
#include "core/entry/dispatch.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using namespace qv;

// The peer gets these three values in its "run" line, so a change here applies to both sides.
constexpr int kMessages = 2000;
constexpr int kWindow = 64;
constexpr std::size_t kSize = 64;

// Reports success and stores nothing, which keeps the cost of saving the state out of the message
// rate.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// Hands out the fixed token "good", the same one the node peer sends as "Bearer good", so both
// clients present the same login to the server. A refresh gives no token.
class FixedLogin : public runtime::LoginsStore {
 public:
  Result<std::optional<std::string>, CoreError> login_access_token(const std::string&, const std::optional<std::string>&) override {
    return std::optional<std::string>("good");
  }
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string&, const std::string&) override {
    return std::optional<std::string>();
  }
  void logins_invalidate(const std::string&, const std::string&) override {}
};

// Holds one window "win" of app "a" whose permission "live" names the connection "feed". The
// requests in main use the window and permission ids, and the connection stored there must be
// called "feed".
core::CoreState bench_state() {
  core::CoreState s;
  registry::App app;
  app.id = "a";
  app.name = "A";
  app.current_version = 1;
  s.shared.apps = {app};
  auto definition = codec::from_text<def::AppDefinition>(
      R"({"id":"a","name":"A","ui":{"type":"text","value":"x"},"requires":{"blocks":13,"modules":{"client":4}},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"realtime_permissions":["live"]},
  "permissions":[{"module":"connection","id":"live","connection":"feed","access":"readwrite","label":"L"}]})");
  if (!definition) bench::fail("the app definition does not read: %s", definition.error().message.c_str());
  registry::AppVersion v;
  v.app_id = "a";
  v.version = 1;
  v.definition = std::move(*definition);
  s.shared.app_versions = {v};
  s.shared.workspaces = {core::Workspace{"w1", "w", "t", "t"}};
  core::Desktop d;
  d.id = "d1";
  d.workspace_id = "w1";
  s.shared.desktops = {d};
  core::AppWindow w;
  w.id = "win";
  w.desktop_id = "d1";
  w.app_id = "a";
  w.app_version = 1;
  s.shared.windows = {w};
  s.device.active_workspace_id = "w1";
  s.device.active_desktop_ids = {{"w1", "d1"}};
  return s;
}

// Runs a request from JSON text to a parsed JSON reply, so the acknowledgements in the measured
// loop pay for reading and writing JSON too. The text must be valid JSON, as the parse result is
// used unchecked.
json::Value call(core::Core& core, std::string_view text) {
  auto request = core_request::read_core_request(*json::parse(text));
  if (!request) bench::fail("request does not read: %s", request.error().c_str());
  auto reply = core::run_core_request(core, std::move(*request));
  if (!reply) bench::fail("%s: %s", std::string(text).c_str(), reply.error().message.c_str());
  return *json::parse(core_request::write_core_response(*reply));
}

// The peer as a child: lines to its standard input, "ready"/"done" back.
struct Peer {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;
  // Blocks until a line arrives and wants exactly the expected word and a newline. False means
  // another line or the end of the output, as when the peer has exited.
  bool line(const char* expected) {
    char buf[64];
    if (!std::fgets(buf, sizeof buf, from)) return false;
    return std::string(buf) == std::string(expected) + "\n";
  }
};

}  // namespace

int main() {
  const std::filesystem::path here = QV_BENCH_REALTIME_DIR;
  // A missing peer is not an error: the run reports ratio 0 and exits with 0 before anything is
  // started.
  if (std::system("command -v node >/dev/null") != 0 || !std::filesystem::exists(here / "node_modules/ws")) {
    std::fprintf(stderr, "bench_realtime needs node and npm install in %s (scripts/setup.sh)\n", here.c_str());
    bench::print_ratio(0);
    return 0;
  }
  realtime::testing::WsTestServer server;
  if (server.port() == 0) bench::fail("the echo server did not start");

  // Ours: the core with one window whose app may open the connection "feed" to the echo server.
  core::Core core(bench_state(), std::make_unique<NullWriter>());
  core.store_connections({json::Value::object({{"name", json::Value("feed")}, {"kind", json::Value("oauth")},
                                               {"base_url", json::Value(server.base_url())},
                                               {"writable", json::Value(true)}})});
  std::mutex mu;
  std::condition_variable cv;
  // Counts the ready events, guarded by mu. The reading loop compares counts and does not use a
  // flag, so nothing has to be reset between waits.
  std::uint64_t ready_events = 0;
  core.events().add_event_sink([&](const core::CoreEvent& e) {
    if (e.kind != "connection.realtime.ready") return;
    std::lock_guard lock(mu);
    ++ready_events;
    cv.notify_all();
  });
  realtime::RealtimeOptions options;
  options.logins = std::make_shared<FixedLogin>();
  https::TestSeam seam;
  // Answers each host name with the loopback address, where the echo server listens.
  seam.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
    return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
  };
  options.seam = seam;
  // host stays in scope to the end of main, past the shutdown of the core.
  auto host = realtime::attach_realtime(core, std::move(options));
  // The session comes first because its id goes into the open request, and both the session and
  // the handle go into the later operations.
  const std::string session(call(core, R"({"op":"connection.realtime.session","window_id":"win"})")["session"].as_string());
  const std::string handle(call(core, R"({"op":"connection.realtime.open","window_id":"win","session":")" + session +
                                          R"(","permission":"live","kind":"websocket","path":"/echo"})")["handle"]
                               .as_string());
  // Built once, outside the timed loop: a JSON head that names the session, framed with the 64
  // payload bytes.
  const std::string send_body = core::frame(R"({"session":")" + session + R"(","kind":"text"})", std::string(kSize, 'x'));
  // Lives outside ours because all runs share one connection and its numbering goes on: the second
  // run starts after 2000, not 0.
  std::uint64_t last = 0;  // the last sequence read and acknowledged
  std::uint64_t echoed_bytes = 0;
  auto bytes_op = [&](const char* op, std::string_view body) {
    core::BinaryRequest r;
    r.operation = op;
    r.window_id = "win";
    r.handle = handle;
    r.body = body;
    auto out = core::dispatch_binary_operation(core, r);
    if (!out) bench::fail("%s: %s", op, out.error().message.c_str());
    return std::move(*out);
  };
  // One run: tops up the messages in flight, reads one item, acknowledges it and repeats until
  // 2000 echoes are back. Since it waits for all its echoes, the next run starts with none in
  // flight.
  auto ours = [&]() -> std::size_t {
    int sent = 0, got = 0;
    while (got < kMessages) {
      // Sends 64 messages at first, then one for each echo read, until 2000 are sent.
      while (sent < kMessages && sent - got < kWindow) {
        bytes_op("connection.realtime.send", send_body);
        ++sent;
      }
      std::uint64_t seen_events;
      {
        std::lock_guard lock(mu);
        // Taken before the read. An event that comes between an empty read and the wait then
        // changes the count, and the wait returns at once instead of missing it.
        seen_events = ready_events;
      }
      const std::string reply =
          bytes_op("connection.realtime.read", R"({"session":")" + session + R"(","after":)" + std::to_string(last) + "}");
      core::Framed f;
      core::split_framed(reply, f);
      if (f.part.find(R"("kind":"empty")") != std::string_view::npos) {
        std::unique_lock lock(mu);
        // After 100 ms without an event the loop reads again anyway, so a missing event costs time
        // but can't hang the run.
        cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return ready_events != seen_events; });
        continue;
      }
      if (f.part.find(R"("kind":"text")") == std::string_view::npos) bench::fail("unexpected item: %.*s", int(f.part.size()), f.part.data());
      // Relies on one item per read and on sequence numbers that rise by one. The new value is
      // acknowledged below and is the "after" of the next read.
      ++last;
      echoed_bytes += f.rest.size();
      call(core, R"({"op":"connection.realtime.ack","window_id":"win","session":")" + session + R"(","handle":")" + handle +
                     R"(","through":)" + std::to_string(last) + "}");
      ++got;
    }
    return static_cast<std::size_t>(got);
  };

  // The peer: one node process, one connection, driven round by round.
  int in_pipe[2], out_pipe[2];
  // Two pipes because each carries data one way: in_pipe brings commands to the peer, out_pipe
  // brings its answers back.
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) bench::fail("pipe");
  Peer peer;
  peer.pid = ::fork();
  if (peer.pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/api/echo";
    ::execlp("node", "node", (here / "peer_ws.mjs").c_str(), url.c_str(), "Bearer good", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  peer.to = ::fdopen(in_pipe[1], "w");
  peer.from = ::fdopen(out_pipe[0], "r");
  // Waits for the connection, so node's start and the handshake stay out of the measured time.
  if (!peer.line("ready")) bench::fail("the node peer did not connect");
  const std::string round = "run " + std::to_string(kMessages) + " " + std::to_string(kWindow) + " " + std::to_string(kSize) + "\n";
  auto theirs = [&]() -> std::size_t {
    std::fputs(round.c_str(), peer.to);
    // The stream on the pipe is buffered: without the flush the peer would not get the command,
    // and both sides would wait for each other.
    std::fflush(peer.to);
    if (!peer.line("done")) bench::fail("the node peer stopped");
    return kMessages;
  };

  // Both see every echo: ours whole and in order.
  const std::size_t a = ours();
  bench::require(a == static_cast<std::size_t>(kMessages) && echoed_bytes == kMessages * kSize,
                 "ours got %zu echoes of %llu bytes", a, static_cast<unsigned long long>(echoed_bytes));
  bench::require(theirs() == static_cast<std::size_t>(kMessages), "the peer lost echoes");

  bench::Rounds rounds;
  rounds.rounds = 7;
  rounds.batch_seconds = 0.2;
  auto t = bench::measure({{"ours", ours}, {"peer", theirs}}, rounds);
  // The medians are seconds per run of 2000 round trips: 0.05 s would be 40,000 messages per
  // second.
  const double ours_rate = kMessages / t[0].median, peer_rate = kMessages / t[1].median;
  std::printf("ours (core send/read/ack): %.0f messages/s (median of %d rounds)\n", ours_rate, rounds.rounds);
  std::printf("peer (node ws client):     %.0f messages/s\n", peer_rate);
  // The peer is told to quit before waitpid, which would otherwise wait for a process that still
  // expects commands.
  std::fputs("quit\n", peer.to);
  std::fflush(peer.to);
  ::waitpid(peer.pid, nullptr, 0);
  // The event sink refers to mu, cv and ready_events, which are declared after core and so
  // destroyed before it. The core is shut down while they still exist.
  core.shut_down();
  bench::print_ratio(bench::speedup(t[1].median, t[0].median));
  return 0;
}
