// Store sources over a store client that answers from memory: several servers' indexes side by side
// (each server once, in order; refusals, failures and a busy server as rows), a busy server's gate
// answered without asking it again, one index and one app's details, the retry time as shown, and one
// gate per store server for every window however the address is written.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/store_sources.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

// Stands in for the network: the server's address decides the outcome. "denied" fails in
// authorize, "busy" answers 429 and "broken" 500, and other https addresses succeed. The fetches
// take the StoreAuthorization made by authorize, so they see the trimmed address. Index requests
// are counted per server, which lets a test tell a reply from a gate apart from one that cost a
// request.
class MemoryStore : public StoreClient {
 public:
  Result<StoreAuthorization, CoreError> authorize(std::string_view, std::string_view server) override {
    // Checked before the address is normalized, so a refused server yields the permission error
    // and no authorization to fetch with.
    if (server.find("denied") != std::string_view::npos) {
      return Err(core_error_new("STORECLIENT_SERVER_PERMISSION_REQUIRED", ErrorCode::PermissionDenied, "허용 필요"));
    }
    auto n = normalize(server);
    if (!n) return Err(n.error());
    return StoreAuthorization{*n, std::nullopt};
  }
  Result<std::string, CoreError> normalize(std::string_view server) override {
    if (server.rfind("https://", 0) != 0) return Err(core_error_new("STORECLIENT_URL_INVALID", ErrorCode::InvalidRequest, "주소"));
    // The scheme test above has to come first: it keeps the loop from emptying the string, since
    // trimming stops at the colon of the scheme at the latest. One, two or no trailing slashes
    // give the same text.
    std::string out(server);
    while (out.back() == '/') out.pop_back();
    return out;
  }
  Result<StoreIndex, StoreFetchError> fetch_index(const StoreAuthorization& a, std::string_view) override {
    std::lock_guard lock(mu);
    // Counted before the outcome is chosen, so 429 and 500 replies count as requests too. The key
    // is the trimmed address, which puts differently written forms under one entry.
    ++fetches[a.server];
    if (a.server.find("busy") != std::string::npos) {
      // The 429 comes with a wait of 60 seconds; the 500 below has none.
      return Err(StoreFetchError{core_error_new("STORECLIENT_FETCH_BUSY", ErrorCode::Unavailable, "바쁨"), 429, 60});
    }
    if (a.server.find("broken") != std::string::npos) {
      return Err(StoreFetchError{core_error_new("STORECLIENT_FETCH_FAILED", ErrorCode::Server, "실패"), 500, {}});
    }
    return StoreIndex{1, "2026-12-18T00:00:00Z", {json::Value::object({{"id", json::Value("x")}})}};
  }
  // Echoes the id and server it was asked for, so a test can see both arguments arrive. It touches
  // no shared member and therefore takes no lock; detail requests are not counted.
  Result<json::Value, StoreFetchError> fetch_detail(const StoreAuthorization& a, std::string_view id,
                                                    std::string_view) override {
    if (a.server.find("busy") != std::string::npos) {
      // Unlike the index reply, this 429 names no wait, which covers the case of a limit without a
      // retry time.
      return Err(StoreFetchError{core_error_new("STORECLIENT_FETCH_BUSY", ErrorCode::Unavailable, "바쁨"), 429, {}});
    }
    return json::Value::object({{"format", json::Value(1)}, {"id", json::Value(std::string(id))},
                                {"server", json::Value(a.server)}});
  }
  void record_index(std::string_view server, const StoreIndex&) override {
    std::lock_guard lock(mu);
    recorded.push_back(std::string(server));
  }
  // A server that was never asked reads as 0, because the map's operator[] adds a zero entry.
  int fetched(const std::string& server) {
    std::lock_guard lock(mu);
    return fetches[server];
  }

  // Guards fetches and recorded: the fixture runs each lookup on its own thread, so several calls
  // can arrive at once.
  std::mutex mu;
  std::map<std::string, int> fetches;
  std::vector<std::string> recorded;
};

// Members are initialized in declaration order, and each needs the one before: the gates read
// `now`, the store uses the gates. The clock captures `this`, so a test moves time by changing
// `now` on this very object, and a copied Fixture would still read the original's time.
struct Fixture {
  // 2027-01-15 08:00:00 UTC, so a wait of 60 seconds ends at 08:01:00.
  WallTime now = WallTime(std::chrono::seconds(1'800'000'000));
  BackoffGates gates{[this] { return now; }};
  // Runs the lookups truly side by side, then joins them all before returning, so no thread
  // outlives the vector of lookups or the results they write.
  StoreSources store{gates, [](std::vector<std::function<void()>>& lookups) {
                       std::vector<std::thread> threads;
                       for (auto& l : lookups) threads.emplace_back(l);
                       for (auto& t : threads) t.join();
                     }};
  MemoryStore client;

  // Flattens the result variant into one string so that values, errors and limits can share a
  // table of expected texts. A limit of 60 seconds reads "rate limited 60", one without a time
  // "rate limited -".
  std::string load(const SourceRequest& request) {
    SourceLoadResult r = store.load(client, "store", request);
    if (auto* v = std::get_if<json::Value>(&r)) return json::to_string(*v);
    if (auto* e = std::get_if<CoreError>(&r)) return "error " + e->id.value_or("");
    if (auto* limited = std::get_if<LoadRateLimited>(&r)) {
      return "rate limited " + (limited->retry_after ? std::to_string(*limited->retry_after) : std::string("-"));
    }
    return "?";
  }
};

// `error` is raw JSON, either null or an object, and gets no quotes. The result is compared as
// text, so member order counts; only a ready row has generated_at and an item.
std::string row(const char* server, const char* status, const char* error) {
  std::string out = std::string(R"({"server":")") + server + R"(","status":")" + status + R"(","error":)" + error;
  if (std::string_view(status) == "ready") out += R"(,"generated_at":"2026-12-18T00:00:00Z","items":[{"id":"x"}]})";
  else out += R"(,"items":[]})";
  return out;
}

TEST(StoreSourcesTest, SeveralIndexesComeAsRowsInOrderEachServerOnce) {
  Fixture f;
  // Seven addresses make six rows: the third equals the first once its slash is trimmed. "bad"
  // fails to normalize, so its row shows the text as written.
  data::StoreIndexesFetch several{"store", {"https://a.example/", "https://b.example", "https://a.example", "bad",
                                            "https://denied.example", "https://broken.example", "https://busy.example"}};
  EXPECT_EQ(f.load(several),
            R"({"stores":[)" + row("https://a.example", "ready", "null") + "," +
                row("https://b.example", "ready", "null") + "," +
                row("bad", "error", R"({"id":"STORECLIENT_URL_INVALID","message":"주소","details":[]})") + "," +
                row("https://denied.example", "permission_required",
                    R"({"id":"STORECLIENT_SERVER_PERMISSION_REQUIRED","message":"허용 필요","details":[]})") +
                "," + row("https://broken.example", "error", R"({"id":"STORECLIENT_FETCH_FAILED","message":"실패","details":[]})") +
                "," + row("https://busy.example", "error", R"({"id":"STORECLIENT_FETCH_BUSY","message":"바쁨","details":[]})") +
                "]}");
  EXPECT_EQ(f.client.fetched("https://a.example"), 1);
  EXPECT_EQ(f.client.fetched("https://denied.example"), 0);

  // Within the busy server's 60 seconds it is answered from its gate, without a request.
  f.now += std::chrono::seconds(10);
  // The clock now stands at 08:00:10, yet the retry time stays 08:01:00 because it was fixed when
  // the 429 arrived. The changed error id shows that the row came from the gate and not from the
  // client.
  std::string again = f.load(data::StoreIndexesFetch{"store", {"https://busy.example"}});
  EXPECT_NE(again.find("STORECLIENT_FETCH_HTTP_REJECTED"), std::string::npos) << again;
  EXPECT_NE(again.find("HTTP 429; 재시도 가능 시각: 2027-01-15 08:01:00 UTC"), std::string::npos) << again;
  EXPECT_EQ(f.client.fetched("https://busy.example"), 1);
  // An empty list is a valid request with no rows, not an error.
  EXPECT_EQ(f.load(data::StoreIndexesFetch{"store", {}}), R"({"stores":[]})");
}

TEST(StoreSourcesTest, OneIndexAndOneAppsDetails) {
  Fixture f;
  struct Case {
    SourceRequest request;
    std::string expected;
  } cases[] = {
      {data::StoreIndexFetch{"store", "https://a.example/"},
       R"({"format":1,"generated_at":"2026-12-18T00:00:00Z","server":"https://a.example","items":[{"id":"x"}]})"},
      {data::StoreIndexFetch{"store", "https://busy.example"}, "rate limited 60"},
      {data::StoreIndexFetch{"store", "https://broken.example"}, "error STORECLIENT_FETCH_FAILED"},
      {data::StoreIndexFetch{"store", "https://denied.example"}, "error STORECLIENT_SERVER_PERMISSION_REQUIRED"},
      {data::StoreAppFetch{"store", "https://a.example", "notes"},
       R"({"format":1,"id":"notes","server":"https://a.example"})"},
      {data::StoreAppFetch{"store", "https://busy.example", "notes"}, "rate limited -"},
  };
  // The cases run in order on one fixture, so gates closed by an earlier case are still there for
  // later ones.
  for (const auto& c : cases) EXPECT_EQ(f.load(c.request), c.expected);
  // One entry is expected: the index that loaded. The failed indexes and the app details leave no
  // record.
  EXPECT_EQ(f.client.recorded, std::vector<std::string>{"https://a.example"});
}

class StoreHost : public testing::TestHost {
 public:
  // Points into this object, so the host has to outlive the runtime that uses it; the test below
  // declares the host first.
  StoreClient* store_client() override { return &client; }
  MemoryStore client;
};

TEST(StoreSourcesTest, WindowsShareOneGatePerStoreServerHoweverTheyWriteIt) {
  StoreHost host;
  // The server comes from the window's own state key "server", which lets three windows of one app
  // write the same server in three ways.
  host.add_app(R"json({"id":"shop","name":"S","requires":{"blocks":36,"modules":{"store":1}},
    "permissions":[{"module":"store","id":"store","label":"가게"}],
    "sources":{"index":{"kind":"store","store":"index","permission":"store","server":{"state":"server"}}},
    "ui":{"type":"text","value":{"expr":"$string($data.index.server)"}}})json");
  const char* written[] = {"https://busy.example//", "https://busy.example", "https://busy.example/"};
  for (int i = 0; i < 3; ++i) {
    host.open_window("w" + std::to_string(i), "shop", 1, data::JsonMap{{"server", json::Value(written[i])}});
  }
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  ASSERT_TRUE(runtime.attach("w0", {}));
  runtime.wait_idle();
  EXPECT_EQ(host.client.fetched("https://busy.example"), 1);
  // The gate's key holds the trimmed address, though w0 wrote it with two slashes.
  EXPECT_TRUE(runtime.gates().check("store:https://busy.example"));
  // The other windows write the same server apart: the closed gate holds them without a request.
  for (const char* w : {"w1", "w2"}) {
    ASSERT_TRUE(runtime.attach(w, {}));
    runtime.wait_idle();
  }
  EXPECT_EQ(host.client.fetched("https://busy.example"), 1);
}

TEST(StoreSourcesTest, RetryTimesAreShownInUtc) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  EXPECT_EQ(store_retry_time_text(WallTime(seconds(0))), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(store_retry_time_text(WallTime(seconds(1'800'000'060))), "2027-01-15 08:01:00 UTC");
  // Fractions of a second are kept without trailing zeros: 250 ms shows as .25.
  EXPECT_EQ(store_retry_time_text(WallTime(seconds(60) + milliseconds(250))), "1970-01-01 00:01:00.25 UTC");
}

}  // namespace
}  // namespace qv::runtime
