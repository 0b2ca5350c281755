// Source streams: the event-stream reader, reconnection waits, and a watched source reloaded when a
// loopback server's event stream sends a matching event.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/source_streams.h"
#include "core/data_runtime/sse_reader.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/http/channel.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/http/sse.h"
#include "platform/json/reader.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "core/data_runtime/window_model.h"
#include "data/expression_input.h"

namespace qv::runtime {
namespace {

using testing::TestHost;

// The three feeds also cut input mid-line: "da" ends the first and "ta:b" opens the second, so the
// reader must hold the partial line until its end arrives. "data: a" and "data:b" then join as
// "a\nb", with the one space after the colon optional and the name falling back to "message". An
// event with no data line, "lone", is dropped and its name does not carry over to the next event.
// An "event:" line with no value gives the name "", not "message". A lone carriage return does not
// end a line and stays in the data.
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
  // One byte over the limit with no line end in it: the held partial line counts against the
  // limit, so a peer that never ends a line cannot grow the buffer without bound.
  EXPECT_FALSE(big.feed(std::string(kStreamBufferLimit + 1, 'x'), on)) << "an endless line passes the limit";
  SseReader data;
  // The lines here do end, so what grows is the data of one unfinished event. Two halves of the
  // limit are accepted, and the next data line, with a single byte of value, is refused.
  std::string line = "data: " + std::string(kStreamBufferLimit / 2, 'y') + "\n";
  EXPECT_TRUE(data.feed(line, on));
  EXPECT_TRUE(data.feed(line, on));
  EXPECT_FALSE(data.feed("data: z\n", on)) << "the event's data passes the limit";
}

TEST(SourceStreamsTest, ReconnectWaitsAndJsonEquality) {
  std::uint32_t d = 2;
  std::vector<std::uint32_t> waits;
  // The wait just returned is the input of the next call, as in the stream's own loop: 2 gives 4,
  // then 8, 16, and 32 capped to 30, where it stays.
  for (int i = 0; i < 5; ++i) waits.push_back(d = next_reconnect_delay(d, false));
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{4, 8, 16, 30, 30}));
  // An attempt that connected drops the wait to 2 whatever it had grown to.
  EXPECT_EQ(next_reconnect_delay(30, true), 2u);
  // The plain auto return type copies the parsed value out, so nothing refers to the temporary
  // parse result. The dereference is unchecked, so pass valid JSON only.
  auto v = [](std::string_view t) { return *json::parse(t); };
  EXPECT_TRUE(json_equal_unordered(v(R"({"a":1,"b":[1,{"c":2}]})"), v(R"({"b":[1,{"c":2}],"a":1})")));
  // Key order in objects is ignored, but 1 and 1.0 count as different and array order matters.
  // Watch rules inherit both: a where value of 1 does not match a payload holding 1.0.
  EXPECT_FALSE(json_equal_unordered(v("1"), v("1.0")));
  EXPECT_FALSE(json_equal_unordered(v("[1,2]"), v("[2,1]")));
}

// An event stream a test feeds by hand.
class RawEvents final : public http::ChunkStream {
 public:
  explicit RawEvents(http::Receiver<std::string> r) : r_(std::move(r)) {}
  http::Task<std::optional<std::string>> next() override {
    // The wait is cut every 200 ms so that a quiet channel still produces output: a timeout yields
    // a ping, where SilentEvents below would keep waiting.
    auto got = co_await r_.next(std::chrono::milliseconds(200));
    if (got.status == http::RecvStatus::timed_out) co_return std::string(http::kSsePing);
    // A status that is neither a value nor a timeout, such as a closed channel, ends the stream.
    if (got.status != http::RecvStatus::value) co_return std::nullopt;
    co_return *got.value;
  }

 private:
  http::Receiver<std::string> r_;
};

// A stream that sends nothing until the test closes its channel.
class SilentEvents final : public http::ChunkStream {
 public:
  explicit SilentEvents(http::Receiver<std::string> r) : r_(std::move(r)) {}
  http::Task<std::optional<std::string>> next() override {
    for (;;) {
      auto got = co_await r_.next(std::chrono::milliseconds(200));
      // A timeout is swallowed instead of sent as a ping, so the client gets the response head and
      // then no bytes at all. The idle timeout test depends on that: a ping every 200 ms would
      // keep breaking the silence it needs.
      if (got.status == http::RecvStatus::timed_out) continue;
      if (got.status != http::RecvStatus::value) co_return std::nullopt;
      co_return *got.value;
    }
  }

 private:
  http::Receiver<std::string> r_;
};

// The connection "feedconn" and its login, as a test sets them.
class StreamHost : public TestHost {
 public:
  using TestHost::TestHost;
  std::optional<ConnectionInfo> find_connection(std::string_view name) override {
    std::lock_guard lock(mu);
    if (name != "feedconn" || !known) return std::nullopt;
    return ConnectionInfo{"feedconn", kind, base, paths};
  }
  Result<std::optional<std::string>, CoreError> login_access_token(std::string_view) override {
    std::lock_guard lock(mu);
    return token;
  }
  // The rejected token is recorded before the canned answer is returned. The default answer is a
  // success without a new token, so a test that wants a retry with another token must set refresh
  // itself.
  Result<std::optional<std::string>, CoreError> refresh_login(std::string_view, std::string_view rejected) override {
    std::lock_guard lock(mu);
    refreshed.emplace_back(rejected);
    return refresh;
  }
  void logins_invalidate(std::string_view, std::string_view rejected) override {
    std::lock_guard lock(mu);
    invalidated.emplace_back(rejected);
  }
  // Guards the fields below against the runtime's threads, which call the overrides. Tests fill
  // the fields without it before they create the runtime; a change made while a runtime is live,
  // such as a later login, must hold it.
  std::mutex mu;
  std::string base;
  bool known = true;
  ConnectionInfo::Kind kind = ConnectionInfo::Kind::Oauth;
  std::vector<std::string> paths;
  Result<std::optional<std::string>, CoreError> token = std::optional<std::string>("tok");
  Result<std::optional<std::string>, CoreError> refresh = std::optional<std::string>(std::nullopt);
  std::vector<std::string> refreshed, invalidated;
};

TEST(SourceStreamsTest, AMatchingEventReloadsTheWatchingSourceAndWindowsShareOneStream) {
  // The locals that the route handlers capture by reference are declared before the server, so
  // they are destroyed after it, even when a failed assertion leaves the test early.
  http::Runtime rt(2);
  http::Broadcast<std::string> events(64);
  std::atomic<int> list_hits{0};
  std::atomic<int> stream_opens{0};
  std::string query_seen;
  http::Router router;
  router.route("/events", "GET", [&](http::Request& req) -> http::Task<http::Response> {
    auto auth = req.headers.get("authorization");
    if (!auth || *auth != "Bearer tok") co_return http::Response::json(401, "{}");
    // Written on a server thread and read by the test without a lock. This works because the
    // atomic increment of stream_opens comes later in the handler and the test reads query_seen
    // only after it has seen that count rise.
    query_seen = req.query;
    auto subscribed = std::make_shared<RawEvents>(events.subscribe());
    ++stream_opens;  // after the subscription: an event sent from now on reaches the stream
    co_return http::sse_response(std::move(subscribed));
  });
  router.route("/list", "GET", [&](http::Request&) -> http::Task<http::Response> {
    // The body carries the hit number, so a value shown in a window tells which load it came from.
    co_return http::Response::json(200, "{\"n\":" + std::to_string(++list_hits) + "}");
  });
  auto server = std::move(*http::Server::start(rt, std::make_shared<const http::Router>(std::move(router))));

  StreamHost host(server->url());
  host.base = server->url();
  // The where entry compares the event's id with the window state sel, which is "x". A
  // coalesce_secs of 0 still means a delay of one second between a matching event and its reload.
  host.add_app(R"({"id":"w","name":"w","requires":{"blocks":36},
    "permissions":[{"module":"connection","id":"c","connection":"feedconn","access":"read","label":"c"}],
    "streams":{"changes":{"permission":"c","path":"/events","query":{"topic":"a b"}}},
    "state":{"sel":"x"},
    "sources":{"list":{"kind":"request","permission":"c","path":"/list",
      "watch":{"stream":"changes","on":[{"event":"changed","where":{"id":{"state":"sel"}}}],"coalesce_secs":0}}},
    "ui":{"type":"text","value":{"expr":"$data.list.n"}}})");
  // Both windows get the same state, so their sources make the same request and can share one load
  // as well as one stream.
  data::JsonMap state;
  state["sel"] = json::Value("x");
  host.open_window("w1", "w", 1, state);
  host.open_window("w2", "w", 1, state);
  // The due-sources pass is the test's: a reload happens where the test runs the pass, and the events
  // the runtime has taken in are counted.
  DataRuntimeOptions options;
  options.ticker = false;
  std::atomic<int> dispatched{0};
  // Counts events taken in whether or not a rule matches them. It is atomic because the runtime's
  // threads may call it while the test is reading it.
  options.stream_event_dispatched = [&](const std::string&) { ++dispatched; };
  DataRuntime runtime(host, options);
  // Runs the due-sources pass until a reload has reached the server.
  auto reloaded_after = [&](int hits) {
    // One pass is not enough, because a request falls due a second after its event. The pass is
    // repeated until the server has counted more than the given number of loads.
    return test_support::eventually([&] {
      runtime.refresh_due_sources(std::nullopt);
      runtime.wait_idle();
      return list_hits.load() > hits;
    });
  };
  ASSERT_TRUE(runtime.attach("w1", {}));
  ASSERT_TRUE(runtime.attach("w2", {}));
  runtime.wait_idle();
  runtime.sync_source_streams();
  EXPECT_EQ(runtime.running_streams(), 1u) << "two windows watching one stream share it";
  // Waiting for "more than 0" and then checking for exactly 1 makes a second connection a failure
  // rather than something the wait would accept.
  ASSERT_TRUE(test_support::eventually([&] { return stream_opens > 0; }));
  ASSERT_EQ(stream_opens.load(), 1);
  EXPECT_EQ(query_seen, "topic=a+b");
  // A first matching event, taken in after the connection: the reload it asks for (one with the
  // connection's own, when that one was asked) passes before the count starts.
  const int loaded = list_hits.load();
  events.send("event: changed\ndata: {\"id\":\"x\"}\n\n");
  ASSERT_TRUE(test_support::eventually([&] { return dispatched == 1; }));
  ASSERT_TRUE(reloaded_after(loaded));
  const int before = list_hits.load();

  events.send("event: changed\ndata: {\"id\":\"y\"}\n\n");  // another id: no reload
  events.send("event: other\ndata: {\"id\":\"x\"}\n\n");    // another event: no reload
  events.send("event: changed\ndata: {\"id\":\"x\"}\n\n");
  events.send("event: changed\ndata: {\"id\":\"x\"}\n\n");  // within the delay: one reload
  // One earlier event and the four above make five. Waiting for all of them before running a pass
  // ensures that both matching events fall into the same delay; a late one would ask for a second
  // reload and break the count below.
  ASSERT_TRUE(test_support::eventually([&] { return dispatched == 5; }));
  ASSERT_TRUE(reloaded_after(before));
  auto seen = host.wait_update("w1", [&](const json::Value& view) {
    const json::Value* v = testing::member(view, {"values", "/ui/value", "value"});
    // The view may still show an older load, so the update is accepted only when its number is
    // above the count taken before the four events.
    return v != nullptr && v->as_double() > before;
  });
  ASSERT_TRUE(seen);
  // One more pass, so that a leftover request, from the second matching event or from the other
  // window, would show up as an extra load.
  runtime.refresh_due_sources(std::nullopt);
  runtime.wait_idle();
  EXPECT_EQ(list_hits.load(), before + 1) << "each window's source reloads once; the two share one request";

  // The stream has to survive the first detach, since w2 still watches it, and end with the
  // second.
  runtime.detach("w1");
  EXPECT_EQ(runtime.running_streams(), 1u);
  runtime.detach("w2");
  EXPECT_EQ(runtime.running_streams(), 0u) << "no attached window watches it any more";
  // Closing the channel ends a RawEvents body still waiting on it, before the server is asked to
  // stop.
  events.close();
  server->stop();
}

// Feeds the same text whole, byte by byte and in threes, and compares the results with each other
// rather than with a fixed list. What the events should be is settled by the first test; this one
// covers state kept between feeds, such as a "\r" and its "\n" arriving separately.
TEST(SseReaderTest, ChunkBordersDoNotChangeTheEvents) {
  const std::vector<std::string> texts = {
      "event: a\r\ndata: 1\r\n\r\n",
      "data: x\ndata:  y\n\n: note\nid: 9\nevent: b\ndata: {\"k\":[1,2]}\n\n",
      "data: cr\rkept\n\nevent:\n\nevent: gone\n\ndata: last\n\n",
      "data: unfinished",
  };
  for (const auto& text : texts) {
    std::vector<std::pair<std::string, std::string>> whole, bytes, threes;
    SseReader a, b, c;
    ASSERT_TRUE(a.feed(text, [&](const std::string& n, const std::string& d) { whole.emplace_back(n, d); }));
    for (char ch : text) {
      // The view points at the loop variable, which changes on the next round, so the reader must
      // keep its own copy of an unfinished line.
      ASSERT_TRUE(b.feed(std::string_view(&ch, 1), [&](const std::string& n, const std::string& d) { bytes.emplace_back(n, d); }));
    }
    for (std::size_t i = 0; i < text.size(); i += 3) {
      // substr shortens the last piece when fewer than three bytes remain.
      ASSERT_TRUE(c.feed(std::string_view(text).substr(i, 3),
                         [&](const std::string& n, const std::string& d) { threes.emplace_back(n, d); }));
    }
    EXPECT_EQ(bytes, whole) << text;
    EXPECT_EQ(threes, whole) << text;
  }
}

TEST(SourceStreamsTest, AStopEndsAReconnectWaitAtOnce) {
  // A request made before the wait must not be lost: wait_for returns false without sleeping for
  // its 30 seconds.
  StopSignal before;
  before.request();
  EXPECT_FALSE(before.wait_for(30)) << "a stop already requested";
  StopSignal during;
  // Starts as true so that only the thread's own result can make the final check pass.
  bool waited = true;
  std::thread waiter([&] { waited = during.wait_for(30); });
  // This may run before or after the thread has begun to wait. Both orders must give false, so the
  // test needs no synchronising sleep. The join makes waited readable here.
  during.request();
  waiter.join();
  EXPECT_FALSE(waited);
}

// Watch rules against events: names, `where` entries of state, literals and expressions, null entries,
// payloads that are not JSON objects, and entries the core cannot evaluate.
TEST(SourceStreamsTest, WatchRulesMatchEventsByNameAndWhereEntries) {
  // Each source isolates one kind of rule. In "number" the second rule evaluates to "x!" with sel
  // at "x", and in "two" the second rule can match on b alone, whatever becomes of the
  // {"item":"x"} entry in the first.
  auto parsed = def::parse_app_definition(R"({"id":"w","name":"w","requires":{"blocks":36},
    "permissions":[{"module":"connection","id":"c","connection":"feedconn","access":"read","label":"c"}],
    "streams":{"s":{"permission":"c","path":"/events"}},
    "state":{"sel":"x"},
    "sources":{
      "by_state":{"kind":"request","permission":"c","path":"/a","watch":{"stream":"s","on":[{"event":"changed","where":{"id":{"state":"sel"}}}]}},
      "null_entry":{"kind":"request","permission":"c","path":"/b","watch":{"stream":"s","on":[{"event":"changed","where":{"gone":null}}]}},
      "plain":{"kind":"request","permission":"c","path":"/c","watch":{"stream":"s","on":[{"event":"message"}]}},
      "number":{"kind":"request","permission":"c","path":"/d","watch":{"stream":"s","on":[
        {"event":"n","where":{"v":1}},{"event":"n","where":{"v":{"expr":"$state.sel & '!'"}}}]}},
      "two":{"kind":"request","permission":"c","path":"/e","watch":{"stream":"s","on":[
        {"event":"t","where":{"a":{"item":"x"},"b":"z"}},{"event":"t","where":{"b":"z"}}]}},
      "object":{"kind":"request","permission":"c","path":"/f","watch":{"stream":"s","on":[{"event":"o","where":{"m":{"p":1,"q":[1,2]}}}]}}},
    "ui":{"type":"text","value":"x"}})");
  ASSERT_TRUE(parsed) << parsed.error().message;
  WindowDataModel model;
  model.facts = make_definition_facts(std::make_shared<const def::AppDefinition>(std::move(*parsed)));
  // The state must be set before the expression input is built from it just below, as both the
  // state entry and the expression read sel.
  model.window_state["sel"] = json::Value("x");
  data::JsonMap none;
  data::ExpressionInput input = data::build_expr_input(model.window_state, model.values, none, none);
  // The reference return type is spelled out because a plain lambda would return a copy of the
  // input on each call.
  auto input_of = [&]() -> const data::ExpressionInput& { return input; };

  struct Case {
    std::string source, event, data;
    bool matches;
  };
  // A null where entry puts no condition on its key, so {"gone":5} matches, yet the payload must
  // still be an object, so "1" does not. A rule without where takes any payload, even text that is
  // not JSON. The empty event name is not read as "message". In "object" the keys of m may come in
  // another order, but [2,1] is not [1,2].
  const std::vector<Case> cases = {
      {"by_state", "changed", R"({"id":"x"})", true},
      {"by_state", "changed", R"({"id":"y"})", false},
      {"by_state", "changed", R"({"other":"x"})", false},
      {"by_state", "changed", "not json", false},
      {"by_state", "changed", R"(["x"])", false},
      {"by_state", "other", R"({"id":"x"})", false},
      {"null_entry", "changed", R"({"id":1})", true},
      {"null_entry", "changed", R"({"gone":5})", true},
      {"null_entry", "changed", "1", false},
      {"plain", "message", "not json", true},
      {"plain", "", "{}", false},
      {"number", "n", R"({"v":1})", true},
      {"number", "n", R"({"v":1.0})", false},
      {"number", "n", R"({"v":"x!"})", true},
      {"two", "t", R"({"b":"z"})", true},
      {"two", "t", R"({"b":"y"})", false},
      {"object", "o", R"({"m":{"q":[1,2],"p":1}})", true},
      {"object", "o", R"({"m":{"q":[2,1],"p":1}})", false},
  };
  for (const auto& c : cases) {
    auto watch = watch_lookup(model.definition(), c.source);
    ASSERT_TRUE(watch) << c.source;
    auto payload = json::parse(c.data);
    // A payload that does not parse is passed as a null pointer, which is how the matcher learns
    // that the data was not JSON.
    EXPECT_EQ(watch_rule_matches(model, c.source, *watch->watch, c.event, payload ? &*payload : nullptr, input_of),
              c.matches)
        << c.source << " " << c.event << " " << c.data;
  }
}

// Refresh request times: a burst of matching events gives one, the first event plus the watch's delay
// (1 second for 0, 2 when absent); a connection requests every idle watching source at once.
TEST(SourceStreamsTest, EventsAndConnectionsSetRefreshRequestTimes) {
  // The extra text lands inside the watch object after the "on" array, so it must be empty or
  // begin with a comma.
  auto watcher = [](const std::string& path, const std::string& stream, const std::string& extra) {
    return R"({"kind":"request","permission":"c","path":")" + path + R"(","watch":{"stream":")" + stream +
           R"(","on":[{"event":"changed"}])" + extra + "}}";
  };
  std::string text = R"({"id":"w","name":"w","requires":{"blocks":36},
    "permissions":[{"module":"connection","id":"c","connection":"feedconn","access":"read","label":"c"}],
    "streams":{"s":{"permission":"c","path":"/events"},"t":{"permission":"c","path":"/other"}},
    "sources":{"zero":)" + watcher("/a", "s", R"(,"coalesce_secs":0)") +
                     R"(,"five":)" + watcher("/b", "s", R"(,"coalesce_secs":5)") +
                     R"(,"plain":)" + watcher("/c", "s", "") + R"(,"elsewhere":)" + watcher("/d", "t", "") +
                     R"(,"busy":)" + watcher("/e", "s", "") + R"(,"asked":)" + watcher("/f", "s", "") +
                     R"(,"recent":)" + watcher("/g", "s", "") + R"(,"older":)" + watcher("/h", "s", "") + R"(},
    "ui":{"type":"text","value":"x"}})";
  auto parsed = def::parse_app_definition(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  WindowDataModel model;
  model.facts = make_definition_facts(std::make_shared<const def::AppDefinition>(std::move(*parsed)));
  // The request functions work on these runtime entries, and the refresh helper below uses at(),
  // which throws for a missing id. A fresh entry is idle and has never loaded.
  for (const auto& id : model.index().source_order) model.sources.emplace(id, SourceRuntime{});
  data::JsonMap none;
  data::ExpressionInput input = data::build_expr_input(model.window_state, model.values, none, none);
  auto input_of = [&]() -> const data::ExpressionInput& { return input; };
  // Connection, path and query together identify a stream. This key is that of "s"; "t" differs in
  // its path, so "elsewhere" must stay untouched throughout.
  const StreamKey key{"feedconn", "/events", {}};
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Times are passed in as arguments, so the results can be compared exactly and the test never
  // sleeps.
  const SteadyTime t0 = std::chrono::steady_clock::now();
  auto refresh = [&](const std::string& id) { return model.sources.at(id).refresh_requested; };

  // The events fall at 0, 200, 400, 600 and 800 ms. The first one fixes the time and later ones do
  // not push it back, so "zero" is due at t0 + 1 s and not at t0 + 1.8 s; a steady flow of events
  // cannot postpone a reload for ever.
  for (int i = 0; i < 5; ++i) request_refresh_on_event(model, key, "changed", nullptr, t0 + milliseconds(200 * i), input_of);
  request_refresh_on_event(model, key, "unwatched", nullptr, t0, input_of);
  EXPECT_EQ(refresh("zero"), t0 + seconds(1));
  EXPECT_EQ(refresh("five"), t0 + seconds(5));
  EXPECT_EQ(refresh("plain"), t0 + seconds(2));
  EXPECT_EQ(refresh("elsewhere"), std::nullopt) << "another stream's source";

  // The burst also set times on the sources that the second half uses, and a time already set is
  // kept on connection, so they are cleared first.
  for (auto& [id, s] : model.sources) s.refresh_requested.reset();
  const SteadyTime t1 = t0 + seconds(60);
  // A connection skips a source that is loading, keeps an earlier request, and skips one whose
  // last load began within its own delay. "recent" loaded 1.5 s ago with a delay of 2 s, so it is
  // left alone; "zero" also loaded 1.5 s ago, but its delay is 1 s, so it is asked for at t1.
  // "older", at 2.5 s, is past its 2 s, and "five" and "plain" have never loaded.
  model.sources.at("busy").in_flight = true;
  model.sources.at("asked").refresh_requested = t1 + seconds(7);
  model.sources.at("recent").last_load_started = t1 - milliseconds(1500);
  model.sources.at("older").last_load_started = t1 - milliseconds(2500);
  model.sources.at("zero").last_load_started = t1 - milliseconds(1500);
  request_refresh_on_connect(model, key, t1);
  const std::map<std::string, std::optional<SteadyTime>> want = {
      {"zero", t1}, {"five", t1}, {"plain", t1}, {"elsewhere", std::nullopt}, {"busy", std::nullopt},
      {"asked", t1 + seconds(7)}, {"recent", std::nullopt}, {"older", t1}};
  for (const auto& [id, when] : want) EXPECT_EQ(refresh(id), when) << id;
}

// A loopback server whose stream route answers as the test says, and a source "/list" counting its loads.
class StreamServer {
 public:
  using Answer = std::function<http::Response(int attempt, StreamServer& self)>;
  StreamServer() : rt_(2), events(64) {
    http::Router router;
    // One route takes every path. Anything that begins with "/list", "/list2" included, counts as
    // a source load; everything else is a stream attempt, so loads never shift the attempt
    // numbers.
    router.route("/{*rest}", "GET", [this](http::Request& req) -> http::Task<http::Response> {
      if (req.path.starts_with("/list")) {
        int n = ++list_hits;
        co_return http::Response::json(200, "{\"n\":" + std::to_string(n) + "}");
      }
      Answer answer;
      int attempt = 0;
      {
        // The lock covers only the bookkeeping. The answer is copied out and called after the lock
        // is released, so it may use this server's locking methods without deadlock. Attempts
        // count from 1, and a request without the header is recorded as an empty string.
        std::lock_guard lock(mu_);
        auto auth = req.headers.get("authorization");
        auths_.emplace_back(auth ? std::string(*auth) : std::string());
        attempt = static_cast<int>(auths_.size());
        answer = answer_;
      }
      cv_.notify_all();
      co_return answer(attempt, *this);
    });
    // Started in the constructor body, when the members its handler uses already exist.
    server_ = std::move(*http::Server::start(rt_, std::make_shared<const http::Router>(std::move(router))));
  }
  ~StreamServer() {
    // Closing the channel lets silent streams end, and stopping the server here, in the body,
    // comes before any member is destroyed. The mutex, the condition variable and the answer are
    // declared after server_ and would otherwise go first, while a handler could still use them.
    events.close();
    server_->stop();
  }
  void answer(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  std::vector<std::string> auths() {
    std::lock_guard lock(mu_);
    return auths_;
  }
  bool wait_opens(std::size_t n) {
    std::unique_lock lock(mu_);
    // An attempt is counted before its response is made, so a true result means that the request
    // has arrived, not that the client has seen an answer. It returns false after ten seconds.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return auths_.size() >= n; });
  }
  std::string url() const { return server_->url(); }
  http::Response silent() { return http::sse_response(std::make_shared<SilentEvents>(events.subscribe())); }

  std::atomic<int> list_hits{0};

 private:
  // Declared ahead of server_, which runs on it, so it is destroyed after the server.
  http::Runtime rt_;

 public:
  http::Broadcast<std::string> events;

 private:
  std::unique_ptr<http::Server> server_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> auths_;
  Answer answer_ = [](int, StreamServer&) { return http::Response::json(500, "{}"); };
};

// The coalesce text is placed after the "on" array inside the watch object, so it must bring its
// own leading comma.
std::string watching_app(const std::string& stream_path, const std::string& coalesce = "") {
  return R"({"id":"w","name":"w","requires":{"blocks":36},
    "permissions":[{"module":"connection","id":"c","connection":"feedconn","access":"read","label":"c"}],
    "streams":{"changes":{"permission":"c","path":")" +
         stream_path + R"("}},
    "sources":{"list":{"kind":"request","permission":"c","path":"/list",
      "watch":{"stream":"changes","on":[{"event":"changed"}])" +
         coalesce + R"(}}},
    "ui":{"type":"text","value":{"expr":"$data.list.n"}}})";
}

// Waits until the runtime's only stream has no running thread.
bool wait_given_up(DataRuntime& runtime) {
  return test_support::eventually([&] {
    auto table = runtime.stream_table();
    // The table maps a stream key to its state number and whether its thread runs. A stream that
    // gave up keeps its entry, which is what stops a later sync from starting it again; one that
    // is no longer wanted loses the entry.
    return table.size() == 1 && !table.begin()->second.second;
  });
}

// Streams that cannot work give up with their error, written to standard error, and are not tried again.
TEST(SourceStreamsTest, StreamsThatCannotWorkGiveUpWithTheirError) {
  struct Case {
    std::string name;
    ConnectionInfo::Kind kind;
    std::vector<std::string> paths;
    std::string path;
    std::optional<std::string> token;
    // Attempt n gets the nth status and any further attempt gets 500. An empty list goes with an
    // empty auths list: the stream must give up before it sends anything.
    std::vector<int> statuses;
    std::uint8_t state;
    std::vector<std::string> auths;
    std::string message;
    std::vector<std::string> invalidated;
  };
  const std::string relay = "연결 feedconn은 서버 중계 방식이라 변경 알림 스트림을 열 수 없습니다. 주기 다시 받기로만 갱신됩니다.";
  auto path_denied = [](const std::string& path) {
    return "연결 feedconn에 선언되지 않은 경로 " + path +
           "로는 변경 알림 스트림을 열 수 없습니다. 연결 설정의 경로를 확인해 주세요.";
  };
  const std::string login = "연결 feedconn에 로그인해야 변경 알림을 받을 수 있습니다. 앱의 로그인 단추를 눌러 주세요.";
  const std::string denied = "연결 feedconn의 서버가 변경 알림 스트림을 허락하지 않았습니다. 연결을 바꿀 때까지 다시 열지 않습니다.";
  const auto oauth = ConnectionInfo::Kind::Oauth;
  // Declared paths are compared as plain prefixes: "/events" does not begin with "/ev/" and is
  // refused, while "/ev" lets it through to the server, which then answers 403. In "refused twice"
  // the first 401 leads to a refresh and a retry with "new"; the second 401 invalidates "new", not
  // "tok", and leaves the stream waiting for a login.
  const std::vector<Case> cases = {
      {"relay", ConnectionInfo::Kind::Relay, {}, "/events", "tok", {}, 0, {}, relay, {}},
      {"dot-dot segment", oauth, {}, "/events/../x", "tok", {}, 2, {}, path_denied("/events/../x"), {}},
      {"query in path", oauth, {}, "/events?x=1", "tok", {}, 2, {}, path_denied("/events?x=1"), {}},
      {"undeclared path", oauth, {"/api/", "/ev/"}, "/events", "tok", {}, 2, {}, path_denied("/events"), {}},
      {"no login", oauth, {}, "/events", std::nullopt, {}, 1, {}, login, {}},
      {"forbidden", oauth, {"/ev"}, "/events", "tok", {403}, 2, {"Bearer tok"}, denied, {}},
      {"refused twice", oauth, {}, "/events", "tok", {401, 401}, 1, {"Bearer tok", "Bearer new"}, login, {"new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamServer server;
    server.answer([c](int attempt, StreamServer&) {
      int status = attempt <= static_cast<int>(c.statuses.size()) ? c.statuses[attempt - 1] : 500;
      return http::Response::json(status, "{}");
    });
    StreamHost host(server.url());
    host.base = server.url();
    host.kind = c.kind;
    host.paths = c.paths;
    host.token = c.token;
    host.refresh = std::optional<std::string>("new");
    host.add_app(watching_app(c.path));
    host.open_window("w1", "w", 1, {});
    ::testing::internal::CaptureStderr();
    {
      // The capture is already on, since a stream can give up and write its message as soon as
      // attach starts it. The inner block destroys the runtime before the captured text and the
      // recorded calls are read.
      DataRuntimeOptions options;
      options.ticker = false;
      // Returning false ends the stream's thread as a stop would, so a case that did reach a
      // reconnect wait would not spend real seconds in it.
      options.stream_reconnect_wait = [](std::uint32_t, StopSignal&) { return false; };
      DataRuntime runtime(host, options);
      ASSERT_TRUE(runtime.attach("w1", {}));
      ASSERT_TRUE(wait_given_up(runtime));
      EXPECT_EQ(runtime.stream_table().begin()->second.first, c.state);
      runtime.sync_source_streams();
      EXPECT_EQ(runtime.running_streams(), 0u) << "a stream that gave up is not started again";
    }
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find(c.message + "\n"), std::string::npos) << written;
    EXPECT_EQ(server.auths(), c.auths);
    EXPECT_EQ(host.invalidated, c.invalidated);
  }
}

// What the stream's request carries, byte for byte at a loopback peer: the address joined from the
// connection's base address (whose own query stays in front, the stream's pairs follow it after "&")
// and the stream's path, and the token as one header. A token that would break the header (a line
// break, a control character) sends nothing at all.
TEST(SourceStreamsTest, TheRequestLineAndTheTokenAsThePeerReceivesThem) {
  struct Case {
    const char* name;
    // The pairs are sent in order of their names, so topic and a go out as "a=1&topic=a+b", with
    // the space written as "+". The token with a zero byte is built with its length, 5, because a
    // plain literal would end at that byte and leave a valid "tok".
    std::string base_suffix, query_json, token;
    const char* request_line;  // nullptr: nothing reaches the peer
    // When null, the header is not checked for that case.
    const char* auth_line;
  } cases[] = {
      {"plain", "", "", "tok", "GET /events HTTP/1.1\r\n", "Authorization: Bearer tok\r\n"},
      {"pairs", "", R"(,"query":{"topic":"a b","a":"1"})", "tok", "GET /events?a=1&topic=a+b HTTP/1.1\r\n", nullptr},
      {"base with a query", "/api?k=1", R"(,"query":{"topic":"a b"})", "tok",
       "GET /api?k=1/events&topic=a+b HTTP/1.1\r\n", nullptr},
      {"base with a query, no pairs", "/api?k=1", "", "tok", "GET /api?k=1/events HTTP/1.1\r\n", nullptr},
      {"a tab is allowed", "", "", "t\tk", "GET /events HTTP/1.1\r\n", "Authorization: Bearer t\tk\r\n"},
      {"line break", "", "", "tok\r\nX-Injected: yes", nullptr, nullptr},
      {"lone line feed", "", "", "tok\nX-Injected: yes", nullptr, nullptr},
      {"control character", "", "", std::string("tok\0x", 5), nullptr, nullptr},
      {"delete", "", "", "tok\x7f", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty body ends the stream right after its head, so the attempt is over quickly and the
    // stream moves on to its reconnect wait.
    test_support::CannedPeer peer(std::optional<std::string>(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 0\r\n\r\n"));
    StreamHost host(peer.url());
    host.base = peer.url() + c.base_suffix;
    host.token = std::optional<std::string>(c.token);
    host.add_app(R"({"id":"w","name":"w","requires":{"blocks":36},
      "permissions":[{"module":"connection","id":"c","connection":"feedconn","access":"read","label":"c"}],
      "streams":{"changes":{"permission":"c","path":"/events")" + c.query_json + R"(}},
      "sources":{"list":{"kind":"request","permission":"c","path":"/list",
        "watch":{"stream":"changes","on":[{"event":"changed"}]}}},
      "ui":{"type":"text","value":{"expr":"$data.list.n"}}})");
    host.open_window("w1", "w", 1, {});
    std::mutex mu;
    std::condition_variable cv;
    bool attempted = false;
    ::testing::internal::CaptureStderr();
    {
      DataRuntimeOptions options;
      options.ticker = false;
      // Reaching the wait means that the one attempt has finished, whether or not it sent a
      // request. Returning false prevents a second one, which is why exactly one request is
      // expected below.
      options.stream_reconnect_wait = [&](std::uint32_t, StopSignal&) {
        std::lock_guard lock(mu);
        attempted = true;
        cv.notify_all();
        return false;
      };
      DataRuntime runtime(host, options);
      ASSERT_TRUE(runtime.attach("w1", {}));
      // Declared after the runtime, so the lock is released before the runtime is destroyed; a
      // stream thread inside the callback may still need the mutex then.
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return attempted; }));
    }
    const std::string written = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> streamed;
    // The watched source loads from the same peer, so its requests are filtered out.
    for (const auto& r : peer.received())
      if (!r.starts_with("GET /list")) streamed.push_back(r);
    if (c.request_line == nullptr) {
      // The message part is evaluated only when the check fails, so front() is not called on an
      // empty vector.
      EXPECT_TRUE(streamed.empty()) << streamed.front();
      EXPECT_NE(written.find("the access token cannot be sent in a header"), std::string::npos) << written;
      continue;
    }
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_TRUE(streamed[0].starts_with(c.request_line)) << streamed[0];
    if (c.auth_line) EXPECT_NE(streamed[0].find(c.auth_line), std::string::npos) << streamed[0];
  }
}

TEST(SourceStreamsTest, AStreamWaitingForALoginStartsAgainOnceLoggedIn) {
  StreamServer server;
  server.answer([](int, StreamServer& self) { return self.silent(); });
  StreamHost host(server.url());
  host.base = server.url();
  host.token = std::optional<std::string>(std::nullopt);
  host.add_app(watching_app("/events"));
  host.open_window("w1", "w", 1, {});
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(runtime.attach("w1", {}));
  ASSERT_TRUE(wait_given_up(runtime));
  runtime.sync_source_streams();
  // State 1 is the one also reached after a refused login. The entry stays, without a thread, and
  // the sync just above did not start it again.
  EXPECT_EQ(runtime.stream_table().begin()->second, std::make_pair(std::uint8_t{1}, false));
  {
    // The runtime is live here and may be reading the token from another thread.
    std::lock_guard lock(host.mu);
    host.token = std::optional<std::string>("tok");
  }
  // The new token is already in place, so a restart at this point would show that the sync retries
  // without the right connection being marked.
  runtime.source_streams_mark_stale("other");
  runtime.sync_source_streams();
  EXPECT_EQ(runtime.running_streams(), 0u) << "another connection's login changes nothing";
  // Marking the connection clears the way, and the following sync starts the stream. The single
  // recorded request shows that the attempt without a login sent nothing.
  runtime.source_streams_mark_stale("feedconn");
  runtime.sync_source_streams();
  EXPECT_EQ(runtime.running_streams(), 1u);
  ASSERT_TRUE(server.wait_opens(1));
  EXPECT_EQ(server.auths(), (std::vector<std::string>{"Bearer tok"}));
  runtime.detach("w1");
  EXPECT_TRUE(runtime.stream_table().empty());
  ::testing::internal::GetCapturedStderr();
}

// The waits between attempts: doubling from 4 up to 30 seconds while nothing connects, 2 seconds after
// an attempt that connected, a refused token refreshed once.
TEST(SourceStreamsTest, ReconnectsWaitLongerWhileNothingConnects) {
  struct Case {
    std::string name;
    bool known;
    std::vector<int> statuses;  // 0: a 200 whose body ends inside an event
    Result<std::optional<std::string>, CoreError> refresh;
    std::vector<std::uint32_t> waits;
    std::vector<std::string> auths;
  };
  const std::optional<std::string> fresh("new");
  // In "connected between errors" the waits are 4 after the first 500, 2 after the attempt that
  // connected, then 4 again, since doubling restarts from 2. In "token refreshed" the retry with
  // "new" belongs to the same attempt, so there is no wait between the two requests. A failed
  // refresh counts as an ordinary failure, and an unknown connection is retried with growing waits
  // without any request.
  const std::vector<Case> cases = {
      {"server errors", true, {500, 500, 500, 500, 500}, fresh, {4, 8, 16, 30, 30}, std::vector<std::string>(5, "Bearer tok")},
      {"connected between errors", true, {500, 0, 500}, fresh, {4, 2, 4}, std::vector<std::string>(3, "Bearer tok")},
      {"redirect not followed", true, {302}, fresh, {4}, {"Bearer tok"}},
      {"token refreshed", true, {401, 0}, fresh, {2}, {"Bearer tok", "Bearer new"}},
      {"refresh failed", true, {401}, Err(core_error_new("T", ErrorCode::Server, "down")), {4}, {"Bearer tok"}},
      {"no such connection", false, {}, fresh, {4, 8}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamServer server;
    server.answer([c](int attempt, StreamServer&) {
      int status = attempt <= static_cast<int>(c.statuses.size()) ? c.statuses[attempt - 1] : 500;
      // The last line has no line end and no blank line follows, so no event comes out of this
      // body, yet the attempt still counts as connected.
      if (status == 0) return http::Response::text(200, "event: changed\ndata: cut");
      http::Response r = http::Response::json(status, "{}");
      if (status == 302) r.headers.set("location", "/list");
      return r;
    });
    StreamHost host(server.url());
    host.base = server.url();
    host.known = c.known;
    host.refresh = c.refresh;
    host.add_app(watching_app("/events"));
    host.open_window("w1", "w", 1, {});
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::uint32_t> waits;
    {
      DataRuntimeOptions options;
      options.ticker = false;
      options.stream_reconnect_wait = [&](std::uint32_t seconds, StopSignal&) {
        std::lock_guard lock(mu);
        waits.push_back(seconds);
        cv.notify_all();
        // Returns false on the last expected wait, which ends the stream there, so the recorded
        // waits and tokens can be compared as whole lists.
        return waits.size() < c.waits.size();
      };
      DataRuntime runtime(host, options);
      ASSERT_TRUE(runtime.attach("w1", {}));
      // As in the test above, the lock is declared after the runtime so that it is released first.
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return waits.size() >= c.waits.size(); }));
    }
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(server.auths(), c.auths);
    // The one hit is the load made on attach. Following the redirect would add a second, and with
    // the ticker off no due pass adds any.
    EXPECT_EQ(server.list_hits.load(), 1) << "the redirect to the source's path is not followed";
  }
}

// A stream that sends nothing after its head counts as connected; once idle too long it is dropped,
// opened again after 2 seconds, and the new connection reloads the watching source.
TEST(SourceStreamsTest, AnIdleStreamIsDroppedAndItsReconnectionReloadsTheSource) {
  StreamServer server;
  server.answer([](int, StreamServer& self) { return self.silent(); });
  StreamHost host(server.url());
  host.base = server.url();
  host.add_app(watching_app("/events", R"(,"coalesce_secs":0)"));
  host.open_window("w1", "w", 1, {});
  std::mutex mu;
  std::vector<std::uint32_t> waits;
  DataRuntimeOptions options;
  // Longer than the source's one second delay, so when the stream reconnects the first load is old
  // enough not to be skipped. A timeout below that delay could leave the source without its
  // reload. The ticker is not switched off here, because nothing in this test runs the due-sources
  // pass itself.
  options.stream_idle_timeout = std::chrono::milliseconds(2500);
  // Records the wait but does not sleep, so the stream reconnects at once and goes on doing so
  // until it is asked to stop.
  options.stream_reconnect_wait = [&](std::uint32_t seconds, StopSignal& stop) {
    std::lock_guard lock(mu);
    waits.push_back(seconds);
    return !stop.requested();
  };
  DataRuntime runtime(host, options);
  ASSERT_TRUE(runtime.attach("w1", {}));
  ASSERT_TRUE(server.wait_opens(2)) << "the silent stream was not dropped";
  auto reloaded = host.wait_update("w1", [](const json::Value& view) {
    const json::Value* v = testing::member(view, {"values", "/ui/value", "value"});
    // The number is the count of loads, so 2 or more means that a load after the first has reached
    // the window.
    return v != nullptr && v->is_number() && v->as_double() >= 2;
  });
  EXPECT_TRUE(reloaded) << "the reconnection did not reload the source";
  runtime.detach("w1");
  std::lock_guard lock(mu);
  ASSERT_FALSE(waits.empty());
  // Only the first wait is checked, as the number of later ones depends on timing. It is 2 and not
  // 4 because the silent stream had connected.
  EXPECT_EQ(waits.front(), 2u);
}

// Which streams are wanted: one per distinct query, none for blocks that are dormant or windows detached.
TEST(SourceStreamsTest, DormantBlocksAndDetachedWindowsStopTheirStreams) {
  StreamServer server;
  server.answer([](int, StreamServer& self) { return self.silent(); });
  StreamHost host(server.url());
  host.base = server.url();
  host.add_app(R"({"id":"w","name":"w","requires":{"blocks":36},
    "permissions":[{"module":"connection","id":"c","connection":"feedconn","access":"read","label":"c"}],
    "streams":{"a":{"permission":"c","path":"/events","query":{"topic":"a"}},
               "b":{"permission":"c","path":"/events","query":{"topic":"b"}}},
    "sources":{
      "one":{"kind":"request","permission":"c","path":"/list","watch":{"stream":"a","on":[{"event":"changed"}]}},
      "two":{"kind":"request","permission":"c","path":"/list2","watch":{"stream":"b","on":[{"event":"changed"}]}}},
    "ui":{"type":"stack","direction":"column","children":[
      {"type":"text","value":{"expr":"$data.one.n"}},{"type":"text","value":{"expr":"$data.two.n"}}]}})");
  host.open_window("w1", "w", 1, {});
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  // Attaching starts the wanted streams by itself, so the count can be checked without a sync.
  ASSERT_TRUE(runtime.attach("w1", {}));
  EXPECT_EQ(runtime.running_streams(), 2u) << "streams that differ in one query value are two";
  // The first text is the only block that reads source "one", so with it dormant nothing on screen
  // needs stream "a" and its entry goes; "b" remains for the second text.
  ASSERT_TRUE(runtime.set_dormant("w1", {"/ui/children/0"}));
  auto table = runtime.stream_table();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.begin()->first.query, (std::map<std::string, std::string>{{"topic", "b"}}));
  // Each call replaces the whole set of dormant blocks, so an empty set wakes the first text
  // again.
  ASSERT_TRUE(runtime.set_dormant("w1", {}));
  EXPECT_EQ(runtime.running_streams(), 2u) << "a stream wanted again gets a new entry and thread";
  runtime.detach("w1");
  EXPECT_TRUE(runtime.stream_table().empty());
}

}  // namespace
}  // namespace qv::runtime
