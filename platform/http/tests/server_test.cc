#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/json_body.h"
#include "platform/http/layers.h"
#include "platform/http/server.h"
#include "platform/http/sse.h"
#include "platform/http/tests/http_client.h"
#include "platform/testing/eventually.h"
#include "platform/testing/listener.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/resource_limits.h"

namespace qv::http {
namespace {

using namespace std::chrono_literals;
using testing::fetch;
using testing::fetch_until;
using testing::raw_exchange;

Task<Response> text_reply(std::string text) { co_return Response::text(200, std::move(text)); }

// Refuses without "authorization: Bearer ok"; never touches the body.
Task<Response> require_token(Request& req, const Handler& next) {
  auto auth = req.headers.get("authorization");
  if (!auth || *auth != "Bearer ok") co_return Response::json(401, R"({"refused":true})");
  co_return co_await next(req);
}

Task<Response> body_size(Request& req) {
  auto body = co_await req.read_body();
  if (!body) co_return Response::text(400, "read failed: " + body.error().cause);
  co_return Response::text(200, std::to_string(body->size()));
}

Task<Response> echo_json(Request& req) {
  auto text = co_await json_body_text(req);
  if (!text) co_return std::move(text).error();
  co_return Response::json(200, std::string(*text));
}

Task<Response> limit_without_reading(Request& req, const Handler& next) {
  req.body_limit = 64;
  co_return co_await next(req);
}

// A streamed body of fixed pieces (an empty piece is no chunk).
class Pieces final : public ChunkStream {
 public:
  explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  Task<std::optional<std::string>> next() override {
    if (next_ == pieces_.size()) co_return std::nullopt;
    co_return pieces_[next_++];
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
};

Response too_large(std::size_t limit) { return Response::json(413, "{\"limit\":" + std::to_string(limit) + "}"); }

struct Fixture {
  Runtime runtime{2};
  Broadcast<std::string> events{64};
  std::atomic<bool> revoked{false};
  std::atomic<int> slow_entered{0};
  std::unique_ptr<Server> server;

  explicit Fixture(ServerOptions options = {}) {
    Router guarded;
    guarded.route("/x", "GET", [](Request&) { return text_reply("guarded"); });
    guarded.route("/upload", "POST", body_size);
    guarded.path_layer("/upload", body_limit_layer(1024, too_large));
    guarded.layer_all(require_token);

    Router main;
    main.route("/api/health", "GET", [](Request&) -> Task<Response> { co_return Response::json(200, R"({"ok":true})"); });
    main.route("/items/{id}", "GET", [](Request& r) { return text_reply("item " + std::string(*r.param("id"))); });
    main.route("/items/{id}", "PUT", [](Request& r) { return text_reply("put " + std::string(*r.param("id"))); });
    main.route("/items/{id}/sent", "POST", [](Request& r) { return text_reply("sent " + std::string(*r.param("id"))); });
    main.route("/items/{id}/{other}", "POST", [](Request& r) { return text_reply("other"); });
    main.route("/values/{app}/{*key}", "GET", [](Request& r) {
      return text_reply(std::string(*r.param("app")) + "|" + std::string(*r.param("key")));
    });
    main.route("/open", "POST", body_size);
    main.route("/json", "POST", echo_json);
    main.path_layer("/json", limit_without_reading);
    main.route("/slow", "GET", [this](Request&) -> Task<Response> {
      ++slow_entered;
      co_await sleep_for(300ms);
      co_return Response::text(200, "done");
    });
    main.route("/events", "GET", [this](Request&) -> Task<Response> {
      auto stream = std::make_shared<ReceiverEventStream<std::string>>(
          events.subscribe(), 50ms, [](const std::string& v) { return std::optional<std::string>(v); },
          [this] { return !revoked.load(); }, std::deque<std::string>{"ready"});
      co_return sse_response(stream);
    });
    main.route("/pieces", "GET", [](Request&) -> Task<Response> {
      Response r;
      r.headers.set("content-type", "text/plain");
      r.stream = std::make_shared<Pieces>(
          std::vector<std::string>{"a", std::string(16, 'b'), "", std::string(300, 'c')});
      co_return r;
    });
    main.mount("/mcp", [](Request& r) { return text_reply("mounted " + r.method + " " + r.path); });
    main.nest("/guarded", std::move(guarded));

    auto started = Server::start(runtime, std::make_shared<Router>(std::move(main)), options);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    server = std::move(*started);
  }
  ~Fixture() { server->stop(); }
  std::string url(const std::string& path) const { return server->url() + path; }
};

TEST(HttpServer, RoutesByExactPathAndMethod) {
  Fixture f;
  struct Case {
    const char* method;
    const char* path;
    std::vector<std::string> headers;
    long status;
    const char* body;
    const char* allow;  // expected "allow" header, or null for none
  } cases[] = {
      {"GET", "/api/health", {}, 200, R"({"ok":true})", nullptr},
      {"GET", "/api/health/", {}, 404, "", nullptr},
      {"GET", "/api/healthz", {}, 404, "", nullptr},
      {"GET", "/nothing/here", {}, 404, "", nullptr},
      {"POST", "/api/health", {}, 405, "", "GET"},
      {"DELETE", "/items/1", {}, 405, "", "GET,PUT"},
      {"GET", "/items/a%20b", {}, 200, "item a b", nullptr},
      {"PUT", "/items/%2Fx", {}, 200, "put /x", nullptr},
      {"POST", "/items/abc/sent", {}, 200, "sent abc", nullptr},
      {"POST", "/items/abc/else", {}, 200, "other", nullptr},
      {"GET", "/items//sent", {}, 404, "", nullptr},
      {"GET", "/values/my-app/a/b/c", {}, 200, "my-app|a/b/c", nullptr},
      {"GET", "/values/my-app/a%2Fb%20c", {}, 200, "my-app|a/b c", nullptr},
      {"GET", "/values/my-app/", {}, 404, "", nullptr},
      {"GET", "/values/my-app", {}, 404, "", nullptr},
      {"GET", "/items/1?x=%20", {}, 200, "item 1", nullptr},
      // Layers of a nested router guard its paths, including the 405 answer; unknown paths stay 404.
      {"GET", "/guarded/x", {}, 401, R"({"refused":true})", nullptr},
      {"GET", "/guarded/x", {"Authorization: Bearer ok"}, 200, "guarded", nullptr},
      {"DELETE", "/guarded/x", {}, 401, R"({"refused":true})", nullptr},
      {"DELETE", "/guarded/x", {"Authorization: Bearer ok"}, 405, "", nullptr},
      {"GET", "/guarded", {}, 404, "", nullptr},
      {"GET", "/guarded/y", {}, 404, "", nullptr},
      // A mount takes its path and everything below it, with any method.
      {"GET", "/mcp", {}, 200, "mounted GET /mcp", nullptr},
      {"PATCH", "/mcp/a/b", {}, 200, "mounted PATCH /mcp/a/b", nullptr},
      {"GET", "/mcpx", {}, 404, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto r = fetch(c.method, f.url(c.path), c.headers);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    if (c.allow) {
      EXPECT_EQ(r.header("allow").value_or("<none>"), c.allow);
    }
  }
}

TEST(HttpServer, AuthenticationRunsBeforeTheBodyLimitAndTheLimitBeforeTheHandler) {
  Fixture f;
  std::string exact(1024, 'a'), over(1025, 'a'), huge(3 << 20, 'a');
  const std::vector<std::string> ok = {"Authorization: Bearer ok"};
  struct Case {
    std::vector<std::string> headers;
    const std::string* body;
    long status;
    std::string reply;
  } cases[] = {
      {ok, &exact, 200, "1024"},
      {ok, &over, 413, R"({"limit":1024})"},
      {ok, &huge, 413, R"({"limit":1024})"},
      {{"Authorization: Bearer ok", "Transfer-Encoding: chunked"}, &over, 413, R"({"limit":1024})"},
      {{"Authorization: Bearer ok", "Transfer-Encoding: chunked"}, &exact, 200, "1024"},
      // Refused before the body is looked at: no 413 even for a body far over the limit.
      {{}, &huge, 401, R"({"refused":true})"},
      {{"Authorization: bearer ok"}, &over, 401, R"({"refused":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body->size()) + " bytes, " + std::to_string(c.headers.size()) + " headers");
    auto r = fetch("POST", f.url("/guarded/upload"), c.headers, *c.body);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  // Without a layer the server's default limit of 2 MiB holds.
  auto at_default = fetch("POST", f.url("/open"), {}, std::string(2 << 20, 'b'));
  EXPECT_EQ(at_default.body, "2097152") << at_default.status << " " << at_default.error;
  auto over_default = fetch("POST", f.url("/open"), {}, std::string((2 << 20) + 1, 'b'));
  EXPECT_EQ(over_default.body, "read failed: length limit exceeded");
}

TEST(HttpServer, JsonBodiesAreRefusedWithFixedPlainTexts) {
  Fixture f;
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string reply;
  } cases[] = {
      {{"Content-Type: application/json"}, R"({"a":1})", 200, R"({"a":1})"},
      {{"Content-Type: application/json; charset=utf-8"}, "[]", 200, "[]"},
      {{"Content-Type: Application/JSON"}, "[]", 200, "[]"},
      {{"Content-Type: application/vnd.quorvellanta+json"}, "{}", 200, "{}"},
      {{"Content-Type: text/plain"}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{"Content-Type: application/jsonx"}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{"Content-Type: application/+json"}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{"Content-Type:"}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{"Content-Type: application/json"}, std::string(65, ' '), 413,
       "Failed to buffer the request body: length limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers[0]);
    auto r = fetch("POST", f.url("/json"), c.headers, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    EXPECT_EQ(r.header("content-type").value_or(""), c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
  }
  EXPECT_EQ(json_syntax_refusal("x").body, "Failed to parse the request body as JSON: x");
  EXPECT_EQ(json_syntax_refusal("x").status, 400);
  EXPECT_EQ(json_data_refusal("y").body, "Failed to deserialize the JSON body into the target type: y");
  EXPECT_EQ(json_data_refusal("y").status, 422);
  EXPECT_TRUE(only_json_whitespace(" \t\r\n"));
  EXPECT_FALSE(only_json_whitespace(" \f"));
}

TEST(HttpServer, EventStreamsCarryEventsAndPingsAndEndAtATickThatSaysSo) {
  Fixture f;
  auto reader = std::async(std::launch::async, [&] {
    return fetch_until(f.url("/events"), {}, [](const std::string& body) {
      return body.find("data: {\"n\":1}\n\n") != std::string::npos && body.find(": ping\n\n") != std::string::npos;
    });
  });
  while (f.events.subscriber_count() == 0) std::this_thread::sleep_for(5ms);
  f.events.send(R"({"n":1})");
  auto r = reader.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type").value_or(""), "text/event-stream");
  EXPECT_EQ(r.header("cache-control").value_or(""), "no-cache");
  EXPECT_EQ(r.body.rfind("data: ready\n\n", 0), 0u) << r.body;

  // Revoked: the next tick ends the stream and the client sees a normal end.
  auto ended = std::async(std::launch::async, [&] { return fetch("GET", f.url("/events")); });
  while (f.events.subscriber_count() == 0) std::this_thread::sleep_for(5ms);
  f.revoked = true;
  auto e = ended.get();
  EXPECT_EQ(e.error, "");
  EXPECT_EQ(e.body, "data: ready\n\n");
}

TEST(HttpServer, SlowClientsAreCutOffAndBadHeadsRefused) {
  ServerOptions options;
  options.head_timeout = 200ms;
  options.body_timeout = 200ms;
  Fixture f(options);
  // A head that never ends, and a body that never comes, are both cut off.
  EXPECT_EQ(raw_exchange(f.server->port(), "GET /api/health HTTP/1.1\r\nHost: x\r\n"), "");
  std::string partial_body = raw_exchange(f.server->port(),
                                          "POST /open HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");
  EXPECT_EQ(partial_body.find("<no close>"), std::string::npos);
  EXPECT_EQ(raw_exchange(f.server->port(), "GARBAGE\r\n\r\n").rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
  std::string big_head = "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n";
  EXPECT_EQ(raw_exchange(f.server->port(), big_head).rfind("HTTP/1.1 431", 0), 0u);
  // Two requests on one connection both get their answer.
  std::string two = raw_exchange(f.server->port(),
                                 "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "GET /items/7 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(two.find("{\"ok\":true}"), std::string::npos) << two;
  EXPECT_NE(two.find("item 7"), std::string::npos) << two;
}

// The bytes of whole replies and of a streamed one, as a client reads them off the connection: the status
// line of the request's version, the fields in the order they were set, the body or its chunks.
TEST(HttpServer, RepliesAreWrittenByteForByte) {
  Fixture f;
  f.revoked = true;  // an event stream ends at its first tick, after its first event
  struct Case {
    std::string request, reply;
  };
  const Case cases[] = {
      {"GET /items/7 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\nConnection: close\r\n"
       "Content-Length: 6\r\n\r\nitem 7"},
      {"GET /api/health HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\ncontent-type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"},
      {"GET /nothing HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"GET /guarded/x HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 401 Unauthorized\r\ncontent-type: application/json\r\nConnection: close\r\n"
       "Content-Length: 16\r\n\r\n{\"refused\":true}"},
      {"GET /events HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncache-control: no-cache\r\nConnection: close\r\n"
       "Transfer-Encoding: chunked\r\n\r\nd\r\ndata: ready\n\n\r\n0\r\n\r\n"},
      {"GET /pieces HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
       "1\r\na\r\n10\r\n" + std::string(16, 'b') + "\r\n12c\r\n" + std::string(300, 'c') + "\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(raw_exchange(f.server->port(), c.request), c.reply) << c.request;
}

TEST(HttpServer, StopFinishesAcceptedRequestsAndEndsStreams) {
  Fixture f;
  auto slow = std::async(std::launch::async, [&] { return fetch("GET", f.url("/slow")); });
  std::atomic<bool> ready{false};
  auto stream = std::async(std::launch::async, [&] {
    return fetch_until(f.url("/events"), {}, [&](const std::string& body) {
      if (body == "data: ready\n\n") ready = true;
      return false;
    });
  });
  while (f.slow_entered == 0 || !ready) std::this_thread::sleep_for(5ms);
  std::string url = f.url("/api/health");
  f.server->stop();
  auto s = slow.get();
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.body, "done");
  auto e = stream.get();
  EXPECT_EQ(e.error, "");
  // The stream's ticks go on until the stop reaches it: pings may follow the event, nothing else.
  std::string events = e.body;
  for (auto at = events.find(": ping\n\n"); at != std::string::npos; at = events.find(": ping\n\n"))
    events.erase(at, 8);
  EXPECT_EQ(events, "data: ready\n\n") << e.body;
  EXPECT_NE(fetch("GET", url).error, "");
}

// The stream holds its own channel (as the device streams hold their feed) and its tick is an hour away, so
// nothing but the stop can end its wait for the next value. The client sees the stream's normal end, and once
// the runtime is gone nothing of the stream is left.
TEST(HttpServer, StopEndsAStreamWaitingForItsNextValueAndFreesIt) {
  std::weak_ptr<Broadcast<std::string>> feed_left;
  std::weak_ptr<ChunkStream> stream_left;
  std::mutex m;
  testing::Reply seen;
  {
    Runtime runtime(2);
    auto feed = std::make_shared<Broadcast<std::string>>(8);
    feed_left = feed;
    Router router;
    router.route("/events", "GET", [&, feed](Request&) -> Task<Response> {
      auto stream = std::make_shared<ReceiverEventStream<std::string>>(
          feed->subscribe(), 1h, [feed](const std::string& v) { return std::optional<std::string>(v); }, nullptr,
          std::deque<std::string>{"ready"});
      std::lock_guard lock(m);
      stream_left = stream;
      co_return sse_response(stream);
    });
    feed.reset();
    auto started = Server::start(runtime, std::make_shared<Router>(std::move(router)));
    ASSERT_TRUE(started) << started.error();
    std::atomic<bool> ready{false};
    auto reader = std::async(std::launch::async, [&] {
      return fetch_until((*started)->url() + "/events", {}, [&](const std::string& body) {
        if (body == "data: ready\n\n") ready = true;
        return false;
      });
    });
    while (!ready) std::this_thread::sleep_for(5ms);
    (*started)->stop();
    seen = reader.get();
  }
  EXPECT_EQ(seen.error, "");
  EXPECT_EQ(seen.body, "data: ready\n\n");
  EXPECT_TRUE(stream_left.expired());
  EXPECT_TRUE(feed_left.expired());
}


// A peer that leaves an event stream while the stream waits for its next value lets the stream go at once,
// not at the next value or ping that fails to reach it.
TEST(HttpServer, APeerThatLeavesAStreamWaitingForItsNextValueEndsIt) {
  Runtime runtime(2);
  auto feed = std::make_shared<Broadcast<std::string>>(8);
  std::mutex m;
  std::weak_ptr<ChunkStream> stream_left;
  Router router;
  router.route("/events", "GET", [&, feed](Request&) -> Task<Response> {
    auto stream = std::make_shared<ReceiverEventStream<std::string>>(
        feed->subscribe(), 1h, [](const std::string& v) { return std::optional<std::string>(v); }, nullptr,
        std::deque<std::string>{"ready"});
    std::lock_guard lock(m);
    stream_left = stream;
    co_return sse_response(stream);
  });
  auto started = Server::start(runtime, std::make_shared<Router>(std::move(router)));
  ASSERT_TRUE(started) << started.error();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto seen = fetch_until((*started)->url() + "/events", {},
                            [](const std::string& body) { return body == "data: ready\n\n"; });
    EXPECT_EQ(seen.body, "data: ready\n\n");
    EXPECT_TRUE(test_support::eventually([&] {
      std::lock_guard lock(m);
      return stream_left.expired();
    })) << "the stream outlives the peer that left it";
  }
  (*started)->stop();
}

// A server out of descriptors cannot take the connection that arrives meanwhile: it keeps listening,
// and once descriptors are free again that connection is answered and so are new ones.
TEST(HttpServer, AConnectionThatArrivesWithNoDescriptorFreeIsAnsweredOnceOneIs) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  Fixture f;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(f.server->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  {
    test_support::DescriptorsUsedUp taken;
    ASSERT_TRUE(taken.full());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    const std::string request = "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // Long enough for the listener to be told of the connection and fail to take it, more than once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(f.server->serving_ended(), std::nullopt);
  }
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"ok":true})"), std::string::npos) << reply;
  EXPECT_EQ(fetch("GET", f.url("/api/health")).status, 200);
}

// A streamed body of endless pieces whose peer reads nothing (a client that asked for a long media stream
// and went quiet): the stop cuts it off at once rather than waiting out the write's time-out (an hour here),
// and the stream is let go.
TEST(HttpServer, StopCutsOffAStreamedBodyThePeerDoesNotRead) {
  class Endless final : public ChunkStream {
   public:
    explicit Endless(std::atomic<int>& served) : served_(served) {}
    Task<std::optional<std::string>> next() override {
      ++served_;
      co_return std::string(64 * 1024, 'm');
    }

   private:
    std::atomic<int>& served_;
  };
  std::atomic<int> served{0};
  std::weak_ptr<ChunkStream> stream_left;
  std::mutex m;
  Runtime runtime(2);
  Router router;
  router.route("/media", "GET", [&](Request&) -> Task<Response> {
    Response r;
    r.headers.set("content-type", "video/mp4");
    auto stream = std::make_shared<Endless>(served);
    {
      std::lock_guard lock(m);
      stream_left = stream;
    }
    r.stream = stream;
    co_return r;
  });
  ServerOptions options;
  options.write_timeout = 1h;
  auto started = Server::start(runtime, std::make_shared<Router>(std::move(router)), options);
  ASSERT_TRUE(started) << started.error();
  // The client asks, then reads nothing at all.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  const int small = 4096;
  ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons((*started)->port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string ask = "GET /media HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::write(client, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  ASSERT_TRUE(test_support::eventually([&] { return served > 0; }));
  auto stopped = std::async(std::launch::async, [&] { (*started)->stop(); });
  const bool ended = stopped.wait_for(60s) == std::future_status::ready;
  ::close(client);  // lets a stop that still waits return, so that the test ends either way
  stopped.get();
  EXPECT_TRUE(ended) << "the stop waited for a peer that does not read";
  started->reset();
  EXPECT_TRUE(stream_left.expired());
}

// A peer that stalls in the middle of its request (its head, or its body that a handler reads) holds no
// stop: the stop closes the connection, or fails the body's reading so that the handler answers, instead
// of waiting out the read's time-out (an hour here).
TEST(HttpServer, StopEndsARequestStalledInItsHeadOrItsBody) {
  struct Case {
    const char* name;
    std::string sent;
  } cases[] = {
      {"in its head", "POST /take HTTP/1.1\r\nHost: x\r\nContent-Le"},
      {"in its body", "POST /take HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nfirst bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime runtime(2);
    Router router;
    std::atomic<int> reading{0};
    router.route("/take", "POST", [&](Request& r) -> Task<Response> {
      ++reading;
      auto body = co_await r.read_body();
      co_return Response::text(body ? 200 : 400, body ? "read" : "not read");
    });
    ServerOptions options;
    options.head_timeout = 1h;
    options.body_timeout = 1h;
    auto started = Server::start(runtime, std::make_shared<Router>(std::move(router)), options);
    ASSERT_TRUE(started) << started.error();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((*started)->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::write(client, c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    const bool in_body = c.sent.find("\r\n\r\n") != std::string::npos;
    if (in_body) ASSERT_TRUE(test_support::eventually([&] { return reading > 0; }));
    else std::this_thread::sleep_for(100ms);  // the head's first bytes are in
    auto stopped = std::async(std::launch::async, [&] { (*started)->stop(); });
    const bool ended = stopped.wait_for(60s) == std::future_status::ready;
    ::close(client);  // lets a stop that still waits return, so that the test ends either way
    stopped.get();
    EXPECT_TRUE(ended) << "the stop waited for a peer that stalls";
  }
}

// A listener that fails ends the serving by itself: the server says so with the failure's text, and a
// stop afterwards still returns. A stop is not such an end.
TEST(HttpServer, AListenerThatFailsEndsTheServingAndSaysWhy) {
  Fixture broken;
  EXPECT_EQ(fetch("GET", broken.url("/api/health")).status, 200);
  EXPECT_EQ(broken.server->serving_ended(), std::nullopt);
  ASSERT_TRUE(test_support::shut_down_listener(broken.server->port()));
  ASSERT_TRUE(test_support::eventually([&] { return broken.server->serving_ended().has_value(); }));
  EXPECT_EQ(broken.server->serving_ended(), std::optional<std::string>("Invalid argument"));
  EXPECT_NE(fetch("GET", broken.url("/api/health")).error, "");
  broken.server->stop();
  EXPECT_EQ(broken.server->serving_ended(), std::optional<std::string>("Invalid argument"));

  Fixture stopped;
  stopped.server->stop();
  EXPECT_EQ(stopped.server->serving_ended(), std::nullopt);
}

TEST(HttpServer, StartFailsWithATextNamingTheAddress) {
  Runtime rt(1);
  ServerOptions options;
  options.address = "not-an-address";
  auto r = Server::start(rt, std::make_shared<Router>(), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("cannot listen on not-an-address:0: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace qv::http
