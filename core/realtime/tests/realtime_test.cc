// Realtime connections of app windows, against a WebSocket server on a loopback port: opening through
// the window's permission and the stored login (one refresh after a 401), messages both ways through
// the JSON and byte requests, the limits of both queues and their close codes, the ends a server or the
// page brings, the re-checks after state changes, and the refusals before any traffic.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "contract/core_request/core_request.h"
#include "core/realtime/realtime_access.h"
#include "core/state/connection_services.h"
#include "core/realtime/realtime_connection.h"
#include "core/realtime/realtime_host.h"
#include "core/realtime/realtime_stream.h"
#include "core/realtime/tests/ws_test_server.h"
#include "core/state/binary_ops.h"
#include "core/entry/dispatch.h"
#include "core/state_files/connection_logins.h"
#include "core/tests/test_apps.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/base64.h"
#include "platform/testing/dropping_proxy.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"

namespace qv::realtime {
namespace {

using core::CoreState;
using testing::WsTestServer;
using namespace std::chrono_literals;

class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, core::ChangeMarks) override { return Ok(); }
};

// Logins of the tests: one token per connection, a refresh that hands out the next token of a list.
class TestLogins : public runtime::LoginsStore {
 public:
  Result<std::optional<std::string>, CoreError> login_access_token(const std::string&,
                                                                   const std::optional<std::string>& scopes) override {
    std::unique_lock lock(mu);
    asked_scopes.push_back(scopes.value_or("(none)"));
    held.wait(lock, [&] { return !hold || released; });
    return token;
  }
  // With `hold`, a token lookup waits until `release`.
  void release() {
    std::lock_guard lock(mu);
    released = true;
    held.notify_all();
  }
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string&, const std::string& rejected) override {
    std::lock_guard lock(mu);
    ++refreshes;
    return refreshed;
  }
  void logins_invalidate(const std::string&, const std::string& rejected) override {
    std::lock_guard lock(mu);
    invalidated.push_back(rejected);
  }
  std::mutex mu;
  std::condition_variable held;
  bool hold = false;
  bool released = false;
  std::optional<std::string> token = "good";
  std::optional<std::string> refreshed;
  int refreshes = 0;
  std::vector<std::string> invalidated;
  std::vector<std::string> asked_scopes;
};

constexpr std::string_view kApp = R"("requires":{"blocks":13,"modules":{"client":4}},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"realtime_permissions":["live","other","relay","ro"]},
  "permissions":[{"module":"connection","id":"live","connection":"feed","access":"readwrite","label":"L"},
                 {"module":"connection","id":"other","connection":"second","access":"readwrite","label":"O"},
                 {"module":"connection","id":"relay","connection":"relayed","access":"readwrite","label":"R"},
                 {"module":"connection","id":"ro","connection":"feed","access":"read","label":"RO"},
                 {"module":"connection","id":"undeclared","connection":"feed","access":"readwrite","label":"U"}])";

struct Fixture {
  explicit Fixture(bool tls = false) : server(tls) {
    CoreState s;
    s.shared.apps = {core::testing::test_app("a", 1)};
    s.shared.app_versions = {core::testing::test_app_version("a", 1, kApp)};
    s.shared.workspaces = {core::Workspace{"w1", "작업 1", "t", "t"}};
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
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    set_connections(server.base_url());
    core->events().add_event_sink([this](const core::CoreEvent& e) {
      if (e.kind.rfind("connection.realtime.", 0) != 0) return;
      std::lock_guard lock(mu);
      events.push_back(core::event_value(e));
      cv.notify_all();
    });
    RealtimeOptions options;
    options.logins = logins;
    https::TestSeam seam;
    seam.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
      if (host == "rt.test") return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
      return Err(std::string("unknown host"));
    };
    if (tls) seam.ca_file = server.ca_file();
    options.seam = seam;
    host = attach_realtime(*core, std::move(options));
  }
  ~Fixture() { core->shut_down(); }

  void set_connections(const std::string& base, bool second_listed = true) {
    std::vector<json::Value> list;
    list.push_back(json::Value::object({{"name", json::Value("feed")}, {"kind", json::Value("oauth")},
                                        {"base_url", json::Value(base)}, {"writable", json::Value(true)},
                                        {"issuer", json::Value("https://issuer.test")},
                                        {"scopes", json::Value("feed.read feed.write")}}));
    if (second_listed) {
      list.push_back(json::Value::object({{"name", json::Value("second")}, {"kind", json::Value("oauth")},
                                          {"base_url", json::Value(base)}, {"writable", json::Value(true)}}));
    }
    list.push_back(json::Value::object({{"name", json::Value("relayed")}, {"kind", json::Value("relay")},
                                        {"base_url", json::Value(base)}, {"writable", json::Value(true)}}));
    core->store_connections(std::move(list));
  }

  Result<json::Value, CoreError> call(const json::Value& request) {
    auto parsed = core_request::read_core_request(request);
    EXPECT_TRUE(parsed) << json::to_string(request) << (parsed ? "" : parsed.error());
    if (!parsed) return Err(CoreError{});
    auto reply = core::run_core_request(*core, std::move(*parsed));
    if (!reply) return Err(reply.error());
    return *json::parse(core_request::write_core_response(*reply));
  }
  std::string error_id(const json::Value& request) {
    auto r = call(request);
    return r ? std::string("(ok)") : r.error().id.value_or("");
  }

  std::string session() {
    auto r = call(json::Value::object({{"op", json::Value("connection.realtime.session")}, {"window_id", json::Value("win")}}));
    EXPECT_TRUE(r) << (r ? std::string() : r.error().id.value_or(""));
    return r ? std::string((*r)["session"].as_string()) : std::string();
  }
  json::Value open_request(const std::string& session, std::string_view path, std::string_view permission = "live",
                           std::vector<std::string> protocols = {}) {
    json::Value v = json::Value::object({{"op", json::Value("connection.realtime.open")},
                                         {"window_id", json::Value("win")},
                                         {"session", json::Value(session)},
                                         {"permission", json::Value(permission)},
                                         {"kind", json::Value("websocket")},
                                         {"path", json::Value(path)}});
    if (!protocols.empty()) {
      json::Value list = json::Value::array();
      for (auto& p : protocols) list.push_back(json::Value(p));
      v.append_member("protocols", std::move(list));
    }
    return v;
  }
  // Opens and gives the handle ("" on failure).
  std::string open(const std::string& session, std::string_view path, std::string_view permission = "live") {
    auto r = call(open_request(session, path, permission));
    EXPECT_TRUE(r) << path << ": " << (r ? std::string() : r.error().id.value_or("") + " " + r.error().message);
    return r ? std::string((*r)["handle"].as_string()) : std::string();
  }
  json::Value op(std::string_view name, const std::string& session, const std::string& handle) {
    return json::Value::object({{"op", json::Value(name)},
                                {"window_id", json::Value("win")},
                                {"session", json::Value(session)},
                                {"handle", json::Value(handle)}});
  }
  Result<json::Value, CoreError> read(const std::string& session, const std::string& handle, std::uint64_t after) {
    json::Value q = op("connection.realtime.read", session, handle);
    q.append_member("after", json::Value(after));
    return call(q);
  }
  Result<json::Value, CoreError> ack(const std::string& session, const std::string& handle, std::uint64_t through) {
    json::Value q = op("connection.realtime.ack", session, handle);
    q.append_member("through", json::Value(through));
    return call(q);
  }
  Result<json::Value, CoreError> send_text(const std::string& session, const std::string& handle, const std::string& text) {
    json::Value q = op("connection.realtime.send", session, handle);
    q.append_member("message", json::Value::object({{"kind", json::Value("text")}, {"text", json::Value(text)}}));
    return call(q);
  }
  Result<json::Value, CoreError> close(const std::string& session, const std::string& handle,
                                       std::optional<std::uint64_t> code, std::optional<std::string> reason) {
    json::Value q = op("connection.realtime.close", session, handle);
    if (code) q.append_member("code", json::Value(*code));
    if (reason) q.append_member("reason", json::Value(*reason));
    return call(q);
  }
  // Waits up to 5 s for an item after `after`; null when none came.
  json::Value wait_item(const std::string& session, const std::string& handle, std::uint64_t after,
                        std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto r = read(session, handle, after);
      if (!r) return json::Value();
      if (!(*r)["item"].is_null()) return (*r)["item"];
      if (std::chrono::steady_clock::now() > end) return json::Value();
      std::this_thread::sleep_for(5ms);
    }
  }
  Result<std::string, CoreError> bytes(std::string_view operation, const std::string& handle, std::string_view body) {
    core::BinaryRequest r;
    r.operation = std::string(operation);
    r.window_id = "win";
    r.handle = handle;
    r.body = body;
    return core::dispatch_binary_operation(*core, r);
  }
  std::vector<json::Value> events_of(std::string_view kind) {
    std::lock_guard lock(mu);
    std::vector<json::Value> out;
    for (const auto& e : events) {
      if (e.at("event").as_string() == kind) out.push_back(e);
    }
    return out;
  }
  bool wait_events(std::string_view kind, std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] {
      std::size_t k = 0;
      for (const auto& e : events) k += e.at("event").as_string() == kind ? 1 : 0;
      return k >= n;
    });
  }

  WsTestServer server;
  std::shared_ptr<TestLogins> logins = std::make_shared<TestLogins>();
  std::unique_ptr<core::Core> core;
  std::shared_ptr<RealtimeHost> host;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<json::Value> events;
};

std::string framed(std::string_view head, std::string_view payload) { return core::frame(head, payload); }

// The queue rules on a record of its own: no socket behind it.
registry::ConnectionInfo feed_info() {
  registry::ConnectionInfo info;
  info.name = "feed";
  info.kind = registry::ConnectionKind::Oauth;
  return info;
}

RealtimeCommand text(std::string s) {
  RealtimeCommand c;
  c.kind = RealtimeCommand::Kind::Text;
  c.data = std::move(s);
  return c;
}

TEST(RealtimeQueues, CloseCodesAndReasonsFollowTheWebSocketRules) {
  struct Case {
    std::optional<std::uint16_t> code;
    std::size_t reason_bytes;
    bool ok;
  };
  const Case cases[] = {{std::nullopt, 0, true}, {1000, 0, true},  {3000, 0, true},  {4999, 0, true},
                        {1001, 0, false},        {1006, 0, false}, {2999, 0, false}, {5000, 0, false},
                        {1000, 123, true},       {1000, 124, false}, {std::nullopt, 124, false}};
  for (const Case& c : cases) {
    RealtimeConnection conn("h", "win", "s", "live", feed_info());
    auto r = conn.enqueue_close(c.code, std::string(c.reason_bytes, 'r'));
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.code.value_or(0) << " / " << c.reason_bytes;
    if (!r) {
      EXPECT_EQ(r.error().id, "CONN_REALTIME_CLOSE_INVALID");
    }
    // An invalid close leaves the connection usable; a valid one ends its sending side.
    EXPECT_EQ(static_cast<bool>(conn.enqueue_send(text("x"))), !c.ok);
  }
  // The reason's limit counts UTF-8 bytes: 41 three-byte letters are 123 bytes, 42 are 126.
  std::string korean;
  for (int i = 0; i < 41; ++i) korean += "가";
  RealtimeConnection a("h", "win", "s", "live", feed_info());
  EXPECT_TRUE(a.enqueue_close(1000, korean));
  RealtimeConnection b("h", "win", "s", "live", feed_info());
  EXPECT_FALSE(b.enqueue_close(1000, korean + "가"));
  // A second close on a closing connection answers that the connection is gone; so does an invalid one
  // only after its own check.
  EXPECT_EQ(a.enqueue_close(1000, "").error().id, "CONN_REALTIME_HANDLE_MISSING");
  EXPECT_EQ(a.enqueue_close(1001, "").error().id, "CONN_REALTIME_CLOSE_INVALID");
}

TEST(RealtimeQueues, OutgoingLimitsCloseWithTheirCodes) {
  {
    RealtimeConnection c("h", "win", "s", "live", feed_info());
    EXPECT_TRUE(c.enqueue_send(text(std::string(kByteLimit, 'x'))));  // exactly 8 MiB on an empty queue
    EXPECT_EQ(c.counts().queued_bytes, kByteLimit);
    auto over = c.enqueue_send(text("y"));  // one byte more than the queue holds
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().id, "CONN_REALTIME_SEND_QUEUE_FULL");
    c.next_command();
    auto close = c.next_command();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, RealtimeCommand::Kind::Close);
    EXPECT_EQ(close->code, 1013);
    EXPECT_EQ(c.enqueue_send(text("z")).error().id, "CONN_REALTIME_HANDLE_MISSING");
  }
  {
    RealtimeConnection c("h", "win", "s", "live", feed_info());
    auto big = c.enqueue_send(text(std::string(kByteLimit + 1, 'x')));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().id, "CONN_REALTIME_MESSAGE_TOO_LARGE");
    auto close = c.next_command();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, 1009);
    EXPECT_FALSE(c.next_command());  // the message itself was dropped
  }
  {
    RealtimeConnection c("h", "win", "s", "live", feed_info());
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(c.enqueue_send(text("m")));
    EXPECT_EQ(c.enqueue_send(text("m")).error().id, "CONN_REALTIME_SEND_QUEUE_FULL");
    // Written messages stop counting; the connection is closing all the same.
    c.message_written(1);
    EXPECT_EQ(c.counts().queued_count, 255u);
    EXPECT_TRUE(c.counts().closing);
  }
  {
    // A connection whose thread has ended takes nothing more.
    RealtimeConnection c("h", "win", "s", "live", feed_info());
    c.commands_closed();
    EXPECT_EQ(c.enqueue_send(text("m")).error().id, "CONN_REALTIME_HANDLE_MISSING");
    EXPECT_EQ(c.counts().queued_count, 0u);
  }
}

TEST(RealtimeQueues, ReceivedItemsWaitForTheAcknowledgement) {
  RealtimeConnection c("h", "win", "s", "live", feed_info());
  int ready = 0;
  c.on_ready = [&](const RealtimeConnection&) { ++ready; };
  std::vector<RealtimeItem> pending;
  for (int i = 0; i < 257; ++i) {
    RealtimeItem m;
    m.data = "m" + std::to_string(i + 1);
    pending.push_back(m);
  }
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(c.admit(pending[i]));
  EXPECT_FALSE(c.admit(pending[256]));  // the 257th waits outside
  EXPECT_FALSE(c.has_room());
  EXPECT_EQ(ready, 256);
  // The server's end while the buffer is full is held back.
  RealtimeTerminal end;
  end.code = 4000;
  c.push_terminal(end);
  EXPECT_TRUE(c.counts().held);
  // Reads repeat until acknowledged; acknowledging ahead of the reads is refused.
  EXPECT_EQ(c.read(0)->sequence, 1u);
  EXPECT_EQ(c.read(0)->data, "m1");
  EXPECT_EQ(c.ack(2).error().id, "CONN_REALTIME_ACK_INVALID");
  EXPECT_EQ(c.counts().received, 256u);
  auto done = c.ack(1);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->held_moved);
  EXPECT_FALSE(done->terminal_removed);
  EXPECT_EQ(ready, 258);  // the held item's entry is announced
  EXPECT_FALSE(c.read(1)->kind == RealtimeItem::Kind::Terminal);
  // The end took the next number when it came; the message waiting outside has none yet.
  EXPECT_EQ(c.read(256)->sequence, 257u);
  EXPECT_EQ(c.read(256)->terminal.code, 4000);
  EXPECT_FALSE(c.read(257));
  auto last = c.ack(257);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->terminal_removed);
  EXPECT_EQ(c.counts().received_bytes, 0u);
}

TEST(RealtimeAddress, BaseAndPathAreJoinedWithoutASeparator) {
  struct Case {
    const char* base;
    const char* path;
    bool ok;
    bool tls;
    const char* host;
    std::uint16_t port;
    const char* target;
  };
  const Case cases[] = {
      {"https://rt.test/api", "/ws", true, true, "rt.test", 443, "/api/ws"},
      {"https://rt.test/api", "ws", true, true, "rt.test", 443, "/apiws"},
      {"http://rt.test:8080/api", "/ws?x=1", true, false, "rt.test", 8080, "/api/ws?x=1"},
      {"https://[2001:db8::1]/", "a", true, true, "2001:db8::1", 443, "/a"},
      {"wss://rt.test/api", "/ws", false, false, "", 0, ""},
      {"ws://rt.test/api", "/ws", false, false, "", 0, ""},
      {"ftp://rt.test/api", "/ws", false, false, "", 0, ""},
      {"not a url", "/ws", false, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    auto a = socket_address(c.base, c.path);
    ASSERT_EQ(a.has_value(), c.ok) << c.base << c.path;
    if (!a) continue;
    EXPECT_EQ(a->tls, c.tls) << c.base;
    EXPECT_EQ(a->host, c.host) << c.base;
    EXPECT_EQ(a->port, c.port) << c.base;
    EXPECT_EQ(a->target, c.target) << c.base;
  }
}

TEST(RealtimeHost, MessagesTravelBothWaysThroughJsonAndBytes) {
  Fixture f;
  ASSERT_NE(f.server.port(), 0);
  const std::string s = f.session();
  const std::string h = f.open(s, "/echo");
  ASSERT_FALSE(h.empty());
  // JSON send of a text, JSON read of its echo.
  ASSERT_TRUE(f.send_text(s, h, "안녕"));
  json::Value item = f.wait_item(s, h, 0);
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(json::to_string(item), R"({"kind":"text","sequence":1,"text":"안녕"})");
  // The read repeats until acknowledged.
  EXPECT_EQ(json::to_string(f.wait_item(s, h, 0)), json::to_string(item));
  ASSERT_TRUE(f.ack(s, h, 1));
  // JSON send of bytes; byte read of the echo: length, head in order, then the raw bytes.
  json::Value q = f.op("connection.realtime.send", s, h);
  q.append_member("message", *json::parse(R"({"kind":"binary","bytes":[0,255,7]})"));
  ASSERT_TRUE(f.call(q));
  ASSERT_FALSE(f.wait_item(s, h, 1).is_null());
  auto got = f.bytes("connection.realtime.read", h, R"({"session":")" + s + R"(","after":1})");
  ASSERT_TRUE(got);
  const std::string head = R"({"session":")" + s + R"(","sequence":2,"kind":"binary"})";
  EXPECT_EQ(*got, framed(head, std::string("\x00\xff\x07", 3)));
  ASSERT_TRUE(f.ack(s, h, 2));
  // Byte send of a text and of an empty message (a body that ends right after the head).
  ASSERT_TRUE(f.bytes("connection.realtime.send", h, framed(R"({"session":")" + s + R"(","kind":"text"})", "hi")));
  ASSERT_TRUE(f.bytes("connection.realtime.send", h, framed(R"({"session":")" + s + R"(","kind":"binary"})", "")));
  ASSERT_FALSE(f.wait_item(s, h, 3).is_null());
  auto text_back = f.bytes("connection.realtime.read", h, R"({"session":")" + s + R"(","after":2})");
  EXPECT_EQ(*text_back, framed(R"({"session":")" + s + R"(","sequence":3,"kind":"text"})", "hi"));
  EXPECT_EQ(json::to_string(f.wait_item(s, h, 3)), R"({"kind":"binary","sequence":4,"bytes":[]})");
  ASSERT_TRUE(f.ack(s, h, 4));
  // Nothing waits: null, and a head of only the session and "empty".
  EXPECT_TRUE((*f.read(s, h, 4))["item"].is_null());
  EXPECT_EQ(*f.bytes("connection.realtime.read", h, R"({"session":")" + s + R"(","after":4})"),
            framed(R"({"session":")" + s + R"(","kind":"empty"})", ""));
  // Every arrival was announced.
  EXPECT_GE(f.events_of("connection.realtime.ready").size(), 4u);
  EXPECT_EQ(json::to_string(f.events_of("connection.realtime.ready")[0]),
            R"({"event":"connection.realtime.ready","window_id":"win","session":")" + s + R"(","handle":")" + h + R"("})");
  // The server saw the stored login's token, the joined path, and no subprotocol header.
  auto seen = f.server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/echo");
  EXPECT_EQ(seen[0].authorization, "Bearer good");
  EXPECT_EQ(seen[0].protocols, "");
}

// A link to the server that drops mid-use: the open connection ends with a terminal item (not a hang),
// an open while the link is down answers its error, and once it is back a new open of the same window's
// session goes through. The session, the stored login and the connection list stay: only a revocation
// withdraws them.
TEST(RealtimeHost, ALinkThatDropsEndsItsConnectionsAndTheNextOpenGoesThrough) {
  Fixture f;
  ASSERT_NE(f.server.port(), 0);
  test_support::DroppingProxy proxy(static_cast<std::uint16_t>(f.server.port()));
  ASSERT_GT(proxy.port(), 0);
  f.set_connections("http://rt.test:" + std::to_string(proxy.port()) + "/api");
  const std::size_t listed = f.core->connections().size();
  const std::string s = f.session();
  const std::string h = f.open(s, "/echo");
  ASSERT_FALSE(h.empty());
  ASSERT_TRUE(f.send_text(s, h, "하나"));
  ASSERT_FALSE(f.wait_item(s, h, 0).is_null());
  ASSERT_TRUE(f.ack(s, h, 1));

  proxy.cut();
  json::Value ended = f.wait_item(s, h, 1, 30000ms);
  ASSERT_FALSE(ended.is_null()) << "the connection did not end when its link dropped";
  EXPECT_FALSE(ended.contains("kind")) << json::to_string(ended);
  EXPECT_EQ(ended["code"].as_uint(), 1006u) << json::to_string(ended);
  EXPECT_FALSE(ended["was_clean"].as_bool());
  ASSERT_TRUE(f.ack(s, h, 2));
  auto down = f.call(f.open_request(s, "/echo"));
  ASSERT_FALSE(down) << "opened while the link was down";
  EXPECT_EQ(down.error().id, "CONN_REALTIME_OPEN_UNREACHABLE") << down.error().message;

  proxy.restore();
  std::string again;
  for (int i = 0; i < 30 && again.empty(); ++i) {
    std::this_thread::sleep_for(1100ms);  // past the cool-down of the failed open
    auto r = f.call(f.open_request(s, "/echo"));
    if (r) again = std::string((*r)["handle"].as_string());
    else EXPECT_EQ(r.error().id, "CONN_REALTIME_OPEN_COOLDOWN") << r.error().message;
  }
  ASSERT_FALSE(again.empty()) << "no open went through once the link was back";
  ASSERT_TRUE(f.send_text(s, again, "둘"));
  json::Value echoed = f.wait_item(s, again, 0);
  ASSERT_FALSE(echoed.is_null());
  EXPECT_EQ(echoed["text"].as_string(), "둘");
  EXPECT_EQ(f.core->connections().size(), listed);
  std::lock_guard lock(f.logins->mu);
  EXPECT_TRUE(f.logins->invalidated.empty()) << "a dropped link is not a refused login";
  EXPECT_EQ(f.logins->token, std::optional<std::string>("good"));
}

TEST(RealtimeHost, ByteSendEnvelopesThatDoNotReadQueueNothing) {
  Fixture f;
  const std::string s = f.session();
  const std::string h = f.open(s, "/sink");
  ASSERT_FALSE(h.empty());
  const std::string good_head = R"({"session":")" + s + R"(","kind":"text"})";
  const std::string bodies[] = {
      "abc",                                                             // shorter than the length
      std::string("\x00\x00\x00\x50", 4) + good_head,                    // a length beyond the body
      framed(R"({"session":1})", "x"),                                   // not a send head
      framed(R"({"session":")" + s + R"(","kind":"Text"})", "x"),        // the kind is case-sensitive
      framed(good_head, "\xc3"),                                         // a text that is no UTF-8
  };
  for (const auto& body : bodies) {
    auto r = f.bytes("connection.realtime.send", h, body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "CONN_REALTIME_PACKET_INVALID");
  }
  auto bad_read = f.bytes("connection.realtime.read", h, "{");
  EXPECT_EQ(bad_read.error().id, "CONN_REALTIME_PACKET_INVALID");
  // The connection is untouched: a good envelope still goes out, and only it reaches the server.
  ASSERT_TRUE(f.bytes("connection.realtime.send", h, framed(good_head, "ok")));
  EXPECT_TRUE(test_support::eventually([&] { return f.server.sink_messages() >= 1; }));
  EXPECT_EQ(f.server.sink_messages(), 1u);
  EXPECT_EQ(f.server.sink_bytes(), 2u);
}

TEST(RealtimeHost, SubprotocolsAreOfferedInOrderAndTheAcceptedOneAnswered) {
  Fixture f;
  const std::string s = f.session();
  auto r = f.call(f.open_request(s, "/echo", "live", {"chat.v2", "chat.v1"}));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["protocol"].as_string(), "chat.v2");
  EXPECT_EQ(f.server.seen().back().protocols, "chat.v2, chat.v1");
  auto plain = f.call(f.open_request(s, "/echo"));
  ASSERT_TRUE(plain);
  EXPECT_TRUE((*plain)["protocol"].is_null());
  // A protocol with a control byte is refused before any traffic.
  const std::size_t before = f.server.seen().size();
  auto bad = f.call(f.open_request(s, "/echo", "live", {std::string("a\x01")}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().id, "CONN_REALTIME_OPEN_REJECTED");
  EXPECT_EQ(f.server.seen().size(), before);
}

// The same ends over plain TCP and over TLS.
class RealtimeEnds : public ::testing::TestWithParam<bool> {};

TEST_P(RealtimeEnds, AreReadAsTerminalItems) {
  Fixture f(/*tls=*/GetParam());
  if (f.server.port() == 0) GTEST_SKIP() << "openssl could not make the test certificates";
  const std::string s = f.session();
  struct Case {
    const char* path;
    std::uint64_t code;
    const char* reason;
    bool clean;
    const char* error;
  };
  const Case cases[] = {
      {"/bye", 4000, "bye", true, ""},
      {"/bare", 1000, "", true, ""},
      {"/drop", 1006, "", false, "CONN_REALTIME_STREAM_FAILED"},
      {"/big/8388609", 1009, "", false, "CONN_REALTIME_MESSAGE_TOO_LARGE"},
      // Servers that leave the connection open after their part: the connection ends all the same.
      {"/linger", 4000, "linger", false, ""},
      {"/badtext", 1006, "", false, "CONN_REALTIME_STREAM_FAILED"},
      {"/cuttext", 1006, "", false, "CONN_REALTIME_STREAM_FAILED"},
      {"/vast", 1009, "", false, "CONN_REALTIME_MESSAGE_TOO_LARGE"},
  };
  for (const Case& c : cases) {
    const std::string h = f.open(s, c.path);
    ASSERT_FALSE(h.empty()) << c.path;
    json::Value item = f.wait_item(s, h, 0);
    ASSERT_FALSE(item.is_null()) << c.path;
    EXPECT_FALSE(item.contains("kind")) << c.path;
    EXPECT_EQ(item["sequence"].as_uint(), 1u) << c.path;
    EXPECT_EQ(item["code"].as_uint(), c.code) << c.path;
    EXPECT_EQ(item["reason"].as_string(), c.reason) << c.path;
    EXPECT_EQ(item["was_clean"].as_bool(), c.clean) << c.path;
    EXPECT_EQ(item.contains("error") ? std::string(item["error"]["id"].as_string()) : std::string(), c.error) << c.path;
    if (std::string_view(c.path) == "/drop") {
      EXPECT_TRUE(std::string(item["error"]["message"].as_string()).ends_with("원인: 수신 연결이 끊김"));
      // The byte form carries the error without empty details.
      auto b = f.bytes("connection.realtime.read", h, R"({"session":")" + s + R"(","after":0})");
      ASSERT_TRUE(b);
      const std::string head = b->substr(4);
      EXPECT_NE(head.find(R"("kind":"terminal","terminal":{"code":1006,"reason":"","was_clean":false,"error":{"id":"CONN_REALTIME_STREAM_FAILED","code":"server","message":)"), std::string::npos) << head;
      EXPECT_EQ(head.find("details"), std::string::npos);
    }
    // A closing connection takes no more; acknowledging its end removes it.
    EXPECT_EQ(f.send_text(s, h, "late").error().id, "CONN_REALTIME_HANDLE_MISSING");
    ASSERT_TRUE(f.ack(s, h, 1));
    EXPECT_EQ(f.read(s, h, 0).error().id, "CONN_REALTIME_HANDLE_MISSING");
    EXPECT_EQ(f.ack(s, h, 1).error().id, "CONN_REALTIME_HANDLE_MISSING");
  }
  // Exactly 8 MiB arrives whole.
  const std::string h = f.open(s, "/big/8388608");
  json::Value big = f.wait_item(s, h, 0);
  ASSERT_FALSE(big.is_null());
  EXPECT_EQ(big["kind"].as_string(), "binary");
  EXPECT_EQ(big["bytes"].size(), 8388608u);
}
INSTANTIATE_TEST_SUITE_P(RealtimeHost, RealtimeEnds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Tls" : "Plain"; });

TEST(RealtimeHost, ThePageClosesWithItsCodeAndTheServersAnswer) {
  Fixture f;
  const std::string s = f.session();
  // The server answers the close with its code and no reason: clean, and the server's answer is what
  // the page reads.
  std::string h = f.open(s, "/echo");
  ASSERT_TRUE(f.close(s, h, 4001, "done"));
  EXPECT_EQ(f.close(s, h, 1000, "again").error().id, "CONN_REALTIME_HANDLE_MISSING");
  EXPECT_EQ(f.send_text(s, h, "x").error().id, "CONN_REALTIME_HANDLE_MISSING");
  json::Value end = f.wait_item(s, h, 0);
  EXPECT_EQ(json::to_string(end), R"({"sequence":1,"code":4001,"reason":"","was_clean":true})");
  ASSERT_TRUE(f.ack(s, h, 1));
  // A close without a code ends cleanly with 1000.
  h = f.open(s, "/echo");
  ASSERT_TRUE(f.close(s, h, std::nullopt, "bye"));
  end = f.wait_item(s, h, 0);
  EXPECT_EQ(end["code"].as_uint(), 1000u);
  EXPECT_TRUE(end["was_clean"].as_bool());
  ASSERT_TRUE(f.ack(s, h, 1));
  // A server that never answers: after a second, 1000 and the page's reason, not clean.
  h = f.open(s, "/deaf");
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.close(s, h, 3001, "page"));
  end = f.wait_item(s, h, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
  EXPECT_EQ(json::to_string(end), R"({"sequence":1,"code":3001,"reason":"page","was_clean":false})");
  // An invalid close changes nothing.
  h = f.open(s, "/echo");
  EXPECT_EQ(f.close(s, h, 1001, std::nullopt).error().id, "CONN_REALTIME_CLOSE_INVALID");
  EXPECT_TRUE(f.send_text(s, h, "still"));
}

TEST(RealtimeHost, ASendOverTheLimitEndsTheConnectionWith1009) {
  Fixture f;
  const std::string s = f.session();
  const std::string h = f.open(s, "/sink");
  auto r = f.bytes("connection.realtime.send", h,
                   framed(R"({"session":")" + s + R"(","kind":"binary"})", std::string(kByteLimit + 1, 'x')));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "CONN_REALTIME_MESSAGE_TOO_LARGE");
  json::Value end = f.wait_item(s, h, 0);
  EXPECT_EQ(end["code"].as_uint(), 1009u);
  EXPECT_EQ(f.server.sink_messages(), 0u);
}

TEST(RealtimeHost, AFloodWaitsInTheServerUntilThePageAcknowledges) {
  Fixture f;
  const std::string s = f.session();
  const std::string h = f.open(s, "/flood/300");
  ASSERT_FALSE(f.wait_item(s, h, 255).is_null());  // item 256 is in
  std::this_thread::sleep_for(200ms);
  auto held = f.read(s, h, 256);
  ASSERT_TRUE(held);
  EXPECT_TRUE((*held)["item"].is_null());  // the 257th waits in the connection thread
  // Reading up to 10 and acknowledging lets the next one in as 257.
  ASSERT_TRUE(f.read(s, h, 9));
  ASSERT_TRUE(f.ack(s, h, 10));
  json::Value next = f.wait_item(s, h, 256);
  ASSERT_FALSE(next.is_null());
  EXPECT_EQ(next["sequence"].as_uint(), 257u);
  EXPECT_EQ(next["text"].as_string(), "m257");
}

TEST(RealtimeHost, OpeningRefusalsNameTheirCause) {
  Fixture f;
  const std::string s = f.session();
  // A status without a rate-limit hint: refused with the status; the next open within a second cools down.
  auto r = f.call(f.open_request(s, "/status/403"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "CONN_REALTIME_OPEN_REJECTED");
  EXPECT_EQ(r.error().details, std::vector<std::string>{"HTTP 403"});
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo", "other")), "CONN_REALTIME_OPEN_COOLDOWN");
  std::this_thread::sleep_for(1100ms);
  // A rate limit blocks the connection's gate for the server's 30 seconds.
  auto limited = f.call(f.open_request(s, "/status/429"));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().id, "CONN_REALTIME_OPEN_RATE_LIMITED");
  ASSERT_EQ(limited.error().details.size(), 1u);
  EXPECT_TRUE(limited.error().details[0] == "retry_after_secs=30" || limited.error().details[0] == "retry_after_secs=31")
      << limited.error().details[0];
  std::this_thread::sleep_for(1100ms);
  const std::size_t before = f.server.seen().size();
  auto gated = f.call(f.open_request(s, "/echo"));
  ASSERT_FALSE(gated);
  EXPECT_EQ(gated.error().id, "CONN_REALTIME_OPEN_RATE_LIMITED");
  EXPECT_EQ(f.server.seen().size(), before);  // answered by the gate, no traffic
  // Refusals of the request itself, before any traffic.
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo", "relay")), "CONN_REALTIME_RELAY_UNSUPPORTED");
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo", "ro")), "CONN_AUTHORIZE_READ_ONLY");
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo", "undeclared")), "CONN_REALTIME_CLIENT_PERMISSION_MISSING");
  EXPECT_EQ(f.error_id(f.open_request(s, "/../echo", "other")), "CONN_AUTHORIZE_PATH_DENIED");
  EXPECT_EQ(f.error_id(f.open_request("stale", "/echo", "undeclared")), "CONN_REALTIME_SESSION_STALE");
  EXPECT_EQ(f.server.seen().size(), before);
}

// Each open runs on a thread of its own with an event loop of its own, and asks the logins on a thread of
// its own: when the system has no thread or descriptor to give for them, the open answers that the server
// was not reached, and the next open with enough goes through.
TEST(RealtimeHost, AnOpenShortOfThreadsOrDescriptorsAnswersUnreachable) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  Fixture f;
  struct Case {
    bool threads;
    int spare;
  };
  for (const Case& c : {Case{true, 0}, Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(std::string(c.threads ? "threads" : "descriptors") + " to spare: " + std::to_string(c.spare));
    const std::string s = f.session();  // a session of its own: no cool-down after the refusal before
    Result<json::Value, CoreError> r = Err(CoreError{});
    if (c.threads) {
      auto limit = test_support::ThreadLimit::set(::getpid(), c.spare);
      if (!limit) GTEST_SKIP() << limit.error();
      r = f.call(f.open_request(s, "/echo"));
    } else {
      auto limit = test_support::DescriptorLimit::set(::getpid(), c.spare);
      ASSERT_TRUE(limit) << limit.error();
      r = f.call(f.open_request(s, "/echo"));
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, "CONN_REALTIME_OPEN_UNREACHABLE") << r.error().message;
  }
  EXPECT_FALSE(f.open(f.session(), "/echo").empty());
}

TEST(RealtimeHost, ARefusedTokenIsRefreshedOnce) {
  Fixture f;
  const std::string s = f.session();
  // No stored token: no handshake at all.
  f.logins->token = std::nullopt;
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo")), "CONN_REALTIME_LOGIN_REQUIRED");
  EXPECT_TRUE(f.server.seen().empty());
  std::this_thread::sleep_for(1100ms);
  // 401, then the refreshed token is taken.
  f.logins->token = "stale";
  f.logins->refreshed = "good";
  ASSERT_FALSE(f.open(s, "/echo").empty());
  EXPECT_EQ(f.logins->refreshes, 1);
  ASSERT_EQ(f.server.seen().size(), 2u);
  EXPECT_EQ(f.server.seen()[0].authorization, "Bearer stale");
  EXPECT_EQ(f.server.seen()[1].authorization, "Bearer good");
  // The token is asked for the scopes the connection names, not its issuer.
  ASSERT_FALSE(f.logins->asked_scopes.empty());
  EXPECT_EQ(f.logins->asked_scopes.back(), "feed.read feed.write");
  // 401 twice: the login is dropped once and a new one is asked for.
  f.logins->refreshed = "also-stale";
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo")), "CONN_REALTIME_LOGIN_REQUIRED");
  EXPECT_EQ(f.logins->refreshes, 2);
  EXPECT_EQ(f.logins->invalidated, std::vector<std::string>{"also-stale"});
}

// The connections feature's logins, once attached, answer in place of the stored file.
class FakeServices final : public core::ConnectionServices {
 public:
  Result<std::optional<std::string>, CoreError> login_access_token(const std::string& connection,
                                                                   const std::optional<std::string>& scopes) override {
    calls.push_back("token " + connection + " " + scopes.value_or("-"));
    return std::optional<std::string>("from-services");
  }
  Result<std::optional<std::string>, CoreError> refresh_login(const std::string& connection,
                                                              const std::string& rejected) override {
    calls.push_back("refresh " + connection + " " + rejected);
    return std::optional<std::string>("renewed");
  }
  void logins_invalidate(const std::string& connection, const std::string& rejected) override {
    calls.push_back("invalidate " + connection + " " + rejected);
  }
  core::ConnectionCallResult connection_call(const core::ConnectionCall&) override { return CoreError{}; }
  std::vector<std::string> calls;
};

TEST(RealtimeHost, StoredLoginsGoThroughTheConnectionsFeature) {
  Fixture f;
  auto logins = core::connection_logins(*f.core);
  core::Logins stored;
  stored["feed"].access_token = "from-file";
  f.core->set_logins(stored);
  EXPECT_EQ(logins->login_access_token("feed", "s")->value_or(""), "from-file");
  EXPECT_FALSE(logins->refresh_login("feed", "from-file")->has_value());
  auto services = std::make_shared<FakeServices>();
  f.core->set_connection_services(services);
  EXPECT_EQ(logins->login_access_token("feed", "s")->value_or(""), "from-services");
  EXPECT_EQ(logins->refresh_login("feed", "old")->value_or(""), "renewed");
  logins->logins_invalidate("feed", "renewed");
  EXPECT_EQ(services->calls, (std::vector<std::string>{"token feed s", "refresh feed old", "invalidate feed renewed"}));
  f.core->set_connection_services(nullptr);
}

TEST(RealtimeHost, LeavingTheServerClosesEveryConnection) {
  Fixture f;
  const std::string s = f.session();
  const std::string h = f.open(s, "/echo");
  ASSERT_FALSE(h.empty());
  for (const auto& step : f.core->device_event_hooks().leaving_server) step();
  ASSERT_TRUE(f.wait_events("connection.realtime.closed", 1));
  EXPECT_EQ(f.read(s, h, 0).error().id, "CONN_REALTIME_SESSION_STALE");
}

TEST(RealtimeHost, TheRegisteredAddressIsReachedAsItIs) {
  // No address rule: a connection's server on this machine (by name or as a literal address) is reached.
  Fixture f;
  const std::string s = f.session();
  for (const std::string& base : {f.server.base_url(), "http://127.0.0.1:" + std::to_string(f.server.port()) + "/api"}) {
    f.set_connections(base);
    const std::string h = f.open(s, "/echo");
    ASSERT_FALSE(h.empty()) << base;
    ASSERT_TRUE(f.send_text(s, h, "near"));
    EXPECT_EQ(f.wait_item(s, h, 0)["text"].as_string(), "near") << base;
    ASSERT_TRUE(f.close(s, h, 1000, "done"));
    ASSERT_FALSE(f.wait_item(s, h, 1).is_null());
    ASSERT_TRUE(f.ack(s, h, 2));
  }
  EXPECT_EQ(f.server.seen().size(), 2u);
  const std::size_t before = f.server.seen().size();
  // A base address with a WebSocket scheme is refused as it stands.
  f.set_connections("ws://rt.test:" + std::to_string(f.server.port()) + "/api");
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo")), "CONN_REALTIME_OPEN_REJECTED");
  EXPECT_EQ(f.server.seen().size(), before);
}

TEST(RealtimeHost, AtMostFourConnectionsPerWindow) {
  Fixture f;
  const std::string s = f.session();
  std::vector<std::string> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(f.open(s, "/echo"));
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo")), "CONN_REALTIME_OPEN_LIMIT");
  // A closing connection still counts until its end is acknowledged.
  ASSERT_TRUE(f.close(s, handles[0], 1000, ""));
  ASSERT_FALSE(f.wait_item(s, handles[0], 0).is_null());
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo")), "CONN_REALTIME_OPEN_LIMIT");
  ASSERT_TRUE(f.ack(s, handles[0], 1));
  EXPECT_FALSE(f.open(s, "/echo").empty());
}

TEST(RealtimeHost, SessionsReplaceAndReleaseTheirConnections) {
  Fixture f;
  const std::string first = f.session();
  const std::string a = f.open(first, "/echo");
  const std::string b = f.open(first, "/sink");
  const std::string second = f.session();
  ASSERT_TRUE(f.wait_events("connection.realtime.closed", 2));
  for (auto e : f.events_of("connection.realtime.closed")) {
    EXPECT_EQ(e["session"].as_string(), first);
    EXPECT_EQ(e["code"].as_uint(), 1008u);
    EXPECT_EQ(e["reason"].as_string(), "");
    EXPECT_TRUE(e["error"].is_null());
  }
  EXPECT_EQ(f.read(first, a, 0).error().id, "CONN_REALTIME_SESSION_STALE");
  EXPECT_EQ(f.send_text(first, b, "x").error().id, "CONN_REALTIME_SESSION_STALE");
  // Release: an older session does nothing; the current one stops its connections without an event.
  const std::string c = f.open(second, "/echo");
  json::Value release = json::Value::object({{"op", json::Value("connection.realtime.release")},
                                             {"window_id", json::Value("win")}, {"session", json::Value(first)}});
  ASSERT_TRUE(f.call(release));
  EXPECT_TRUE(f.send_text(second, c, "x"));
  release["session"] = json::Value(second);
  ASSERT_TRUE(f.call(release));
  EXPECT_EQ(f.events_of("connection.realtime.closed").size(), 2u);
  EXPECT_EQ(f.read(second, c, 0).error().id, "CONN_REALTIME_SESSION_STALE");
  // A window that does not exist has no session.
  EXPECT_EQ(f.error_id(json::Value::object({{"op", json::Value("connection.realtime.session")}, {"window_id", json::Value("nope")}})),
            "CONN_REALTIME_SESSION_STALE");
}

TEST(RealtimeHost, StateChangesCloseWhatTheyNoLongerAllow) {
  Fixture f;
  const std::string s = f.session();
  const std::string h = f.open(s, "/echo");
  // Minimising the window closes with 1001 and keeps the session.
  auto window_op = [&](std::string_view op) {
    return f.call(json::Value::object({{"op", json::Value(op)}, {"window_id", json::Value("win")}}));
  };
  ASSERT_TRUE(window_op("window.minimize"));
  ASSERT_TRUE(f.wait_events("connection.realtime.closed", 1));
  EXPECT_EQ(f.events_of("connection.realtime.closed")[0]["code"].as_uint(), 1001u);
  EXPECT_EQ(f.read(s, h, 0).error().id, "CONN_REALTIME_HANDLE_MISSING");
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo")), "CONN_REALTIME_WINDOW_HIDDEN");
  ASSERT_TRUE(window_op("window.restore"));
  const std::string feed = f.open(s, "/echo");
  const std::string second = f.open(s, "/echo", "other");
  ASSERT_FALSE(second.empty());
  // A connection gone from the account's list closes with 1008; the others stay.
  f.set_connections(f.server.base_url(), /*second_listed=*/false);
  realtime_sync_connections(*f.host);
  ASSERT_TRUE(f.wait_events("connection.realtime.closed", 2));
  EXPECT_EQ(f.events_of("connection.realtime.closed")[1]["handle"].as_string(), second);
  EXPECT_EQ(f.events_of("connection.realtime.closed")[1]["code"].as_uint(), 1008u);
  EXPECT_TRUE(f.send_text(s, feed, "still"));
  // The shell's main window going away hides every window: 1001.
  f.core->set_shell_window_flag(false);
  ASSERT_TRUE(f.wait_events("connection.realtime.closed", 3));
  EXPECT_EQ(f.events_of("connection.realtime.closed")[2]["handle"].as_string(), feed);
  EXPECT_EQ(f.events_of("connection.realtime.closed")[2]["code"].as_uint(), 1001u);
  f.core->set_shell_window_flag(true);
  const std::string again = f.open(s, "/echo");
  ASSERT_FALSE(again.empty());
  // Closing everything (a revoked link) empties the table: every session is stale afterwards.
  realtime_close_all(*f.host);
  ASSERT_TRUE(f.wait_events("connection.realtime.closed", 4));
  EXPECT_EQ(f.read(s, again, 0).error().id, "CONN_REALTIME_SESSION_STALE");
}

TEST(RealtimeHost, AStopDuringTheHandshakeAnswersStale) {
  Fixture f;
  const std::string s = f.session();
  auto pending = std::async(std::launch::async, [&] { return f.error_id(f.open_request(s, "/silent")); });
  ASSERT_TRUE(test_support::eventually([&] { return !f.server.seen().empty(); })) << "the handshake never began";
  f.session();  // a new session stops the old one's connections
  ASSERT_EQ(pending.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(pending.get(), "CONN_REALTIME_SESSION_STALE");
}

TEST(RealtimeHost, AStopDoesNotWaitForASlowLoginStep) {
  Fixture f;
  f.logins->hold = true;
  const std::string s = f.session();
  auto pending = std::async(std::launch::async, [&] { return f.error_id(f.open_request(s, "/echo")); });
  ASSERT_TRUE(test_support::eventually([&] {
    std::lock_guard lock(f.logins->mu);
    return !f.logins->asked_scopes.empty();
  })) << "the token was never asked for";
  // Should the stop wait for the lookup after all, this lets the lookup go (and the test end).
  bool let_go_by_watchdog = false;
  auto watchdog = std::async(std::launch::async, [&] {
    std::unique_lock lock(f.logins->mu);
    if (!f.logins->held.wait_for(lock, 20s, [&] { return f.logins->released; })) {
      let_go_by_watchdog = true;
      f.logins->released = true;
      f.logins->held.notify_all();
    }
  });
  f.session();  // a new session stops the old one's connections and waits for their threads
  f.logins->release();
  watchdog.get();
  EXPECT_FALSE(let_go_by_watchdog) << "the stop waited for the token lookup";
  EXPECT_EQ(pending.get(), "CONN_REALTIME_SESSION_STALE");
}

// Finding the server's address is part of the handshake: a stop does not wait for a slow resolver.
TEST(RealtimeHost, AStopDoesNotWaitForASlowNameLookup) {
  Fixture f;
  f.set_connections("http://slow.test:" + std::to_string(f.server.port()));
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool asked = false, released = false;
  };
  auto gate = std::make_shared<Gate>();
  RealtimeOptions options;
  options.logins = f.logins;
  https::TestSeam seam;
  seam.resolver = [gate](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
    std::unique_lock lock(gate->mu);
    gate->asked = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->released; });
    return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
  };
  options.seam = seam;
  f.host = attach_realtime(*f.core, std::move(options));
  const std::string s = f.session();
  auto pending = std::async(std::launch::async, [&] { return f.error_id(f.open_request(s, "/echo")); });
  {
    std::unique_lock lock(gate->mu);
    ASSERT_TRUE(gate->cv.wait_for(lock, 20s, [&] { return gate->asked; })) << "the address was never looked up";
  }
  // Should the stop wait for the lookup after all, this lets the lookup go (and the test end).
  bool let_go_by_watchdog = false;
  auto watchdog = std::async(std::launch::async, [&] {
    std::unique_lock lock(gate->mu);
    if (!gate->cv.wait_for(lock, 20s, [&] { return gate->released; })) {
      let_go_by_watchdog = true;
      gate->released = true;
      gate->cv.notify_all();
    }
  });
  f.session();  // a new session stops the old one's connections and waits for their threads
  {
    std::lock_guard lock(gate->mu);
    gate->released = true;
    gate->cv.notify_all();
  }
  watchdog.get();
  EXPECT_FALSE(let_go_by_watchdog) << "the stop waited for the name lookup";
  EXPECT_EQ(pending.get(), "CONN_REALTIME_SESSION_STALE");
}

// The request's token is checked before its subprotocols.
TEST(RealtimeHost, ABadTokenIsToldBeforeBadSubprotocols) {
  Fixture f;
  f.logins->token = std::string("bad\x01token");
  const std::string s = f.session();
  EXPECT_EQ(f.error_id(f.open_request(s, "/echo", "live", {std::string("a\x01")})), "CONN_REALTIME_LOGIN_REQUIRED");
}

TEST(RealtimeHost, AServerThatNeverAnswersTimesOut) {
  Fixture f;
  const std::string s = f.session();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(f.error_id(f.open_request(s, "/silent")), "CONN_REALTIME_OPEN_TIMEOUT");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 9500ms);
}

TEST(RealtimeHost, TlsConnectionsTrustOnlyKnownCertificates) {
  Fixture f(/*tls=*/true);
  if (f.server.port() == 0) GTEST_SKIP() << "openssl could not make the test certificates";
  const std::string s = f.session();
  const std::string h = f.open(s, "/echo");
  ASSERT_FALSE(h.empty());
  ASSERT_TRUE(f.send_text(s, h, "secure"));
  EXPECT_EQ(f.wait_item(s, h, 0)["text"].as_string(), "secure");
  // The same server without its CA: the handshake fails as unreachable.
  Fixture untrusted(/*tls=*/true);
  untrusted.set_connections(f.server.base_url());
  RealtimeOptions options;
  options.logins = untrusted.logins;
  https::TestSeam plain;
  plain.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
    return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
  };
  options.seam = plain;
  untrusted.host = attach_realtime(*untrusted.core, std::move(options));
  const std::string s2 = untrusted.session();
  EXPECT_EQ(untrusted.error_id(untrusted.open_request(s2, "/echo")), "CONN_REALTIME_OPEN_UNREACHABLE");
}


// A server on a loopback port that answers one connection with bytes of its own: the answer to the
// upgrade ("@A" becomes the accept value the request asks for), then its frames, written `step` apart
// when given; then it holds the socket open until the test ends.
class CraftedPeer {
 public:
  explicit CraftedPeer(std::string script, std::chrono::milliseconds step = 0ms)
      : script_(std::move(script)), step_(step) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CraftedPeer() {
    {
      std::lock_guard lock(mu_);
      ending_ = true;
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string base_url() const { return "http://rt.test:" + std::to_string(port_) + "/api"; }

 private:
  bool wait(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, d, [&] { return ending_; });
  }
  void serve() {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    std::string key;
    if (auto at = head.find("Sec-WebSocket-Key: "); at != std::string::npos) {
      key = head.substr(at + 19, head.find("\r\n", at) - at - 19);
    }
    key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    const std::string accept =
        text::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    std::string out = script_;
    for (auto at = out.find("@A"); at != std::string::npos; at = out.find("@A")) out.replace(at, 2, accept);
    if (step_ == 0ms) {
      (void)::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    } else {
      for (char ch : out) {
        if (::send(c, &ch, 1, MSG_NOSIGNAL) != 1 || !wait(step_)) break;
      }
    }
    // Hold the socket open, reading (and dropping) whatever comes, until the test ends.
    while (wait(10ms)) {
      const ssize_t n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) break;
    }
    ::close(c);
  }

  std::string script_;
  std::chrono::milliseconds step_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ending_ = false;
};

constexpr std::string_view kSwitch =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: @A\r\n";

// One unmasked server frame.
std::string ws_frame(std::uint8_t first, std::string_view payload) {
  std::string f(1, static_cast<char>(first));
  const std::size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(n);
  } else if (n < 65536) {
    f += static_cast<char>(126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
  }
  f.append(payload);
  return f;
}

TEST(RealtimeHost, CraftedServersEndTheirConnectionsAsTheirBytesSay) {
  struct Case {
    const char* what;
    std::string script;
    std::uint64_t code;
    const char* error;
  };
  const std::string half(5u << 20, 'a');
  const std::string three(3u << 20, 'b');
  std::string lying_length = "\x82\x7f";
  lying_length += std::string("\x80\x00\x00\x00\x00\x00\x00\x01", 8);
  const Case cases[] = {
      // Two fragments that each fit but together pass 8 MiB.
      {"fragments over the limit", std::string(kSwitch) + "\r\n" + ws_frame(0x01, half) + ws_frame(0x80, half), 1009,
       "CONN_REALTIME_MESSAGE_TOO_LARGE"},
      {"a 64-bit length with its top bit set", std::string(kSwitch) + "\r\n" + lying_length, 1009,
       "CONN_REALTIME_MESSAGE_TOO_LARGE"},
      {"a ping of 126 bytes", std::string(kSwitch) + "\r\n" + ws_frame(0x89, std::string(126, 'p')), 1006,
       "CONN_REALTIME_STREAM_FAILED"},
      {"a close with one byte", std::string(kSwitch) + "\r\n" + ws_frame(0x88, "\x03"), 1006,
       "CONN_REALTIME_STREAM_FAILED"},
      {"a close with code 1005", std::string(kSwitch) + "\r\n" + ws_frame(0x88, "\x03\xed"), 1006,
       "CONN_REALTIME_STREAM_FAILED"},
      {"a close whose reason is not UTF-8", std::string(kSwitch) + "\r\n" + ws_frame(0x88, "\x0f\xa0\xff"), 1006,
       "CONN_REALTIME_STREAM_FAILED"},
      {"a close whose reason holds control characters", std::string(kSwitch) + "\r\n" + ws_frame(0x88, "\x0f\xa0" "a\r\nb\x01"),
       4000, ""},
      {"a continuation without a start", std::string(kSwitch) + "\r\n" + ws_frame(0x80, "x"), 1006,
       "CONN_REALTIME_STREAM_FAILED"},
      {"an unknown opcode", std::string(kSwitch) + "\r\n" + ws_frame(0x83, "x"), 1006, "CONN_REALTIME_STREAM_FAILED"},
      {"reserved bits", std::string(kSwitch) + "\r\n" + ws_frame(0xc1, "x"), 1006, "CONN_REALTIME_STREAM_FAILED"},
      {"a masked frame", std::string(kSwitch) + "\r\n" + std::string("\x81\x81\x01\x02\x03\x04\x79", 7), 1006,
       "CONN_REALTIME_STREAM_FAILED"},
      {"a fragmented ping", std::string(kSwitch) + "\r\n" + ws_frame(0x09, "p"), 1006, "CONN_REALTIME_STREAM_FAILED"},
  };
  for (const Case& c : cases) {
    CraftedPeer peer(c.script);
    Fixture f;
    f.set_connections(peer.base_url());
    const std::string s = f.session();
    const std::string h = f.open(s, "/x");
    ASSERT_FALSE(h.empty()) << c.what;
    json::Value item;
    for (std::uint64_t after = 0;;) {
      item = f.wait_item(s, h, after);
      ASSERT_FALSE(item.is_null()) << c.what;
      if (!item.contains("kind")) break;
      after = item["sequence"].as_uint();
      ASSERT_TRUE(f.ack(s, h, after));
    }
    EXPECT_EQ(item["code"].as_uint(), c.code) << c.what;
    EXPECT_EQ(item.contains("error") ? std::string(item["error"]["id"].as_string()) : std::string(), c.error) << c.what;
    if (c.code == 4000) {
      EXPECT_EQ(item["reason"].as_string(), "a\r\nb\x01") << c.what;
    }
  }
}

TEST(RealtimeHost, CraftedHandshakeAnswersAreToldApart) {
  struct Case {
    const char* what;
    std::string script;
    const char* error;  // "" when the open succeeds
    std::optional<std::string> protocol;
  };
  std::string many_headers = "HTTP/1.1 101 Switching Protocols\r\n";
  for (int i = 0; i < 2000; ++i) many_headers += "x-filler-" + std::to_string(i) + ": " + std::string(64, 'f') + "\r\n";
  const Case cases[] = {
      {"a protocol with a byte above ASCII", std::string(kSwitch) + "Sec-WebSocket-Protocol: one\xff\r\n\r\n", "",
       std::nullopt},
      {"a protocol that was offered", std::string(kSwitch) + "Sec-WebSocket-Protocol: one\r\n\r\n", "",
       std::string("one")},
      {"a head without end", many_headers, "CONN_REALTIME_OPEN_UNREACHABLE", std::nullopt},
      {"a wrong accept value", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: AAAA\r\n\r\n",
       "CONN_REALTIME_OPEN_UNREACHABLE", std::nullopt},
      {"garbage", "\x16\x03\x01garbage\r\n\r\n", "CONN_REALTIME_OPEN_UNREACHABLE", std::nullopt},
      {"a 503 with a lying length", "HTTP/1.1 503 Busy\r\ncontent-length: 99999999\r\n\r\nx",
       "CONN_REALTIME_OPEN_REJECTED", std::nullopt},
      // Refusals whose body never comes whole: their head is the answer, at once.
      {"a 403 whose body never ends", "HTTP/1.1 403 No\r\n\r\nstill", "CONN_REALTIME_OPEN_REJECTED", std::nullopt},
      {"a 429 with a body past the reader's limit",
       "HTTP/1.1 429 Slow\r\nretry-after: 30\r\ncontent-length: 99999999\r\n\r\n" + std::string(65536, 'x'),
       "CONN_REALTIME_OPEN_RATE_LIMITED", std::nullopt},
      {"a 429 with a retry-after past any clock", "HTTP/1.1 429 Slow\r\nretry-after: 99999999999999999999999\r\ncontent-length: 0\r\n\r\n",
       "CONN_REALTIME_OPEN_RATE_LIMITED", std::nullopt},
  };
  for (const Case& c : cases) {
    CraftedPeer peer(c.script);
    Fixture f;
    f.set_connections(peer.base_url());
    const std::string s = f.session();
    auto r = f.call(f.open_request(s, "/x", "live", {"one", "two"}));
    if (*c.error == 0) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().id.value_or("") << " " << r.error().message;
      if (c.protocol) {
        EXPECT_EQ((*r)["protocol"].as_string(), *c.protocol) << c.what;
      } else {
        EXPECT_TRUE((*r)["protocol"].is_null()) << c.what;
      }
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().id.value_or(""), c.error) << c.what << ": " << r.error().message;
      if (std::string_view(c.error) == "CONN_REALTIME_OPEN_REJECTED") {
        ASSERT_EQ(r.error().details.size(), 1u) << c.what;
        EXPECT_TRUE(r.error().details[0].starts_with("HTTP ")) << c.what;
      }
      if (std::string_view(c.error) == "CONN_REALTIME_OPEN_RATE_LIMITED") {
        EXPECT_EQ(r.error().details.size(), 1u) << c.what;
        EXPECT_NE(r.error().message.find("초 뒤"), std::string::npos) << r.error().message;
        if (!r.error().details.empty()) {
          EXPECT_NE(r.error().details[0], "retry_after_secs=0") << c.what;
        }
      }
    }
  }
}

// Over TLS a refusal is read the same way, and an open after it (another connection, past the
// cooldown) goes through on a fresh socket.
TEST(RealtimeHost, RefusalsOverTlsAreToldByTheirStatus) {
  Fixture f(/*tls=*/true);
  if (f.server.port() == 0) GTEST_SKIP() << "openssl could not make the test certificates";
  const std::string s = f.session();
  auto r = f.call(f.open_request(s, "/status/403"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "CONN_REALTIME_OPEN_REJECTED");
  EXPECT_EQ(r.error().details, std::vector<std::string>{"HTTP 403"});
  std::this_thread::sleep_for(1100ms);
  auto limited = f.call(f.open_request(s, "/status/429"));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().id, "CONN_REALTIME_OPEN_RATE_LIMITED");
  std::this_thread::sleep_for(1100ms);
  const std::string h = f.open(s, "/echo", "other");
  ASSERT_FALSE(h.empty());
  ASSERT_TRUE(f.send_text(s, h, "hi"));
  json::Value item = f.wait_item(s, h, 0);
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["text"].as_string(), "hi");
}

TEST(RealtimeHost, AHandshakeAnswerTrickledPastTheLimitTimesOut) {
  CraftedPeer peer(std::string(kSwitch) + "\r\n", 400ms);
  Fixture f;
  f.set_connections(peer.base_url());
  const std::string s = f.session();
  EXPECT_EQ(f.error_id(f.open_request(s, "/x")), "CONN_REALTIME_OPEN_TIMEOUT");
}

}  // namespace
}  // namespace qv::realtime
