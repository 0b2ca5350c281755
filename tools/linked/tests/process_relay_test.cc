// The tool relay of hosted programs against a fake upstream (its refusals and what it forwards) and
// against a real local server.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contract/core_request/core_request.h"
#include "core/linking/server_states.h"
#include "core/processes/process_relay.h"
#include "core/processes/processes_feature.h"
#include "core/processes/tests/processes_fixture.h"
#include "platform/http/channel.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/http/tests/http_client.h"
#include "contract/codec/codec.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"
#include "tools/linked/testing/linked_server.h"

namespace qv::processes {
namespace {

namespace cr = core_request;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace processes_test;
using test_support::eventually;

// An event stream that sends one event (none when `first` is empty) and then waits until it is cancelled.
class OneEventThenWait final : public http::ChunkStream {
 public:
  explicit OneEventThenWait(std::string first = "data: one\n\n") : first_(std::move(first)), rx_(hub_.subscribe()) {}
  http::Task<std::optional<std::string>> next() override {
    if (!sent_ && !first_.empty()) {
      sent_ = true;
      co_return first_;
    }
    (void)co_await rx_.next();
    co_return std::nullopt;
  }
  bool cancel() override {
    rx_.close();
    return true;
  }

 private:
  std::string first_;
  http::Broadcast<int> hub_;
  http::Receiver<int> rx_;
  bool sent_ = false;
};

// A loopback upstream that answers every request with what it received ("/events/mcp": an event stream;
// "/quiet/mcp": an event stream that writes nothing).
struct Upstream {
  http::Runtime runtime{1};
  std::unique_ptr<http::Server> server;
  std::mutex mu;
  std::vector<std::string> seen;  // "METHOD target | authorization | workspace | body"

  Upstream() {
    auto router = std::make_shared<http::Router>();
    router->fallback([this](http::Request& req) -> http::Task<http::Response> {
      auto body = co_await req.read_body();
      std::string line = req.method + " " + req.target + " | " + std::string(req.headers.get("authorization").value_or("")) +
                         " | " + std::string(req.headers.get("x-quorvellanta-workspace").value_or("")) + " | " +
                         std::string(body ? *body : "") + " | " + std::string(req.headers.get("cookie").value_or("-"));
      {
        std::lock_guard lock(mu);
        seen.push_back(line);
      }
      if (req.path == "/events/mcp" || req.path == "/quiet/mcp") {
        http::Response events;
        events.headers.add("content-type", "text/event-stream");
        events.stream = std::make_shared<OneEventThenWait>(req.path == "/quiet/mcp" ? "" : "data: one\n\n");
        co_return events;
      }
      http::Response r = http::Response::json(req.path == "/missing/mcp" ? 404 : 200, R"({"ok":true})");
      r.headers.add("mcp-session-id", "s-1");
      r.headers.add("x-private", "not relayed");
      co_return r;
    });
    server = std::move(*http::Server::start(runtime, router));
  }
};

TEST(ProcessRelayRoutes, RefusalsAndWhatIsForwarded) {
  Upstream up;
  auto relay = ProcessRelay::start();
  ASSERT_TRUE(relay);
  auto& r = **relay;
  const std::string address = r.register_route("p1", up.server->url() + "//", "secret-token", "w1");
  const std::string base = "http://127.0.0.1:" + std::to_string(r.port());
  ASSERT_EQ(address.size(), base.size() + 1 + 64);
  const std::string port = std::to_string(r.port());
  using http::testing::fetch;
  struct Case {
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    long status;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"POST", address, {"Host: localhost:" + port}, 403, "PROCESS_RELAY_HOST_INVALID"},
      {"POST", address, {"Host: 127.0.0.1:1"}, 403, "PROCESS_RELAY_HOST_INVALID"},
      {"PUT", address, {"Host: localhost:" + port}, 403, "PROCESS_RELAY_HOST_INVALID"},
      {"POST", address, {"Origin: null"}, 403, "PROCESS_RELAY_ORIGIN_FORBIDDEN"},
      {"PUT", address, {}, 405, "PROCESS_RELAY_METHOD_INVALID"},
      {"PATCH", base + "/wrong", {}, 405, "PROCESS_RELAY_METHOD_INVALID"},
      {"POST", address + "/", {}, 403, "PROCESS_RELAY_CREDENTIAL_INVALID"},
      {"POST", base + "/", {}, 403, "PROCESS_RELAY_CREDENTIAL_INVALID"},
  };
  for (const auto& c : cases) {
    auto got = fetch(c.method, c.url, c.headers, std::string("{}"));
    EXPECT_EQ(got.status, c.status) << c.method << " " << c.url;
    EXPECT_NE(got.body.find(c.id), std::string::npos) << got.body;
  }
  auto ok = fetch("POST", address + "?debug=1",
                  {"Content-Type: application/json", "Authorization: Bearer mine", "Cookie: c=1"}, std::string("{\"a\":1}"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":true})");
  EXPECT_EQ(ok.header("mcp-session-id").value_or(""), "s-1");
  EXPECT_FALSE(ok.header("x-private"));
  {
    std::lock_guard lock(up.mu);
    ASSERT_EQ(up.seen.size(), 1u) << "refusals never reach the server";
    EXPECT_EQ(up.seen[0], "POST /mcp | Bearer secret-token | w1 | {\"a\":1} | -");
  }

  // Revoking one owner's routes leaves the others; revoking all refuses every old address.
  const std::string second = r.register_route("p1", up.server->url(), "secret-token", "w1");
  const std::string third = r.register_route("p2", up.server->url() + "/missing", "secret-token", "w1");
  EXPECT_NE(second, address);
  r.revoke_owner("p1");
  EXPECT_EQ(fetch("POST", address, {}, std::string("{}")).status, 403);
  EXPECT_EQ(fetch("POST", second, {}, std::string("{}")).status, 403);
  EXPECT_EQ(fetch("GET", third).status, 404) << "an upstream status passes unchanged";
  // An event stream reaches the program as it comes; revoking its route ends the body.
  const std::string events = r.register_route("p4", up.server->url() + "/events", "secret-token", "w1");
  std::promise<void> first_event;
  auto streamed = std::async(std::launch::async, [&] {
    bool told = false;
    return http::testing::fetch_until(events, {"Accept: text/event-stream"}, [&](const std::string& body) {
      if (!told && body.find("data: one") != std::string::npos) {
        told = true;
        first_event.set_value();
      }
      return body.find("never") != std::string::npos;
    });
  });
  ASSERT_EQ(first_event.get_future().wait_for(10s), std::future_status::ready) << "the first event came through";
  r.revoke_owner("p4");
  ASSERT_EQ(streamed.wait_for(10s), std::future_status::ready) << "revocation ends the stream";
  auto stream_reply = streamed.get();
  EXPECT_EQ(stream_reply.status, 200);
  EXPECT_EQ(stream_reply.header("content-type").value_or(""), "text/event-stream");
  EXPECT_EQ(stream_reply.body, "data: one\n\n");

  r.revoke_all();
  EXPECT_EQ(fetch("GET", third).status, 403);
  const std::string fresh = r.register_route("p3", up.server->url(), "secret-token", "w1");
  EXPECT_EQ(fetch("DELETE", fresh).status, 200) << "a new route on the same port";
}

std::size_t threads_of_this_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A socket of the calling thread to the relay; a relay that never answers fails the test instead of
// hanging it.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  timeval guard{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  return fd;
}

bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What comes until `marker` has come (empty: until the relay ends the connection), or until nothing
// more comes.
std::string read_until(int fd, const std::string& marker) {
  std::string got;
  char buf[4096];
  while (marker.empty() || got.find(marker) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Opens an event stream through the relay on a socket of the calling thread and reads until its first
// event has come; the socket is left open, so the exchange stays in flight.
int open_event_stream(std::uint16_t port, const std::string& path) {
  const int fd = connect_to(port);
  if (fd < 0) return -1;
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAccept: text/event-stream\r\n\r\n";
  if (!send_text(fd, req) || read_until(fd, "data: one").find("data: one") == std::string::npos) return -1;
  return fd;
}

// Exchanges in flight do not each hold a thread of the relay: a dozen open event streams run on the
// threads the relay already had, and they all end when their route is revoked.
TEST(ProcessRelayRoutes, ExchangesInFlightShareTheRelaysThreads) {
  Upstream up;
  auto relay = ProcessRelay::start();
  ASSERT_TRUE(relay);
  auto& r = **relay;
  const std::string address = r.register_route("p1", up.server->url() + "/events", "secret-token", "w1");
  const std::string path = address.substr(address.rfind('/'));
  std::vector<int> open;
  open.push_back(open_event_stream(r.port(), path));  // the first may start what every exchange shares
  ASSERT_GE(open.back(), 0);
  const std::size_t before = threads_of_this_process();
  for (int i = 0; i < 12; ++i) {
    open.push_back(open_event_stream(r.port(), path));
    ASSERT_GE(open.back(), 0) << i;
  }
  EXPECT_EQ(threads_of_this_process(), before);
  r.revoke_owner("p1");
  for (int fd : open) {
    // The reply's last chunk, or the connection's end.
    std::string rest;
    char buf[4096];
    ssize_t n;
    while (rest.find("0\r\n\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
      rest.append(buf, static_cast<std::size_t>(n));
    EXPECT_NE(rest.find("0\r\n\r\n"), std::string::npos) << "revocation ends each stream: " << rest;
    ::close(fd);
  }
}

// The reply's head is passed on as it comes, before the server has written a byte of the body; and a
// revocation ends a request whose body is still coming at once, as it ends one waiting for its head.
TEST(ProcessRelayRoutes, HeadsPassOnAsTheyComeAndRevocationMeetsABodyStillComing) {
  Upstream up;
  auto relay = ProcessRelay::start();
  ASSERT_TRUE(relay);
  auto& r = **relay;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(r.port()) + "\r\n";
  auto path_of = [](const std::string& address) { return address.substr(address.rfind('/')); };

  const std::string quiet = r.register_route("p1", up.server->url() + "/quiet", "secret-token", "w1");
  int fd = connect_to(r.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_text(fd, "GET " + path_of(quiet) + " HTTP/1.1\r\n" + host + "Accept: text/event-stream\r\n\r\n"));
  const std::string head = read_until(fd, "\r\n\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
  EXPECT_NE(head.find("text/event-stream"), std::string::npos) << head;
  r.revoke_owner("p1");
  EXPECT_NE(read_until(fd, "0\r\n\r\n").find("0\r\n\r\n"), std::string::npos) << "revocation ends the stream";
  ::close(fd);

  struct Case {
    const char* name;
    std::function<void()> revoke;
  };
  const Case cases[] = {
      {"its program stops", [&] { r.revoke_owner("p2"); }},
      {"the link changes", [&] { r.revoke_all(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = r.register_route("p2", up.server->url(), "secret-token", "w1");
    fd = connect_to(r.port());
    ASSERT_GE(fd, 0);
    // The interim answer says the relay has begun to read the body; 10 of its 100 bytes come.
    ASSERT_TRUE(send_text(fd, "POST " + path_of(address) + " HTTP/1.1\r\n" + host +
                                  "Content-Type: application/json\r\nContent-Length: 100\r\nExpect: 100-continue\r\n\r\n"));
    ASSERT_NE(read_until(fd, "100 Continue\r\n\r\n").find("100 Continue"), std::string::npos);
    ASSERT_TRUE(send_text(fd, "{\"jsonrpc\""));
    c.revoke();
    const std::string reply = read_until(fd, "");
    const std::size_t at = reply.find("HTTP/1.1 403 ");
    EXPECT_NE(at, std::string::npos) << reply;
    EXPECT_NE(reply.find("PROCESS_RELAY_CREDENTIAL_INVALID", at), std::string::npos) << reply;
    ::close(fd);
  }
  std::lock_guard lock(up.mu);
  for (const std::string& seen : up.seen) EXPECT_EQ(seen.rfind("POST", 0), std::string::npos) << seen;
}

// A program's call that may have reached the server is sent there once: when the server hangs up on a
// kept connection without a word, the POST is answered 502 and not sent again on its own.
TEST(ProcessRelayRoutes, AnUnansweredPostIsSentOnce) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  test_support::CannedPeer server(std::vector<std::optional<std::string>>{ok, std::string()});
  ASSERT_GT(server.port(), 0);
  server.keep_alive();
  auto relay = ProcessRelay::start();
  ASSERT_TRUE(relay);
  const std::string address = (*relay)->register_route("p1", server.url(), "secret-token", "w1");
  EXPECT_EQ(http::testing::fetch("GET", address).status, 200);  // leaves its connection open
  auto sent = http::testing::fetch("POST", address, {"Content-Type: application/json"}, std::string("{\"id\":1}"));
  EXPECT_EQ(sent.status, 502);
  EXPECT_NE(sent.body.find("PROCESS_RELAY_UPSTREAM_FAILED"), std::string::npos) << sent.body;
  EXPECT_EQ(server.requests(), 2) << "the POST went out once";
  server.stop();
}

// The link's token and the window's workspace go upstream as header values: one that holds a line break
// or another control character would add header lines of its own, so the exchange fails and nothing is
// sent.
TEST(ProcessRelayRoutes, ARouteWhoseValuesCannotBeHeadersSendsNothing) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  test_support::CannedPeer server(ok);
  ASSERT_GT(server.port(), 0);
  auto relay = ProcessRelay::start();
  ASSERT_TRUE(relay);
  struct Case {
    std::string token, workspace;
  } cases[] = {
      {"tok\r\nX-Injected: yes", "w1"},
      {"tok\nX-Injected: yes", "w1"},
      {std::string("tok\0x", 5), "w1"},
      {"tok\x7f", "w1"},
      {"secret-token", "w1\r\nX-Injected: yes"},
      {"secret-token", "w1\x01"},
  };
  for (const Case& c : cases) {
    const std::string address = (*relay)->register_route("p1", server.url(), c.token, c.workspace);
    auto sent = http::testing::fetch("POST", address, {"Content-Type: application/json"}, std::string("{}"));
    EXPECT_EQ(sent.status, 502) << c.token << " | " << c.workspace;
    EXPECT_NE(sent.body.find("PROCESS_RELAY_UPSTREAM_FAILED"), std::string::npos) << sent.body;
  }
  EXPECT_EQ(server.requests(), 0) << (server.received().empty() ? "" : server.received()[0]);
  // A tab is a header value's own byte.
  const std::string fine = (*relay)->register_route("p1", server.url(), "tok\tx", "w1");
  EXPECT_EQ(http::testing::fetch("POST", fine, {"Content-Type: application/json"}, std::string("{}")).status, 200);
  server.stop();
}

// A running program's tools follow the link it started under, not the link's passing state: a link that
// goes offline and comes back keeps them, at the same address, which still reaches the relay's route.
TEST(ProcessRelayRoutes, ToolsOutlastALinkThatDropsAndReturns) {
  Fixture f;
  core::LinkFile link;
  link.server_url = "http://127.0.0.1:1";  // nothing listens: a relayed call fails upstream
  link.token = "t";
  f.core->set_current_link(link);
  auto set_status = [&](core::LinkStatus status) {
    f.core->change_memory([&](core::CoreState& s) {
      s.link = std::move(status);
      return true;
    });
    sync_processes_after_commit(*f.host);
  };
  set_status(core::link_status_connected(link));
  ASSERT_FALSE(f.start_granted("tools", "sh", {"-c", "exec sleep 1000"}, {"tools"}).empty());
  cr::ProcessAttach attach;
  attach.window_id = "win";
  attach.key = "tools";
  auto services = [&] {
    auto attached = f.run(cr::CoreRequest(attach));
    return attached ? codec::to_text(attached->get<cr::reply::ProcessAttach>().process->services) : attached.error().message;
  };
  const std::string first = services();
  auto address = json::parse(first);
  ASSERT_TRUE(address && address->find("tools") && address->at("tools").is_string()) << first;
  const std::size_t told = f.event_count("process.services_changed");
  const core::LinkStatus statuses[] = {core::link_status_offline(link, std::nullopt), core::link_status_connected(link)};
  for (const core::LinkStatus& status : statuses) {
    set_status(status);
    EXPECT_EQ(services(), first) << codec::to_text(status);
    auto relayed = http::testing::fetch("POST", std::string(address->at("tools").as_string()), {}, std::string("{}"));
    EXPECT_EQ(relayed.status, 502) << relayed.body;
    EXPECT_NE(relayed.body.find("PROCESS_RELAY_UPSTREAM_FAILED"), std::string::npos) << relayed.body;
  }
  EXPECT_EQ(f.event_count("process.services_changed"), told);
  f.core->shut_down();
}

// The core linked and connected to `link`.
void hold_connected_link(Fixture& f, const core::LinkFile& link) {
  f.core->set_current_link(link);
  f.core->change_memory([&](core::CoreState& s) {
    s.link = core::link_status_connected(link);
    return true;
  });
}

// Under a connected link that nothing serves: the request of a granted program that echoes a line, with the
// tools.
cr::ProcessStart granted_echo_with_tools(Fixture& f) {
  core::LinkFile link;
  link.server_url = "http://127.0.0.1:9";
  link.token = "t";
  hold_connected_link(f, link);
  auto q = f.start_request("t", "sh", "sh", {"-c", "read line; echo \"$line\""}, {"tools"});
  f.grant("sh", *codec::from_value<decl::ProcessSpec>(q.spec), true);
  return q;
}

// A start with the tools takes, in turn, the program's thread, its process, and with the first such
// program the relay's serving runtime and its exchanges' loop. Whichever of them the system has no thread
// for, the start answers that step's error, nothing is left running or open, and the core goes on; once
// threads are back the same start gets its program and its tools.
TEST(ProcessRelayRoutes, AStartThatFindsNoThreadAnswersTheStepsError) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  Fixture f;
  auto q = granted_echo_with_tools(f);
  struct Case {
    int spare;
    const char* error;
  };
  for (const Case& c : {Case{0, "PROCESS_START_WORKER_STOPPED"}, Case{1, "PROCESS_START_SPAWN_FAILED"},
                        Case{2, "PROCESS_RELAY_CLIENT_FAILED"}, Case{3, "PROCESS_RELAY_CLIENT_FAILED"}}) {
    SCOPED_TRACE("spare threads: " + std::to_string(c.spare));
    const std::size_t descriptors = open_descriptors();
    auto limit = test_support::ThreadLimit::set(::getpid(), c.spare);
    if (!limit) GTEST_SKIP() << limit.error();
    auto refused = f.run(cr::CoreRequest(q));
    limit->lift();
    ASSERT_FALSE(refused);
    EXPECT_EQ(id_of(refused.error()), c.error) << refused.error().message;
    EXPECT_EQ(open_descriptors(), descriptors);
  }
  auto started = f.run(cr::CoreRequest(q));
  const std::string h = f.started_handle(started);
  ASSERT_FALSE(h.empty());
  EXPECT_TRUE(std::get<cr::ProcessStarted>(started->get<cr::reply::ProcessStart>().result).services.at("tools"));
  cr::ProcessWrite w;
  w.window_id = "win";
  w.handle = h;
  w.bytes = {'o', 'k', '\n'};
  ASSERT_TRUE(f.run(cr::CoreRequest(w)));
  EXPECT_EQ(f.drain(h).first, "ok\n");
}

// The same start short of descriptors (for the program's pipes, then the relay's listener and its event
// loop): each answers its step's error, and with descriptors back the start goes through.
TEST(ProcessRelayRoutes, AStartShortOfDescriptorsAnswersTheStepsError) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  Fixture f;
  auto q = granted_echo_with_tools(f);
  const std::set<std::string> described = {"PROCESS_START_SPAWN_FAILED", "PROCESS_RELAY_LISTEN_FAILED",
                                           "PROCESS_RELAY_CLIENT_FAILED"};
  for (int spare = 0; spare <= 12; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    auto limit = test_support::DescriptorLimit::set(::getpid(), spare);
    ASSERT_TRUE(limit) << limit.error();
    auto r = f.run(cr::CoreRequest(q));
    limit->lift();
    if (!r) {
      EXPECT_TRUE(described.count(id_of(r.error()))) << id_of(r.error()) << " " << r.error().message;
      continue;
    }
    cr::ProcessStop stop;
    stop.window_id = "win";
    stop.handle = f.started_handle(r);
    EXPECT_TRUE(f.run(cr::CoreRequest(stop)));
  }
  const std::string h = f.started_handle(f.run(cr::CoreRequest(q)));
  ASSERT_FALSE(h.empty());
}

TEST(ProcessRelayRoutes, AProgramCallsTheRealServerWithoutItsToken) {
  Fixture f;
  test_support::LinkedServer server;
  ASSERT_TRUE(server.running());
  server.add_workspace("w1");
  hold_connected_link(f, server.link_file());

  // The program reads its tools address from its input and calls the server twice through it.
  const fs::path script = f.tmp.path / "work" / "client.py";
  std::ofstream(script) << R"(import os, sys, json, urllib.request, urllib.error
def call(url, body, session=None):
    h = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream"}
    if session: h["Mcp-Session-Id"] = session
    req = urllib.request.Request(url, data=json.dumps(body).encode(), headers=h, method="POST")
    try:
        with urllib.request.urlopen(req) as r:
            return r.status, r.headers.get("mcp-session-id"), r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, None, e.read().decode()
print("env", json.dumps(dict(os.environ), sort_keys=True), flush=True)
for line in sys.stdin:
    url = line.strip()
    status, session, body = call(url, {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-06-18"}})
    print("init", status, body, flush=True)
    status, _, body = call(url, {"jsonrpc": "2.0", "id": 2, "method": "tools/list"}, session)
    print("list", status, len(json.loads(body)["result"]["tools"]) if status == 200 else body, flush=True)
)";
  const std::string h = f.start_granted("py", "python3", {script.string()}, {"tools"});
  cr::ProcessAttach attach;
  attach.window_id = "win";
  attach.key = "py";
  auto attached = f.run(cr::CoreRequest(attach));
  ASSERT_TRUE(attached);
  const std::optional<std::string>& tools = attached->get<cr::reply::ProcessAttach>().process->services.at("tools");
  ASSERT_TRUE(tools);
  const std::string address = *tools;
  EXPECT_EQ(address.find(server.token()), std::string::npos);

  auto say = [&](const std::string& text) {
    cr::ProcessWrite w;
    w.window_id = "win";
    w.handle = h;
    w.bytes.assign(text.begin(), text.end());
    ASSERT_TRUE(f.run(cr::CoreRequest(w)));
  };
  std::string out;
  std::uint64_t at = 0;
  auto read_until = [&](const std::string& marker, std::size_t lines) {
    bool failed = false;
    const bool seen = eventually([&] {
      auto r = f.read(h, at);
      if (!r || !f.ack(h, r->next)) return failed = true;
      out.append(r->bytes.begin(), r->bytes.end());
      at = r->next;
      std::size_t n = 0;
      for (std::size_t p = out.find(marker); p != std::string::npos; p = out.find(marker, p + 1)) ++n;
      return n >= lines;
    });
    ASSERT_FALSE(failed) << "a read or its acknowledgement failed: " << out;
    ASSERT_TRUE(seen) << "no " << marker << " in " << out;
  };
  say(address + "\n");
  read_until("\nlist ", 1);
  EXPECT_NE(out.find("init 200"), std::string::npos) << out;
  EXPECT_NE(out.find("\"serverInfo\""), std::string::npos) << out;
  EXPECT_NE(out.find("list 200 37"), std::string::npos) << out;
  EXPECT_EQ(out.find(server.token()), std::string::npos) << "the program never sees the token";

  // A link change withdraws the tools: the program is told and its next call is refused.
  const std::size_t changed = f.event_count("process.services_changed");
  reset_process_services(*f.host);
  EXPECT_EQ(f.event_count("process.services_changed"), changed + 1);
  attached = f.run(cr::CoreRequest(attach));
  EXPECT_EQ(codec::to_text(attached->get<cr::reply::ProcessAttach>().process->services), R"({"tools":null})");
  say(address + "\n");
  read_until("\nlist ", 2);
  EXPECT_NE(out.find("init 403"), std::string::npos) << out;
  EXPECT_NE(out.find("PROCESS_RELAY_CREDENTIAL_INVALID"), std::string::npos) << out;
  f.core->shut_down();
  server.stop();
}

}  // namespace
}  // namespace qv::processes
