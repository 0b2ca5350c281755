// Source streams: the event-stream reader, reconnection waits, and a watched source reloaded when a
// loopback server's event stream sends a matching event.

#include <gtest/gtest.h>

#include <thread>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/source_streams.h"
#include "core/data_runtime/sse_reader.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/http/channel.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/http/sse.h"
#include "platform/json/reader.h"

namespace qv::runtime {
namespace {

using testing::TestHost;

TEST(SseReaderTest, SplitsLinesAndEventsAsTheFormatSays) {
  SseReader reader;
  std::vector<std::pair<std::string, std::string>> events;
  auto on = [&](const std::string& name, const std::string& data) { events.emplace_back(name, data); };
  EXPECT_TRUE(reader.feed(": comment\nretry: 5\ndata: a\r\nda", on));
  EXPECT_TRUE(reader.feed("ta:b\n\nevent: changed\nid: 7\ndata\ndata:\n\n", on));
  EXPECT_TRUE(reader.feed("event:\ndata: x\n\nevent: lone\n\ndata: cr\rstill\n\n", on));
  EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{
                        {"message", "a\nb"}, {"changed", ""}, {"", "x"}, {"message", "cr\rstill"}}));

  SseReader big;
  EXPECT_FALSE(big.feed(std::string(kStreamBufferLimit + 1, 'x'), on)) << "an endless line passes the limit";
  SseReader data;
  std::string line = "data: " + std::string(kStreamBufferLimit / 2, 'y') + "\n";
  EXPECT_TRUE(data.feed(line, on));
  EXPECT_TRUE(data.feed(line, on));
  EXPECT_FALSE(data.feed("data: z\n", on)) << "the event's data passes the limit";
}

TEST(SourceStreamsTest, ReconnectWaitsAndJsonEquality) {
  std::uint32_t d = 2;
  std::vector<std::uint32_t> waits;
  for (int i = 0; i < 5; ++i) waits.push_back(d = next_reconnect_delay(d, false));
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{4, 8, 16, 30, 30}));
  EXPECT_EQ(next_reconnect_delay(30, true), 2u);
  auto v = [](std::string_view t) { return *json::parse(t); };
  EXPECT_TRUE(json_equal_unordered(v(R"({"a":1,"b":[1,{"c":2}]})"), v(R"({"b":[1,{"c":2}],"a":1})")));
  EXPECT_FALSE(json_equal_unordered(v("1"), v("1.0")));
  EXPECT_FALSE(json_equal_unordered(v("[1,2]"), v("[2,1]")));
}

// An event stream a test feeds by hand.
class RawEvents final : public http::ChunkStream {
 public:
  explicit RawEvents(http::Receiver<std::string> r) : r_(std::move(r)) {}
  http::Task<std::optional<std::string>> next() override {
    auto got = co_await r_.next(std::chrono::milliseconds(200));
    if (got.status == http::RecvStatus::timed_out) co_return std::string(http::kSsePing);
    if (got.status != http::RecvStatus::value) co_return std::nullopt;
    co_return *got.value;
  }

 private:
  http::Receiver<std::string> r_;
};

class StreamHost : public TestHost {
 public:
  using TestHost::TestHost;
  std::optional<ConnectionInfo> find_connection(std::string_view name) override {
    if (name != "feedconn") return std::nullopt;
    return ConnectionInfo{"feedconn", ConnectionInfo::Kind::Oauth, base, {}};
  }
  Result<std::optional<std::string>, CoreError> login_access_token(std::string_view) override {
    return std::optional<std::string>("tok");
  }
  std::string base;
};

TEST(SourceStreamsTest, AMatchingEventReloadsTheWatchingSourceAndWindowsShareOneStream) {
  http::Runtime rt(2);
  http::Broadcast<std::string> events(64);
  std::atomic<int> list_hits{0};
  std::atomic<int> stream_opens{0};
  std::string query_seen;
  http::Router router;
  router.route("/events", "GET", [&](http::Request& req) -> http::Task<http::Response> {
    auto auth = req.headers.get("authorization");
    if (!auth || *auth != "Bearer tok") co_return http::Response::json(401, "{}");
    query_seen = req.query;
    ++stream_opens;
    co_return http::sse_response(std::make_shared<RawEvents>(events.subscribe()));
  });
  router.route("/list", "GET", [&](http::Request&) -> http::Task<http::Response> {
    co_return http::Response::json(200, "{\"n\":" + std::to_string(++list_hits) + "}");
  });
  auto server = std::move(*http::Server::start(rt, std::make_shared<const http::Router>(std::move(router))));

  StreamHost host(server->url());
  host.base = server->url();
  host.add_app(R"({"id":"w","name":"w","requires":{"blocks":36},
    "permissions":[{"module":"connection","id":"c","connection":"feedconn","access":"read","label":"c"}],
    "streams":{"changes":{"permission":"c","path":"/events","query":{"topic":"a b"}}},
    "state":{"sel":"x"},
    "sources":{"list":{"kind":"request","permission":"c","path":"/list",
      "watch":{"stream":"changes","on":[{"event":"changed","where":{"id":{"state":"sel"}}}],"coalesce_secs":0}}},
    "ui":{"type":"text","value":{"expr":"$data.list.n"}}})");
  data::JsonMap state;
  state["sel"] = json::Value("x");
  host.open_window("w1", "w", 1, state);
  host.open_window("w2", "w", 1, state);
  DataRuntime runtime(host);
  ASSERT_TRUE(runtime.attach("w1", {}));
  ASSERT_TRUE(runtime.attach("w2", {}));
  runtime.wait_idle();
  runtime.sync_source_streams();
  EXPECT_EQ(runtime.running_streams(), 1u) << "two windows watching one stream share it";
  for (int i = 0; i < 100 && stream_opens == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(stream_opens.load(), 1);
  EXPECT_EQ(query_seen, "topic=a+b");
  // Let the reload that follows the connection pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  runtime.wait_idle();
  int before = list_hits.load();

  events.send("event: changed\ndata: {\"id\":\"y\"}\n\n");  // another id: no reload
  events.send("event: other\ndata: {\"id\":\"x\"}\n\n");    // another event: no reload
  events.send("event: changed\ndata: {\"id\":\"x\"}\n\n");
  events.send("event: changed\ndata: {\"id\":\"x\"}\n\n");  // within the delay: one reload
  auto seen = host.wait_update("w1", [&](const json::Value& view) {
    const json::Value* v = testing::member(view, {"values", "/ui/value", "value"});
    return v != nullptr && v->as_double() > before;
  });
  ASSERT_TRUE(seen);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  runtime.wait_idle();
  EXPECT_EQ(list_hits.load(), before + 1) << "each window's source reloads once; the two share one request";

  runtime.detach("w1");
  EXPECT_EQ(runtime.running_streams(), 1u);
  runtime.detach("w2");
  EXPECT_EQ(runtime.running_streams(), 0u) << "no attached window watches it any more";
  events.close();
  server->stop();
}

}  // namespace
}  // namespace qv::runtime
