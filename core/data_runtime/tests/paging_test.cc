// Paged request sources in a window: further pages merged by "data.more" with `next` reading the merged
// count, a page that fails and is asked for again, a reload that fetches the pages held before (fewer
// when a page fails), and a page that arrives after the state its request reads has changed.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

using testing::LoopbackServer;
using testing::member;
using testing::TestHost;

// Pages of two items; the cursor is the number of items loaded so far, and there are six in all.
constexpr const char* kPages = R"json({"id":"pages","name":"쪽","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://pages.example.test","paths":["/"]}],
  "state":{"q":"a"},
  "sources":{"list":{"kind":"request","permission":"api","path":{"expr":"'/list/' & $state.q"},
    "page":{"param":"from","next":"$loaded < 6 ? $string($loaded) & '-' & $string($pages) : null",
            "items":"data.items"}}},
  "ui":{"type":"text","value":{"expr":"$join($data.list.data.items, ',') & ' ' & $data.list.first"}}})json";

const std::string kList = "/ui/value";

struct Fixture {
  LoopbackServer server;
  TestHost host{server.url()};
  std::unique_ptr<DataRuntime> runtime;
  std::atomic<int> fail_from{-1};  // the page that starts at this item answers 500
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;  // further pages wait until let go
  int held = 0;       // further pages waiting

  Fixture() {
    host.add_app(kPages);
    for (const char* q : {"a", "b"}) {
      server.on(std::string("/list/") + q, [this, q](const std::string&, const std::string& query) {
        // "from=<loaded>-<pages>": the first item of the page is loaded + 1.
        int from = 0;
        if (query.starts_with("from=")) from = std::stoi(query.substr(5));
        if (from != 0) {
          std::unique_lock lock(mu);
          ++held;
          cv.notify_all();
          cv.wait(lock, [&] { return !hold; });
          --held;
        }
        if (from == fail_from.load()) return LoopbackServer::Answer{500, R"({"message":"page lost"})", {}, {}};
        std::string body = R"({"data":{"items":[")" + std::string(q) + std::to_string(from + 1) + R"(",")" +
                           std::string(q) + std::to_string(from + 2) + R"("]},"first":)" +
                           (from == 0 ? "true" : "false") + "}";
        return LoopbackServer::Answer{200, body, {}, {}};
      });
    }
    DataRuntimeOptions options;
    options.ticker = false;
    runtime = std::make_unique<DataRuntime>(host, options);
    data::JsonMap state;
    state["q"] = json::Value("a");
    host.open_window("w1", "pages", 1, state);
    EXPECT_TRUE(runtime->attach("w1", {}));
    runtime->wait_idle();
  }
  ~Fixture() { release(); }
  void release() {
    {
      std::lock_guard lock(mu);
      hold = false;
    }
    cv.notify_all();
  }
  void wait_held() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return held > 0; });
  }
  std::string list() {
    runtime->wait_idle();
    return json::to_string(*member(data_view_json(runtime->read("w1")->view), {"values", kList}));
  }
  bool more() {
    auto started = runtime->more("w1", "list");
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    if (!hold) runtime->wait_idle();
    return started && *started;
  }
};

TEST(PagingTest, PagesMergeWithTheMergedCountAndEndWhenNextGivesNone) {
  Fixture f;
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"a1,a2 true","more":{"source":"list","state":"ready","retry":false}})");
  ASSERT_TRUE(f.more());
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"a1,a2,a3,a4 true","more":{"source":"list","state":"ready","retry":false}})")
      << "the first response's other members stay";
  ASSERT_TRUE(f.more());
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"a1,a2,a3,a4,a5,a6 true"})") << "six loaded: no next page";
  EXPECT_FALSE(*f.runtime->more("w1", "list"));
  EXPECT_EQ(f.server.hits("/list/a"), 3);
}

TEST(PagingTest, AFailedPageKeepsItsCursorAndCanBeAskedForAgain) {
  Fixture f;
  f.fail_from = 2;
  ASSERT_TRUE(f.more());
  const std::string failed = f.list();
  EXPECT_NE(failed.find(R"("more":{"source":"list","state":"failed")"), std::string::npos) << failed;
  EXPECT_NE(failed.find(R"("retry":true)"), std::string::npos) << failed;
  EXPECT_NE(failed.find(R"("value":"a1,a2 true")"), std::string::npos) << "nothing merged: " << failed;

  f.fail_from = -1;
  ASSERT_TRUE(f.more()) << "the same cursor is asked for again";
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"a1,a2,a3,a4 true","more":{"source":"list","state":"ready","retry":true}})")
      << "a merged page leaves the retry flag as it was";
}

TEST(PagingTest, AReloadFetchesThePagesHeldBeforeOrFewerWhenOneFails) {
  Fixture f;
  ASSERT_TRUE(f.more());
  ASSERT_TRUE(f.more());
  EXPECT_EQ(f.server.hits("/list/a"), 3);
  ASSERT_TRUE(f.runtime->refresh("w1", {}, true));
  EXPECT_EQ(f.server.hits("/list/a"), 6) << "three pages again in one go";
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"a1,a2,a3,a4,a5,a6 true"})");

  // The third page fails this time: the reload keeps the two it merged and the cursor of the third.
  f.fail_from = 4;
  ASSERT_TRUE(f.runtime->refresh("w1", {}, true));
  EXPECT_EQ(f.server.hits("/list/a"), 9);
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"a1,a2,a3,a4 true","more":{"source":"list","state":"ready","retry":false}})");
  f.fail_from = -1;
  ASSERT_TRUE(f.more());
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"a1,a2,a3,a4,a5,a6 true"})");
}

TEST(PagingTest, APageThatArrivesAfterItsRequestChangedIsDropped) {
  Fixture f;
  {
    std::lock_guard lock(f.mu);
    f.hold = true;
  }
  ASSERT_TRUE(f.more());
  f.wait_held();
  // The state the request reads changes while the page is out; the page arrives before the runtime
  // has heard of the change.
  f.host.set_state("w1", "q", json::Value("b"));
  f.release();
  f.runtime->wait_idle();
  const std::string after = f.list();
  EXPECT_NE(after.find(R"("value":"a1,a2 true")"), std::string::npos) << "the page was not merged: " << after;

  f.runtime->state_changed();
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"b1,b2 true","more":{"source":"list","state":"ready","retry":false}})")
      << "the new request starts again from its first page";
  ASSERT_TRUE(f.more());
  EXPECT_EQ(f.list(), R"({"status":"ready","value":"b1,b2,b3,b4 true","more":{"source":"list","state":"ready","retry":false}})");
}

}  // namespace
}  // namespace qv::runtime
