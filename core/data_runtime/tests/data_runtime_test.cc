// The data runtime end to end: windows attach, their sources load from a loopback server, bindings are
// diffed into "data.update" events, and state changes, paging, refreshes and rate limits move them on.

#include <gtest/gtest.h>

#include <thread>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

using testing::LoopbackServer;
using testing::member;
using testing::TestHost;

// The data each block needs forms a small graph: `detail` builds its path from `list`, and `list`
// builds its path from `$state.q`, so a change of q moves both. `paged`, `hidden` and `ticking`
// read no state. `hidden` has one reader, the fourth text, so the tests can keep it from loading
// by making that block dormant. The last expression, `$sum((`, is cut short so that its binding
// fails whatever the data is.
constexpr const char* kFeed = R"json({"id":"feed","name":"피드","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://api.example.test","paths":["/"]}],
  "state":{"q":"a"},
  "sources":{
    "list":{"kind":"request","permission":"api","path":{"expr":"'/list/' & $state.q"}},
    "detail":{"kind":"request","permission":"api","path":{"expr":"'/detail/' & $data.list.first"}},
    "paged":{"kind":"request","permission":"api","path":"/pages","page":{"param":"cursor","next":"next","items":"items"}},
    "hidden":{"kind":"request","permission":"api","path":"/hidden"},
    "ticking":{"kind":"request","permission":"api","path":"/tick","refresh_secs":1}
  },
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$data.list.title"}},
    {"type":"text","value":{"expr":"$data.detail.name"}},
    {"type":"text","value":{"expr":"$count($data.paged.items)"}},
    {"type":"text","value":{"expr":"$data.hidden.x"}},
    {"type":"text","value":{"expr":"$state.q & '!'"}},
    {"type":"text","value":{"expr":"$data.ticking.n"}},
    {"type":"text","value":{"expr":"$sum(("}}
  ]}})json";

// The numbers are positions in kFeed's children. The tests also write some of them out as block
// pointers such as "/ui/children/3", so a block inserted before the end of the list shifts both
// these constants and those literals.
const std::string kTitle = "/ui/children/0/value";
const std::string kName = "/ui/children/1/value";
const std::string kCount = "/ui/children/2/value";
const std::string kHidden = "/ui/children/3/value";
const std::string kEcho = "/ui/children/4/value";
const std::string kTick = "/ui/children/5/value";
const std::string kBroken = "/ui/children/6/value";

// The member order matters: the host is built from the server's url and the runtime from the host.
// Destruction runs the other way, so the runtime goes while the host and server it uses still
// exist.
struct Fixture {
  LoopbackServer server;
  TestHost host{server.url()};
  std::unique_ptr<DataRuntime> runtime;

  // The ticker is off unless a test asks for it. With `ticking` due every second, its reloads
  // would otherwise disturb the tests that compare update counts.
  explicit Fixture(bool ticker = false) {
    host.add_app(kFeed);
    server.on("/list/a", R"({"title":"A","first":"x"})");
    server.on("/list/b", R"({"title":"B","first":"y"})");
    server.on("/detail/x", R"({"name":"X"})");
    server.on("/detail/y", R"({"name":"Y"})");
    server.on("/hidden", R"({"x":1})");
    server.on("/tick", R"({"n":1})");
    // The query selects the page. A request without the cursor gets items 1 and 2 with "p2" as
    // next, and "cursor=p2" gets item 3 with a null next. The count shown is therefore 2, then 3,
    // and after that there is nothing more to ask for.
    server.on("/pages", [](const std::string&, const std::string& query) {
      if (query == "cursor=p2") return LoopbackServer::Answer{200, R"({"items":[3],"next":null})", {}, {}};
      return LoopbackServer::Answer{200, R"({"items":[1,2],"next":"p2"})", {}, {}};
    });
    DataRuntimeOptions options;
    options.ticker = ticker;
    runtime = std::make_unique<DataRuntime>(host, options);
  }
  // This opens the window in the host only. Its sources start loading when a test attaches it to
  // the runtime.
  void open(const std::string& id, std::string q = "a") {
    data::JsonMap state;
    state["q"] = json::Value(q);
    host.open_window(id, "feed", 1, std::move(state));
  }
  // For windows the runtime is expected to read. Tests that expect an error call read themselves
  // and look at the error id.
  json::Value view(const std::string& id) {
    auto r = runtime->read(id);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return data_view_json(r->view);
  }
};

std::string text_of(const json::Value& v) { return json::to_string(v); }

// The whole pointer is one key under "values", not a path to walk. An update carries only changed
// entries, so predicates that look at updates must test the result for null.
const json::Value* value_at(const json::Value& view, const std::string& pointer) {
  return member(view, {"values", pointer});
}

TEST(DataRuntimeTest, AttachLoadsShownSourcesThenDependentsPagesStateChangesAndDormantBlocks) {
  Fixture f;
  f.open("w1");
  // The fourth text starts dormant, which leaves `hidden` without a shown reader. The answer
  // describes the moment of attaching: bindings on sources are still loading, while one that reads
  // only state has its value already.
  auto attached = f.runtime->attach("w1", {"/ui/children/3"});
  ASSERT_TRUE(attached) << attached.error().message;
  json::Value first = data_view_json(*attached);
  EXPECT_EQ(text_of(*member(first, {"sources", "list"})), R"({"state":"loading","has_value":false})");
  EXPECT_EQ(text_of(*member(first, {"sources", "detail"})), R"({"state":"loading","has_value":false})")
      << "its input has no value yet and is loading";
  EXPECT_EQ(text_of(*value_at(first, kTitle)), R"({"status":"loading"})");
  EXPECT_EQ(text_of(*value_at(first, kEcho)), R"({"status":"ready","value":"a!"})");
  // A binding that cannot be evaluated fails alone and at once, without waiting for a load. Its
  // first detail names the binding and its second gives the reason.
  const json::Value& broken = *value_at(first, kBroken);
  EXPECT_EQ(broken.at("id"), json::Value("DATA_BINDING_EXPR_FAILED"));
  EXPECT_EQ(broken.at("details")[0], json::Value("pointer: " + kBroken));
  EXPECT_TRUE(broken.at("details")[1].as_string().starts_with("reason: "));

  // Waiting for idle covers the whole chain, not just the first requests: `list` answers with
  // first "x", and only then can "/detail/x" be asked for.
  f.runtime->wait_idle();
  json::Value now = f.view("w1");
  EXPECT_EQ(text_of(*value_at(now, kTitle)), R"({"status":"ready","value":"A"})");
  EXPECT_EQ(text_of(*value_at(now, kName)), R"({"status":"ready","value":"X"})") << "loaded right after its input";
  EXPECT_EQ(text_of(*value_at(now, kCount)),
            R"({"status":"ready","value":2.0,"more":{"source":"paged","state":"ready","retry":false}})");
  EXPECT_EQ(f.server.hits("/hidden"), 0) << "read only by a dormant block";
  EXPECT_EQ(member(now, {"source_meta", "list", "state"})->as_string(), "ready");
  // Only a lower bound is checked. `detail` cannot be requested before `list` has answered, so
  // their results come in separate steps, but how the other sources' results are grouped depends
  // on timing.
  EXPECT_TRUE(f.host.update_count() >= 2u);
  for (const auto& u : f.host.updates()) EXPECT_EQ(u.view.find("values")->find(kEcho), nullptr) << "unchanged entries stay out";

  // An empty list wakes all blocks. `hidden` now has a shown reader and is loaded for the first
  // time.
  ASSERT_TRUE(f.runtime->set_dormant("w1", {}));
  f.runtime->wait_idle();
  EXPECT_EQ(text_of(*value_at(f.view("w1"), kHidden)), R"({"status":"ready","value":1.0})");

  // The result has two layers: the outer one says whether the request was valid, the inner bool
  // whether a page load was started. A load already running gives false, while a source without
  // paging gives an error.
  auto more = f.runtime->more("w1", "paged");
  ASSERT_TRUE(more);
  EXPECT_TRUE(*more);
  EXPECT_FALSE(*f.runtime->more("w1", "paged")) << "a page is loading already";
  f.runtime->wait_idle();
  EXPECT_EQ(text_of(*value_at(f.view("w1"), kCount)), R"({"status":"ready","value":3.0})") << "no next page: no more";
  EXPECT_FALSE(*f.runtime->more("w1", "paged"));
  EXPECT_EQ(f.runtime->more("w1", "list").error().id, "DATA_RUNTIME_MORE_SOURCE_NOT_PAGED");

  // Setting the state in the host does not tell the runtime; state_changed does. With q as "b" the
  // chain runs again: "/list/b" gives title B and first "y", and "/detail/y" gives name Y.
  f.host.set_state("w1", "q", json::Value("b"));
  f.runtime->state_changed();
  f.runtime->wait_idle();
  now = f.view("w1");
  EXPECT_EQ(text_of(*value_at(now, kTitle)), R"({"status":"ready","value":"B"})");
  EXPECT_EQ(text_of(*value_at(now, kName)), R"({"status":"ready","value":"Y"})");
  EXPECT_EQ(text_of(*value_at(now, kEcho)), R"({"status":"ready","value":"b!"})");
  // The two hits are the first page and the "p2" page from earlier, since hits are counted by path
  // whatever the query.
  EXPECT_EQ(f.server.hits("/pages"), 2) << "a source whose inputs did not change is not reloaded";
  auto read = f.runtime->read("w1");
  EXPECT_EQ(read->state.at("q"), json::Value("b"));

  // The count is taken after the runtime has gone idle, so no update from the previous change can
  // still arrive and be mistaken for a new one.
  std::size_t before = f.host.update_count();
  f.runtime->state_changed();
  f.runtime->wait_idle();
  EXPECT_EQ(f.host.update_count(), before) << "nothing changed: no data update";
}

TEST(DataRuntimeTest, WindowsOfOneAppShareOneRequest) {
  Fixture f;
  // The 200 ms delay keeps the first request out long enough for the other window's attach to
  // overlap it.
  f.server.on("/list/a", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{200, R"({"title":"A","first":"x"})", {}, std::chrono::milliseconds(200)};
  });
  f.open("w1");
  f.open("w2");
  std::thread other([&] { ASSERT_TRUE(f.runtime->attach("w2", {})); });
  ASSERT_TRUE(f.runtime->attach("w1", {}));
  other.join();
  f.runtime->wait_idle();
  // One hit for two windows: whichever attached second used the other's request or its response.
  EXPECT_EQ(f.server.hits("/list/a"), 1);
  json::Value a = f.view("w1");
  json::Value b = f.view("w2");
  EXPECT_EQ(text_of(*value_at(a, kTitle)), R"({"status":"ready","value":"A"})");
  EXPECT_EQ(*member(a, {"sources", "list"}), *member(b, {"sources", "list"}));

  // A forced refresh does not take the cached response; it loads again.
  ASSERT_TRUE(f.runtime->refresh("w1", {"list"}, true));
  f.runtime->wait_idle();
  EXPECT_EQ(f.server.hits("/list/a"), 2);
}

TEST(DataRuntimeTest, RateLimitsCloseTheGateAndFailuresOfferARetry) {
  Fixture f;
  f.server.on("/list/a", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{429, "", {{"retry-after", "120"}}, {}};
  });
  f.server.on("/pages", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{503, R"({"message":"down"})", {}, {}};
  });
  f.open("w1");
  // First only the paged source is shown: its failure offers a retry of it.
  ASSERT_TRUE(f.runtime->attach("w1", {"/ui/children/0", "/ui/children/1", "/ui/children/3", "/ui/children/5"}));
  // All sources share one host. Had `list` been shown from the start, its 429 could have closed
  // the gate before "/pages" was asked, and the count would be waiting instead of failed.
  f.runtime->wait_idle();
  json::Value now = f.view("w1");
  const json::Value& count = *value_at(now, kCount);
  EXPECT_EQ(count.at("status"), json::Value("failed"));
  EXPECT_EQ(count.at("id"), json::Value("DATA_SOURCE_RESPONSE_SERVER_ERROR"));
  EXPECT_EQ(text_of(count.at("retry")), R"(["paged"])");
  EXPECT_EQ(member(now, {"sources", "paged", "state"})->as_string(), "failed");

  // Then the list: a 429 with a retry-after of 120 seconds closes its host's gate.
  ASSERT_TRUE(f.runtime->set_dormant("w1", {"/ui/children/3", "/ui/children/5"}));
  f.runtime->wait_idle();
  now = f.view("w1");
  // A rate limit is not a failure of the source: it stays loading until the gate opens, and the
  // explanation goes into source_meta.
  EXPECT_EQ(text_of(*member(now, {"sources", "list"})), R"({"state":"loading","has_value":false})");
  EXPECT_TRUE(member(now, {"source_meta", "list", "message"})->as_string().starts_with("요청 한도로 "));
  // Gates are keyed by the host of the permission's base_url, not by the loopback address that
  // really answers.
  auto blocked = f.runtime->gates().check("api.example.test");
  ASSERT_TRUE(blocked);
  // The cast drops fractions, so 119.7 seconds left reads as 119. The range 118 to 120 leaves room
  // for that and for up to two seconds passing since the response.
  auto wait = std::chrono::duration_cast<std::chrono::seconds>(*blocked - f.runtime->gates().now()).count();
  EXPECT_GE(wait, 118);
  EXPECT_LE(wait, 120);

  int list_hits = f.server.hits("/list/a");
  int page_hits = f.server.hits("/pages");
  ASSERT_TRUE(f.runtime->refresh("w1", {}, true));
  f.runtime->wait_idle();
  EXPECT_EQ(f.server.hits("/list/a"), list_hits) << "a closed gate does not call the server";
  EXPECT_EQ(f.server.hits("/pages"), page_hits) << "a source of the same host shares the closed gate";
  // No source id was given to refresh, yet `paged` is included: it goes from failed to loading and
  // now waits at the gate like `list`.
  EXPECT_EQ(member(f.view("w1"), {"sources", "paged", "state"})->as_string(), "loading");
}

TEST(DataRuntimeTest, APagedSourceTakenFromTheCacheCanLoadItsNextPage) {
  Fixture f;
  f.open("w1");
  f.open("w2");
  ASSERT_TRUE(f.runtime->attach("w1", {}));
  // The first window must finish before the second attaches; otherwise the second could join a
  // running request and the cache would not be tested.
  f.runtime->wait_idle();
  ASSERT_EQ(f.server.hits("/pages"), 1);
  // The second window takes the first window's response: ready at once, with the cursor of its next page.
  auto attached = f.runtime->attach("w2", {});
  ASSERT_TRUE(attached);
  json::Value view = data_view_json(*attached);
  EXPECT_EQ(text_of(*value_at(view, kCount)), R"({"status":"ready","value":2.0,"more":{"source":"paged","state":"ready","retry":false}})");
  f.runtime->wait_idle();
  EXPECT_EQ(f.server.hits("/pages"), 1);
  // This window never requested the first page itself, so the cursor "p2" can only have come with
  // the cached response.
  auto more = f.runtime->more("w2", "paged");
  ASSERT_TRUE(more);
  EXPECT_TRUE(*more);
  f.runtime->wait_idle();
  EXPECT_EQ(text_of(value_at(f.view("w2"), kCount)->at("value")), "3.0");
}

TEST(DataRuntimeTest, RefreshingASourceReloadsItsFailedInputAndItWaitsForIt) {
  Fixture f;
  f.server.on("/list/a", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{503, R"({"message":"down"})", {}, {}};
  });
  f.open("w1");
  ASSERT_TRUE(f.runtime->attach("w1", {}));
  f.runtime->wait_idle();
  // `detail` fails along with `list` because its path needs `list`'s first; "/detail/x" has not
  // been requested yet.
  EXPECT_EQ(text_of(*member(f.view("w1"), {"sources", "detail", "state"})), R"("failed")");

  f.server.on("/list/a", [](const std::string&, const std::string&) {
    // The 300 ms delay leaves time to read the view while `list` is still reloading.
    return LoopbackServer::Answer{200, R"({"title":"A","first":"x"})", {}, std::chrono::milliseconds(300)};
  });
  ASSERT_TRUE(f.runtime->refresh("w1", {"detail"}, false));
  // The input reloads first; its reader shows that it waits for it, not the input's old failure.
  json::Value now = f.view("w1");
  EXPECT_EQ(text_of(*member(now, {"sources", "list", "state"})), R"("loading")");
  EXPECT_EQ(text_of(*member(now, {"sources", "detail", "state"})), R"("loading")");
  f.runtime->wait_idle();
  now = f.view("w1");
  EXPECT_EQ(text_of(*value_at(now, kName)), R"({"status":"ready","value":"X"})");
  // One hit from the 503 and one from the reload. Replacing the handler does not reset the count.
  EXPECT_EQ(f.server.hits("/list/a"), 2);
  // A ready input is not reloaded with its reader; an undeclared id changes nothing.
  ASSERT_TRUE(f.runtime->refresh("w1", {"detail", "nope"}, true));
  EXPECT_EQ(f.server.hits("/list/a"), 2);
  // The first hit followed `list`'s recovery, the second is this forced refresh.
  EXPECT_EQ(f.server.hits("/detail/x"), 2);
}

TEST(DataRuntimeTest, DetachedClosedAndUnknownWindows) {
  Fixture f;
  EXPECT_EQ(f.runtime->attach("nope", {}).error().id, "DATA_RUNTIME_ATTACH_WINDOW_NOT_FOUND");
  EXPECT_EQ(f.runtime->attach("nope", {}).error().details, std::vector<std::string>{"window: nope"});
  // The window exists, but it was opened with 7 where the other tests pass 1, and no app is found
  // for that. The error therefore differs from that of an unknown window.
  f.host.open_window("old", "feed", 7);
  EXPECT_EQ(f.runtime->attach("old", {}).error().id, "DATA_RUNTIME_ATTACH_APP_NOT_FOUND");
  EXPECT_EQ(f.runtime->read("nope").error().id, "DATA_READ_RUNTIME_NOT_FOUND");
  EXPECT_EQ(f.runtime->set_dormant("nope", {}).error().id, "DATA_RUNTIME_DORMANT_WINDOW_NOT_FOUND");
  EXPECT_EQ(f.runtime->refresh("nope", {}, false).error().id, "DATA_RUNTIME_REFRESH_WINDOW_NOT_FOUND");
  f.runtime->detach("nope");
  // Neither the failed attaches nor the calls on an unknown window leave a model behind.
  EXPECT_EQ(f.runtime->model_count(), 0u);

  f.open("w1");
  ASSERT_TRUE(f.runtime->attach("w1", {}));
  f.runtime->wait_idle();
  f.runtime->detach("w1");
  // Detaching a second time is allowed and changes nothing.
  f.runtime->detach("w1");
  std::size_t before = f.host.update_count();
  f.host.set_state("w1", "q", json::Value("b"));
  f.runtime->state_changed();
  f.runtime->wait_idle();
  EXPECT_EQ(f.host.update_count(), before) << "a detached window gets no data update";
  EXPECT_EQ(f.server.hits("/list/b"), 0) << "and loads nothing";
  // Detaching stops updates and loads but keeps the model: a read still evaluates bindings against
  // the current state.
  EXPECT_EQ(text_of(*value_at(f.view("w1"), kEcho)), R"({"status":"ready","value":"b!"})");

  // Attaching again answers at once from the values held and loads only what is missing.
  auto again = f.runtime->attach("w1", {});
  ASSERT_TRUE(again);
  f.runtime->wait_idle();
  EXPECT_EQ(text_of(*value_at(f.view("w1"), kTitle)), R"({"status":"ready","value":"B"})");

  // A window closed while its source loads: the late result is dropped and the model goes.
  f.server.on("/list/c", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{200, R"({"title":"C"})", {}, std::chrono::milliseconds(200)};
  });
  // "/list/c" takes 200 ms, which leaves time to close the window while its answer is still out.
  f.host.set_state("w1", "q", json::Value("c"));
  f.runtime->state_changed();
  // The state change's own update (the echo, the list loading) is raised by the runtime's thread; take the
  // count once it is out, so only what the late load would raise is counted.
  ASSERT_TRUE(f.host.wait_update("w1", [](const json::Value& view) {
    const json::Value* v = value_at(view, kEcho);
    return v != nullptr && json::to_string(*v) == R"({"status":"ready","value":"c!"})";
  }));
  f.host.close_window("w1");
  before = f.host.update_count();
  // The first wait lets the late answer arrive, the second covers whatever state_changed might
  // start for the closed window.
  f.runtime->wait_idle();
  f.runtime->state_changed();
  f.runtime->wait_idle();
  EXPECT_EQ(f.runtime->read("w1").error().id, "DATA_READ_RUNTIME_NOT_FOUND");
  EXPECT_EQ(f.host.update_count(), before);
}

TEST(DataRuntimeTest, TheTickerReloadsSourcesWithARefreshInterval) {
  Fixture f(true);
  std::atomic<int> n{0};
  f.server.on("/tick", [&n](const std::string&, const std::string&) {
    return LoopbackServer::Answer{200, "{\"n\":" + std::to_string(++n) + "}", {}, {}};
  });
  f.open("w1");
  ASSERT_TRUE(f.runtime->attach("w1", {}));
  auto seen = f.host.wait_update("w1", [](const json::Value& view) {
    const json::Value* v = value_at(view, kTick);
    // The counter goes up before each answer, so 2 can only come from a second load. Earlier
    // updates may lack this entry or hold it without a value, hence both checks before the
    // comparison.
    return v != nullptr && v->find("value") != nullptr && v->at("value") == json::Value(2.0);
  });
  EXPECT_TRUE(seen) << "a second load within a few seconds";
  EXPECT_EQ(f.server.hits("/list/a"), 1) << "sources without an interval are not reloaded";
}

}  // namespace
}  // namespace qv::runtime
