// The data runtime's parts on their own: the view format and its changes, retry gates, the request
// cache, the load pool, and file, folder and request loads against real files and a loopback server.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "contract/definition/definition_parse.h"
#include "core/data_runtime/backoff_gates.h"
#include "contract/data_view/data_view.h"
#include "core/data_runtime/paging.h"
#include "core/data_runtime/request_cache.h"
#include "core/data_runtime/runtime_clock.h"
#include "core/data_runtime/source_load.h"
#include "core/data_runtime/task_pool.h"
#include "core/data_runtime/window_model.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"

namespace qv::runtime {
namespace {

using testing::LoopbackServer;
using testing::TestHost;

// Drives the runtime's parts directly, mostly with tables of input and expected output that one
// loop walks through. Time is an input wherever it can be: gates read a clock the test moves by
// hand, and staleness takes "now" as an argument, so nothing waits for real time to pass. Loads go
// through load_source_plan and come back as a variant of value, CoreError or LoadRateLimited,
// which the tests take apart with std::get. This helper dereferences the parse result unchecked,
// so the text given to it must be valid JSON.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Why a server refused, as the user reads it: the first text among the usual members of a JSON
// answer, else a text answer as it stands, white space squeezed, at most 300 characters. Only a
// member that is missing or empty, or a blank text answer, counts as no reason: a member of blanks is
// the server's own (empty) reason.
TEST(ServerErrorReason, TheFirstTextOfTheUsualMembers) {
  const std::string none = "서버가 사유를 보내지 않았습니다";
  // The last two rows fix the length limit: 299 characters come back whole, while 300 become 299
  // and an ellipsis, which takes the 300th place. The body is optional because an answer with no
  // body is a different input from an empty or blank one, though both end in the same text.
  struct Case {
    const char* name;
    std::optional<std::string> body;
    std::string want;
  } cases[] = {
      {"error and message", R"({"message":"m","error":"e"})", "e"},
      {"message in an error object", R"({"error":{"message":"inner"}})", "inner"},
      {"error in a detail object", R"({"detail":{"error":"d-e","message":"d-m"}})", "d-e"},
      {"message in an error in a detail", R"({"detail":{"error":{"message":"deep"}}})", "deep"},
      {"a numeric detail", R"({"detail":5})", none},
      {"a detail of blanks only", R"({"detail":"  \t "})", ""},
      {"an empty error before a message", R"({"error":"","message":"m"})", none},
      {"JSON without any text", R"({"code":7,"items":[]})", none},
      {"a JSON array", R"(["no"])", none},
      {"a JSON text", R"("quoted")", none},
      {"a text answer", "  Service\n\tUnavailable  ", "Service Unavailable"},
      {"Unicode white space squeezed", "a\xc2\xa0\xc2\xa0" "b\xe3\x80\x80", "a b"},
      {"a blank answer", " \n", none},
      {"no body", std::nullopt, none},
      {"299 characters", std::string(299, 'x'), std::string(299, 'x')},
      {"300 characters", std::string(300, 'x'), std::string(299, 'x') + "…"},
  };
  for (const Case& c : cases) {
    ConnectionResponse r;
    // The status is the same in all rows, so a difference in the reason can come from the body
    // alone.
    r.status = 500;
    r.body = c.body;
    EXPECT_EQ(response_error_reason(r), c.want) << c.name;
  }
}

// Compares the whole text first, so an unwanted extra key fails the test as surely as a wrong
// value. At that point no source_meta is set and no value has "more", and neither key may appear.
TEST(DataViewFormat, WritesEachVariantWithItsFieldsAndLeavesOutEmptyParts) {
  DataView view;
  view.sources["a"] = ViewSourceStatus::idle();
  view.sources["b"] = ViewSourceStatus::loading(true);
  view.sources["c"] = ViewSourceStatus::ready("2026-12-18T10:05:00Z");
  // Filled in by hand, with has_value left at its default; the text still has to state it as
  // false, while the unset id and details are left out.
  ViewSourceStatus failed;
  failed.kind = ViewSourceStatus::Kind::Failed;
  failed.message = "m";
  view.sources["d"] = failed;
  view.sources["e"] = ViewSourceStatus::login_required("api");
  // The status is not set here, so the "ready" in the text shows that this is the default of a
  // ViewValue.
  ViewValue ready;
  ready.value = json::Value(3);
  view.values["/ui/x"] = ready;
  ViewValue bad;
  bad.status = ViewValue::Status::Failed;
  bad.message = "f";
  bad.retry = {"d"};
  view.values["/ui/y"] = bad;
  EXPECT_EQ(data_view_text(view),
            R"({"sources":{"a":{"state":"idle"},"b":{"state":"loading","has_value":true},)"
            R"("c":{"state":"ready","updated_at":"2026-12-18T10:05:00Z"},"d":{"state":"failed","message":"m","has_value":false},)"
            R"("e":{"state":"login_required","permission":"api"}},)"
            R"("values":{"/ui/x":{"status":"ready","value":3},"/ui/y":{"status":"failed","message":"f","retry":["d"]}}})");

  SourceMeta meta;
  meta.state = SourceState::Ready;
  meta.updated_at = "2026-12-18T10:05:00Z";
  meta.updated_time = "10:05";
  view.source_meta["c"] = meta;
  // The members are given by position: source, state, message, id, retry. The fragment searched
  // for below has them in the same order.
  ready.more = PageMore{"p", PageMore::State::Failed, "x", "ID", true};
  view.values["/ui/x"] = ready;
  // From here on just the new fragments are looked for, since the rest of the text was already
  // compared in full above.
  auto text = data_view_text(view);
  EXPECT_NE(text.find(R"("source_meta":{"c":{"state":"ready","updated_at":"2026-12-18T10:05:00Z","updated_time":"10:05","stale":false,"message":null}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("more":{"source":"p","state":"failed","message":"x","id":"ID","retry":true})"), std::string::npos);
}

// Two kinds of absence are kept apart: optional parts of a status or value vanish from the text,
// while the unset fields of a source_meta entry are written as null. Keys come out in byte order
// whatever the order of insertion: "b", "B", "a" go in and "B", "a", "b" come out.
TEST(DataViewFormat, OmissionsNullsAndKeyOrder) {
  EXPECT_EQ(data_view_text(DataView{}), R"({"sources":{},"values":{}})");
  DataView idle;
  idle.sources["list"] = ViewSourceStatus::idle();
  EXPECT_EQ(data_view_text(idle), R"({"sources":{"list":{"state":"idle"}},"values":{}})");

  ViewSourceStatus failed;
  failed.kind = ViewSourceStatus::Kind::Failed;
  failed.message = "m";
  failed.has_value = true;
  failed.id = "X_FAILED";
  failed.details = {"d1"};
  ViewValue failed_value;
  failed_value.status = ViewValue::Status::Failed;
  failed_value.message = "f";
  ViewValue with_empty_details = failed_value;
  // An empty list that is present is written as "details":[], unlike the unset details of
  // failed_value, which leave no key. A reader of the view can therefore tell the two apart.
  with_empty_details.details = std::vector<std::string>{};
  ViewValue paged;
  paged.value = parse("[1,2]");
  // Without a message and an id the "more" object keeps just source, state and retry; retry is
  // written even when false.
  paged.more = PageMore{"feed", PageMore::State::Loading, std::nullopt, std::nullopt, false};
  DataView view;
  view.sources["b"] = failed;
  view.sources["B"] = ViewSourceStatus::loading(false);
  view.sources["a"] = ViewSourceStatus::idle();
  view.source_meta["a"] = SourceMeta{};
  view.values["ab"] = failed_value;
  view.values["a"] = with_empty_details;
  view.values["b"] = paged;
  EXPECT_EQ(data_view_text(view),
            R"({"sources":{"B":{"state":"loading","has_value":false},"a":{"state":"idle"},)"
            R"("b":{"state":"failed","message":"m","has_value":true,"id":"X_FAILED","details":["d1"]}},)"
            R"("source_meta":{"a":{"state":"idle","updated_at":null,"updated_time":null,"stale":false,"message":null}},)"
            R"("values":{"a":{"status":"failed","message":"f","retry":[],"details":[]},)"
            R"("ab":{"status":"failed","message":"f","retry":[]},)"
            R"("b":{"status":"ready","value":[1,2],"more":{"source":"feed","state":"loading","retry":false}}}})");
}

// The result is an optional view: nothing when there is nothing to report, else a view in the same
// format holding just the entries to take over. Whoever applies it learns of no removals from it.
TEST(DataViewFormat, ChangeHoldsNewAndDifferentEntriesOnly) {
  DataView before;
  before.sources["a"] = ViewSourceStatus::idle();
  before.sources["gone"] = ViewSourceStatus::idle();
  ViewValue v;
  v.value = json::Value(1);
  before.values["/x"] = v;
  DataView now = before;
  now.sources.erase("gone");
  EXPECT_FALSE(data_view_change(before, now)) << "a removed entry is never reported";
  // Now "a" differs and "/y" is new, while "/x" is equal on both sides and has to stay out of the
  // change.
  now.sources["a"] = ViewSourceStatus::loading(false);
  now.values["/y"] = v;
  auto change = data_view_change(before, now);
  ASSERT_TRUE(change);
  EXPECT_EQ(data_view_text(*change),
            R"({"sources":{"a":{"state":"loading","has_value":false}},"values":{"/y":{"status":"ready","value":1}}})");

  // Values compare as stored values: members in another order are the same value, 1 and 1.0 are not.
  struct Case {
    const char* was;
    const char* is;
    bool changed;
  } cases[] = {
      {R"({"a":1,"b":[1,{"c":2,"d":3}]})", R"({"b":[1,{"d":3,"c":2}],"a":1})", false},
      {"1", "1.0", true},
      {"[1,2]", "[2,1]", true},
      {R"({"a":1})", R"({"a":1,"b":null})", true},
  };
  // Both views hold one value under the same key and differ in nothing else, so the result hangs
  // on the comparison of the two values alone. Order counts in arrays but not among object
  // members, and a member that is null differs from one that is absent.
  for (const auto& c : cases) {
    DataView was;
    was.values["/x"].value = *json::parse(c.was);
    DataView is;
    is.values["/x"].value = *json::parse(c.is);
    EXPECT_EQ(data_view_change(was, is).has_value(), c.changed) << c.was << " -> " << c.is;
  }
}

// A clock that stands still until a test assigns `now`. The function it hands out keeps a pointer
// to this object and reads `now` at each call, so the clock must outlive the gates using it and
// must not be moved to another address.
struct FakeClock {
  WallTime now = WallTime(std::chrono::seconds(1'800'000'000));
  BackoffGates::NowFn fn() {
    return [this] { return now; };
  }
};

// A source's update time as the page shows it: local time with the zone's offset, "Z" for none.
TEST(RuntimeClock, UpdateTimesInLocalTime) {
  const char* before = std::getenv("TZ");
  // The text is copied before the loop because setenv may invalidate the pointer from getenv;
  // afterwards `before` serves just to tell whether the variable was set.
  const std::string saved = before ? before : "";
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {
      {"UTC0", "2026-12-18T10:05:07Z"},
      {"KST-9", "2026-12-18T19:05:07+09:00"},
      {"XST3:30", "2026-12-18T06:35:07-03:30"},
  };
  // 2026-12-18T10:05:07.250Z: the fraction is dropped.
  const WallTime t = WallTime(std::chrono::milliseconds(1797588307250LL));
  for (const auto& c : cases) {
    // POSIX zone strings count hours west of Greenwich as positive. "KST-9" is thus nine hours
    // ahead, 10:05:07 becoming 19:05:07+09:00, and "XST3:30" is behind, giving 06:35:07-03:30.
    // tzset must follow, so that the C library takes up the new zone.
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(rfc3339_local(t), c.want) << c.tz;
  }
  // The zone belongs to the whole process, so it is put back for the tests that run after this
  // one. The loop uses EXPECT and not ASSERT, which would return early and skip this step.
  if (before) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A loaded source is stale once its refresh interval has passed since its last load started, whatever its
// kind; a slow answer does not restart the interval, and a source without an interval stays fresh.
TEST(SourceMetaStale, TheRefreshIntervalCountsFromTheLastLoadStartForEveryKind) {
  auto parsed = def::parse_app_definition(R"json({"id":"w","name":"w","requires":{"blocks":36,"modules":{"store":1}},
    "permissions":[{"module":"http","id":"api","label":"","base_url":"https://api.example.test","paths":["/"]},
      {"module":"store","id":"store","label":"가게"}],
    "sources":{
      "every60":{"kind":"request","permission":"api","path":"/a","refresh_secs":60},
      "every120":{"kind":"request","permission":"api","path":"/b","refresh_secs":120},
      "never":{"kind":"request","permission":"api","path":"/c"},
      "index60":{"kind":"store","store":"index","permission":"store","server":"https://s.example","refresh_secs":60},
      "app60":{"kind":"store","store":"app","permission":"store","server":"https://s.example","id":"calc","refresh_secs":60},
      "indexes":{"kind":"store","store":"indexes","permission":"store","servers":["https://s.example"]}},
    "ui":{"type":"text","value":"x"}})json");
  // The definition is dereferenced just below, so a parse error has to end the test here, with its
  // message.
  ASSERT_TRUE(parsed) << parsed.error().message;
  WindowDataModel model;
  // The definition is moved into the facts, so `parsed` must not be read after this. The rows find
  // their interval by source name through the model.
  model.facts = make_definition_facts(std::make_shared<const def::AppDefinition>(std::move(*parsed)));
  using std::chrono::seconds;
  // Read once and used both for the start times and for the check, so the ages are exact: a row of
  // 59 seconds cannot drift to 60 on a slow machine.
  const SteadyTime now = std::chrono::steady_clock::now();
  // The telling rows are those where the two ages differ. For "every60" at 72 and 5, the load
  // began 72 seconds ago, past the 60 allowed, so it is stale although its answer is five seconds
  // old. The same 70 seconds make "every60" stale and leave "every120" fresh.
  struct Case {
    const char* source;
    int started_ago;   // seconds since the last load started
    int answered_ago;  // seconds since its answer came
    bool want;
  } cases[] = {
      {"every60", 70, 70, true},    {"every60", 59, 59, false}, {"every60", 72, 5, true},
      {"every120", 70, 70, false},  {"never", 7200, 7200, false}, {"index60", 72, 72, true},
      {"index60", 30, 30, false},   {"app60", 61, 1, true},       {"indexes", 7200, 7200, false},
  };
  for (const Case& c : cases) {
    SourceRuntime s;
    s.status = ViewSourceStatus::ready("2026-12-18T10:05:00Z");
    s.last_load_started = now - seconds(c.started_ago);
    s.response_steady = now - seconds(c.answered_ago);
    s.response_wall = WallTime(std::chrono::milliseconds(1797588300000LL));
    EXPECT_EQ(source_meta_of(model, c.source, s, now).stale, c.want)
        << c.source << " started " << c.started_ago << " s ago, answered " << c.answered_ago << " s ago";
  }
  // last_load_started stays at its default while the status is ready. "index60" has an interval,
  // so this shows that an interval without a start to count from never makes a source stale.
  SourceRuntime never_loaded;
  never_loaded.status = ViewSourceStatus::ready("2026-12-18T10:05:00Z");
  never_loaded.response_wall = WallTime(std::chrono::milliseconds(1797588300000LL));
  EXPECT_FALSE(source_meta_of(model, "index60", never_loaded, now).stale) << "no load has started";
}

TEST(RetryGates, DelaysDoubleUpToTenMinutesAndSuccessClearsOnlyAfterTheBlock) {
  FakeClock clock;
  BackoffGates gates(clock.fn());
  std::vector<std::int64_t> delays;
  // The clock does not move between failures, so failures recorded while the gate is closed count
  // too. The delay starts at 30 seconds and doubles to 480; the next step would be 960 and is held
  // at 600.
  for (int i = 0; i < 7; ++i) {
    WallTime until = gates.record_failure("h", std::nullopt);
    delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(until - clock.now).count());
  }
  EXPECT_EQ(delays, (std::vector<std::int64_t>{30, 60, 120, 240, 480, 600, 600}));

  BackoffGates g(clock.fn());
  // A delay named by the server, here 5 seconds, takes the place of the computed 30, but the
  // failure still counts as the first. That is why the next one without a named delay gets 60.
  WallTime until = g.record_failure("k", 5);
  EXPECT_EQ(until - clock.now, std::chrono::seconds(5));
  EXPECT_TRUE(g.check("k"));
  g.record_success("k");
  EXPECT_TRUE(g.check("k")) << "a success while closed changes nothing";
  clock.now = until;
  EXPECT_FALSE(g.check("k")) << "open at exactly blocked_until";
  EXPECT_EQ(g.record_failure("k", std::nullopt) - clock.now, std::chrono::seconds(60)) << "the count goes on after expiry";
  // Moves to the very end of the 60-second block. The gate is open again, so this success removes
  // the record, and the following failure starts over at 30 seconds.
  clock.now += std::chrono::seconds(60);
  g.record_success("k");
  EXPECT_FALSE(g.record("k"));
  EXPECT_EQ(g.record_failure("k", std::nullopt) - clock.now, std::chrono::seconds(30));

  EXPECT_FALSE(g.check("zero") );
  // The block ends at the moment it begins, and a gate is open at exactly its end time, so it
  // never closes.
  g.record_failure("zero", 0);
  EXPECT_FALSE(g.check("zero")) << "a retry-after of 0 leaves the gate open";
  // So many seconds do not fit into a clock's time point. The delay has to be limited before it is
  // added, or the end could wrap into the past and leave the gate open.
  g.record_failure("huge", std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(g.check("huge"));
  g.clear();
  EXPECT_FALSE(g.check("huge"));
}

// Eviction goes by the stored time inside the response, not by the order of the calls, which is
// why the test hands out the times itself.
TEST(RequestCacheTest, HoldsAtMost256AndReplacesEqualKeysInPlace) {
  RequestCache cache;
  auto base = std::chrono::steady_clock::now();
  // Entry i is stored at base plus i seconds, which fills the cache to its limit with "/0" as the
  // oldest.
  for (int i = 0; i < 256; ++i) {
    cache.put(CacheKey{"app", "api", "/" + std::to_string(i), {}, false},
              CachedResponse{json::Value(i), std::nullopt, base + std::chrono::seconds(i), {}, false});
  }
  // Writes to an existing key at the limit: the size stays 256 and nothing is evicted. The time
  // one second before base makes "/5" older than "/0".
  cache.put(CacheKey{"app", "api", "/5", {}, false},
            CachedResponse{json::Value("new"), std::nullopt, base - std::chrono::seconds(1), {}, false});
  EXPECT_EQ(cache.size(), 256u);
  EXPECT_EQ(cache.lookup(CacheKey{"app", "api", "/5", {}, false})->value, json::Value("new"));
  // "/5" now holds the oldest stored time, so the 257th key evicts it.
  cache.put(CacheKey{"app", "api", "/new", {}, false}, CachedResponse{json::Value(0), std::nullopt, base, {}, false});
  EXPECT_EQ(cache.size(), 256u);
  EXPECT_FALSE(cache.lookup(CacheKey{"app", "api", "/5", {}, false}));
  EXPECT_TRUE(cache.lookup(CacheKey{"app", "api", "/0", {}, false}));
  EXPECT_FALSE(cache.lookup(CacheKey{"app", "api", "/0", {}, true})) << "the text flag is part of the key";
  // Goes by the permission id, the second member of the key. A stale entry can still be looked up,
  // with its flag set, whereas forget removes the entries.
  cache.mark_stale("api");
  EXPECT_TRUE(cache.lookup(CacheKey{"app", "api", "/0", {}, false})->stale);
  cache.forget("api");
  EXPECT_EQ(cache.size(), 0u);
}

// The pool's one thread is taken by the root task, which waits for children that wait for
// grandchildren. This can end only because wait runs queued tasks itself; a wait that merely
// blocked would hang here for good.
TEST(TaskPoolTest, AWaitingTaskRunsQueuedTasksSoOneThreadNeverDeadlocks) {
  TaskPool pool(1);
  std::atomic<int> leaves{0};
  auto root = pool.submit([&] {
    std::vector<TaskPool::Handle> children;
    for (int i = 0; i < 5; ++i) {
      children.push_back(pool.submit([&] {
        // Five children each add one leaf and wait for a grandchild that adds another, which makes
        // the 10 expected below.
        auto grandchild = pool.submit([&] { ++leaves; });
        pool.wait(grandchild);
        ++leaves;
      }));
    }
    // The exception must not leave the pool or reach wait_all: the waiting task goes on, and the
    // other children's counts are unaffected.
    children.push_back(pool.submit([] { throw std::runtime_error("a task that fails ends alone"); }));
    pool.wait_all(children);
  });
  // The tasks hold references to `pool` and `leaves`, so the root must be done before the counts
  // are read and the locals go away.
  pool.wait(root);
  EXPECT_EQ(leaves.load(), 10);
  EXPECT_EQ(pool.queued(), 0u);
}

// Gives each test its own temporary folder and a host rooted in it. The order of the members
// matters: root is initialized from folder, so folder must be declared first, and being destroyed
// last it also outlives the host.
class FileLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<TestHost>("", root);
  }
  // Creates the parent folders as needed. The stream is a temporary, closed at the end of the
  // statement, so the bytes are there for the next load; binary mode keeps them exactly as given.
  void write(const std::string& rel, std::string_view bytes) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << bytes;
  }
  // The source is always named "src", the name the expected messages contain. With `text` false
  // the answer is read as JSON where the kind of load makes that difference.
  SourceLoadResult load(const SourceRequest& request, bool text = false) {
    return load_source_plan(*host, definition, "w", "src", request, text);
  }
  // Returns an empty string for a value and also for an error without an id, so an empty result
  // alone does not prove that a load succeeded.
  std::string error_id(const SourceLoadResult& r) {
    auto* e = std::get_if<CoreError>(&r);
    return e && e->id ? *e->id : "";
  }
  qv::test_support::TempDir folder{"qv-runtime-files"};
  std::filesystem::path root = folder.path;
  std::unique_ptr<TestHost> host;
  // Left empty: the permission "f" used by these loads is declared nowhere in it, and the file and
  // folder loads still work.
  def::AppDefinition definition;
};

TEST_F(FileLoads, FilesUpToSixteenMebibytesAndTheirErrors) {
  // Two bytes short of 16 MiB, so that the brackets bring the file to exactly 16,777,216 bytes,
  // the largest size accepted. With only spaces between them it is still valid JSON, an empty
  // array.
  std::string big(16 * 1024 * 1024 - 2, ' ');
  write("exact.json", "[" + big + "]");
  auto ok = load(data::FileFetch{"f", "exact.json", def::SourceFormat::Json});
  ASSERT_TRUE(std::holds_alternative<json::Value>(ok)) << error_id(ok);
  EXPECT_TRUE(std::get<json::Value>(ok).is_array());

  // One more space makes 16,777,217 bytes, a single byte over the limit.
  write("over.json", "[" + big + " ]");
  auto over = load(data::FileFetch{"f", "over.json", def::SourceFormat::Json});
  ASSERT_EQ(error_id(over), "DATA_SOURCE_FILE_TOO_LARGE");
  EXPECT_EQ(std::get<CoreError>(over).message,
            "원천 src: 파일이 허용 크기 16MB보다 큽니다. 더 작은 파일을 지정하세요. 파일: over.json");
  EXPECT_TRUE(std::get<CoreError>(over).details.empty());

  // The byte 0xFF occurs nowhere in valid UTF-8. The same file fails in both formats, each with
  // its own error id, and the JSON failure adds one detail.
  write("bad.txt", "a\xff");
  EXPECT_EQ(error_id(load(data::FileFetch{"f", "bad.txt", def::SourceFormat::Text})), "DATA_SOURCE_FILE_TEXT_INVALID");
  auto not_json = load(data::FileFetch{"f", "bad.txt", def::SourceFormat::Json});
  EXPECT_EQ(error_id(not_json), "DATA_SOURCE_FILE_JSON_INVALID");
  EXPECT_EQ(std::get<CoreError>(not_json).details.size(), 1u);
  auto missing = load(data::FileFetch{"f", "none.json", def::SourceFormat::Json});
  EXPECT_EQ(error_id(missing), "DATA_SOURCE_FILE_NOT_FOUND");
  EXPECT_EQ(std::get<CoreError>(missing).code, ErrorCode::NotFound);
  write("t.txt", "hello");
  EXPECT_EQ(std::get<json::Value>(load(data::FileFetch{"f", "t.txt", def::SourceFormat::Text})), json::Value("hello"));

  EXPECT_TRUE(std::get<json::Value>(load(data::NoFetch{})).is_null());
  // A declaration that could not be turned into a request carries its reason along; the load
  // touches no file and puts that reason at the end of the message.
  auto invalid = load(InvalidFetch{"올바르지 않은 파일 경로입니다"});
  EXPECT_EQ(std::get<CoreError>(invalid).message,
            "원천 src의 선언을 실행할 수 없습니다. 앱 정의의 원천 이름과 설정을 고치세요. 원인: 올바르지 않은 파일 경로입니다");
}

// std::get throws when the load returned an error, so a failed listing shows up as an exception in
// the test and not as an empty list.
std::vector<std::string> paths_of(const SourceLoadResult& r) {
  std::vector<std::string> out;
  for (const auto& e : std::get<json::Value>(r).items()) out.emplace_back(e.at("path").as_string());
  return out;
}

TEST_F(FileLoads, FolderListingsSortFoldersFirstFilterAndStopAtLinksAndLimits) {
  // The .git folder appears in none of the listings below, although it lies directly in the listed
  // root.
  write(".git/config", "x");
  write("b.TXT", "12345");
  write("a.md", "");
  write("Z/inner.txt", "");
  write("Z/other.md", "");
  // Leads from inside Z back to the root, so a recursive walk that followed it would go round in
  // circles.
  std::filesystem::create_directory_symlink(root, root / "Z" / "loop");

  auto all = load(data::FolderFetch{"f", "", false, {}});
  EXPECT_EQ(paths_of(all), (std::vector<std::string>{"Z", "a.md", "b.TXT"}));
  const json::Value& b = std::get<json::Value>(all)[2];
  // The first 62 characters end right after the word size, leaving out the modification time,
  // which differs from run to run. The extension is given in lower case although the file is named
  // b.TXT.
  EXPECT_EQ(json::to_string(b).substr(0, 62), R"({"name":"b.TXT","path":"b.TXT","kind":"file","ext":"txt","size)");
  EXPECT_EQ(b.at("size"), json::Value(5));
  EXPECT_TRUE(b.at("modified").as_string().ends_with("+00:00"));

  // The filter ignores case and applies to files: a flat listing keeps the folder Z so that it can
  // still be opened. The recursive one on the next line leaves folders out and shows the matching
  // files inside them.
  EXPECT_EQ(paths_of(load(data::FolderFetch{"f", "", false, {"txt"}})), (std::vector<std::string>{"Z", "b.TXT"}));
  EXPECT_EQ(paths_of(load(data::FolderFetch{"f", "", true, {"txt"}})), (std::vector<std::string>{"b.TXT", "Z/inner.txt"}));
  // The link back to the root is a file entry (not followed), listed once.
  EXPECT_EQ(paths_of(load(data::FolderFetch{"f", "Z", true, {}})),
            (std::vector<std::string>{"Z/inner.txt", "Z/loop", "Z/other.md"}));
  auto missing = load(data::FolderFetch{"f", "nope", false, {}});
  EXPECT_EQ(error_id(missing), "DATA_SOURCE_FOLDER_NOT_FOUND");

  // Lower case of every letter, not only ASCII ones: "äa" before "Äb" (by bytes "Ä" comes first).
  write("u/\xc3\x84" "b.txt", "");
  write("u/\xc3\xa4" "a.txt", "");
  write("u/B.txt", "");
  EXPECT_EQ(paths_of(load(data::FolderFetch{"f", "u", false, {}})),
            (std::vector<std::string>{"u/B.txt", "u/\xc3\xa4" "a.txt", "u/\xc3\x84" "b.txt"}));

  // One file more than a listing holds. The result is cut to 5000 entries and is still a value,
  // not an error.
  for (int i = 0; i < 5001; ++i) write("many/" + std::to_string(i), "");
  EXPECT_EQ(std::get<json::Value>(load(data::FolderFetch{"f", "many", false, {}})).size(), 5000u);
}

// A link is an entry of its own, never a folder: it is listed once with kind "file" and a recursive
// listing does not walk into it, wherever it leads (a folder beside it, the folder above, back round).
TEST_F(FileLoads, LinksToFoldersAreListedAsLinksAndNotWalkedInto) {
  write("f1/Z", "z");
  write("loop/sub/x.txt", "xx");
  write("plain.txt", "1234");
  // Relative targets are resolved from the folder that holds the link: "../f1" from loop is the
  // root's f1, ".." is the root itself, and "../../loop" from loop/sub is loop again.
  std::filesystem::create_directory_symlink("../f1", root / "loop" / "f1link");
  std::filesystem::create_directory_symlink("..", root / "loop" / "up");
  std::filesystem::create_directory_symlink("../../loop", root / "loop" / "sub" / "back");
  std::filesystem::create_symlink("../plain.txt", root / "loop" / "filelink");
  auto listed = load(data::FolderFetch{"f", "loop", true, {}});
  ASSERT_TRUE(std::holds_alternative<json::Value>(listed)) << error_id(listed);
  std::vector<std::string> got;
  for (const auto& e : std::get<json::Value>(listed).items()) {
    got.push_back(std::string(e.at("path").as_string()) + " " + std::string(e.at("kind").as_string()) + " " + std::to_string(e.at("size").as_uint()));
  }
  // Nothing from f1 appears, so f1link was not entered. A link to a folder has size 0, while
  // filelink reports the 4 bytes of its target. The real folder comes first, then the rest by
  // path, "f1link" before "filelink" because "1" sorts before "i".
  EXPECT_EQ(got, (std::vector<std::string>{"loop/sub dir 0", "loop/f1link file 0", "loop/filelink file 4",
                                           "loop/sub/back file 0", "loop/sub/x.txt file 2", "loop/up file 0"}));
}

TEST(RequestLoads, StatusesBodiesAndServerNames) {
  // The server comes first because the host is built with its address. The permissions name
  // example hosts, which appear in the messages, while the requests are answered by this local
  // server.
  LoopbackServer server;
  TestHost host(server.url());
  auto def = host.add_app(R"({"id":"a","name":"a","requires":{"blocks":36},"permissions":[
      {"module":"http","id":"api","label":" ","base_url":"https://api.example.test","paths":["/"]},
      {"module":"http","id":"named","label":"날씨","base_url":"https://w.example.test","paths":["/"]}],
      "ui":{"type":"text","value":"x"}})");
  struct Case {
    int status;
    std::string body;
    std::string want;  // error id, or the value's JSON text
  };
  // The rows mark the edges of success: 299 is still read as a value and 302 is already a failure.
  // An empty 204 reads as null, but a 200 whose body is not JSON is an error.
  std::vector<Case> cases = {
      {200, R"({"a":1})", R"({"a":1})"},
      {299, "[1]", "[1]"},
      {204, "", "null"},
      {302, "", "DATA_SOURCE_RESPONSE_STATUS_FAILED"},
      {403, R"({"detail":{"message":"no   way"}})", "DATA_SOURCE_RESPONSE_DENIED"},
      {404, "", "DATA_SOURCE_RESPONSE_NOT_FOUND"},
      {503, "", "DATA_SOURCE_RESPONSE_SERVER_ERROR"},
      {200, "not json", "DATA_SOURCE_RESPONSE_JSON_INVALID"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A copy of the row, which the handler copies again, so the answer does not depend on the
    // loop's variables. The path carries the row's index, so no row can get another's answer.
    const Case c = cases[i];
    std::string path = "/c" + std::to_string(i);
    server.on(path, [c](const std::string&, const std::string&) { return LoopbackServer::Answer{c.status, c.body, {}, {}}; });
    auto r = load_source_plan(host, *def, "w", "src", data::RequestFetch{"api", path, {}}, false);
    if (auto* v = std::get_if<json::Value>(&r)) EXPECT_EQ(json::to_string(*v), c.want) << c.status;
    else EXPECT_EQ(std::get<CoreError>(r).id.value_or(""), c.want) << c.status;
    // The blank label makes the message fall back to the host of the base address. The server's
    // own words come first in the details, with the three spaces of "no   way" squeezed to one.
    if (c.status == 403) {
      const auto& e = std::get<CoreError>(r);
      EXPECT_EQ(e.message, "api.example.test의 서버가 자료를 읽을 권한이 없다고 응답했습니다. 연결 설정이나 로그인을 확인하세요.");
      EXPECT_EQ(e.details, (std::vector<std::string>{"원인: no way", "HTTP 상태: 403", "원천: src", "경로: " + path,
                                                      "호스트: api.example.test"}));
    }
  }
  // The same empty 204 that gives null as JSON gives an empty string when the source is read as
  // text.
  server.on("/t", [](const std::string&, const std::string&) { return LoopbackServer::Answer{204, "", {}, {}}; });
  auto text = load_source_plan(host, *def, "w", "src", data::RequestFetch{"api", "/t", {}}, true);
  EXPECT_EQ(std::get<json::Value>(text), json::Value(""));
  // The literal is split before "b" because b is a hex digit and would otherwise be taken into the
  // \xc3 escape. 0xFF is bad by itself, and 0xC3 begins a pair that "b" cannot complete, hence two
  // replacement characters.
  server.on("/bytes", [](const std::string&, const std::string&) { return LoopbackServer::Answer{200, "a\xff\xc3" "b", {}, {}}; });
  auto bytes = load_source_plan(host, *def, "w", "src", data::RequestFetch{"api", "/bytes", {}}, true);
  EXPECT_EQ(std::get<json::Value>(bytes), json::Value("a\xef\xbf\xbd\xef\xbf\xbd" "b")) << "each bad sequence reads as U+FFFD";
  server.on("/n", [](const std::string&, const std::string&) { return LoopbackServer::Answer{500, "", {}, {}}; });
  auto named = load_source_plan(host, *def, "w", "src", data::RequestFetch{"named", "/n", {}}, false);
  EXPECT_EQ(std::get<CoreError>(named).message, "날씨의 서버에 오류가 났습니다.");
  // A 429 has its own alternative in the result, not a CoreError, so the caller gets the delay as
  // a number: the header text "120" becomes 120.
  server.on("/r", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{429, "", {{"retry-after", "120"}}, {}};
  });
  auto limited = load_source_plan(host, *def, "w", "src", data::RequestFetch{"api", "/r", {}}, false);
  EXPECT_EQ(std::get<LoadRateLimited>(limited).retry_after, 120u);
}

// How a failed response names its server: a label unless it is only white space (of any script), else
// the base address's host, else "서버"; and a store load needs a store permission of that id.
TEST(RequestLoads, ServerNamesAndUndeclaredStorePermissions) {
  LoopbackServer server;
  TestHost host(server.url());
  auto def = host.add_app(R"({"id":"a","name":"a","requires":{"blocks":36},"permissions":[
      {"module":"http","id":"wide","label":"\u3000 ","base_url":"https://wide.example.test","paths":["/"]},
      {"module":"http","id":"nohost","label":"","base_url":"no address","paths":["/"]},
      {"module":"connection","id":"shop","connection":"shop","access":"read","label":"s"}],
      "ui":{"type":"text","value":"x"}})");
  server.on("/e", [](const std::string&, const std::string&) { return LoopbackServer::Answer{500, "", {}, {}}; });
  struct Case {
    std::string permission, message;
  };
  for (const Case& c : std::vector<Case>{{"wide", "wide.example.test의 서버에 오류가 났습니다."},
                                         {"nohost", "서버의 서버에 오류가 났습니다."}}) {
    auto r = load_source_plan(host, *def, "w", "src", data::RequestFetch{c.permission, "/e", {}}, false);
    ASSERT_TRUE(std::holds_alternative<CoreError>(r)) << c.permission;
    EXPECT_EQ(std::get<CoreError>(r).message, c.message);
  }
  // The id "shop" is declared, but for the connection module. The store load therefore treats it
  // as undeclared, so finding the id is not enough: the module must match too.
  auto store = load_source_plan(host, *def, "w", "src", data::StoreIndexFetch{"shop", "https://store.test"}, false);
  ASSERT_TRUE(std::holds_alternative<CoreError>(store));
  EXPECT_EQ(std::get<CoreError>(store).id, "STORECLIENT_SOURCE_PERMISSION_UNDECLARED");
  EXPECT_EQ(std::get<CoreError>(store).message,
            "스토어 원천의 권한 shop이 선언되지 않았습니다. 앱 작성자가 스토어 권한을 선언해야 합니다.");
}

TEST(Paging, CursorsItemsAndMerges) {
  // Every cursor is computed as if 20 items and one page were loaded; the expression sees these as
  // $loaded and $pages, which gives "20/1" below. The outer result holds an error, the inner
  // optional is empty when there is no further page.
  auto cursor = [](std::string_view next, std::string_view page) {
    return page_next_cursor("s", next, parse(page), 20, 1);
  };
  EXPECT_EQ(*cursor("next", R"({"next":7})"), std::optional<std::string>("7"));
  EXPECT_EQ(*cursor("next", R"({"next":2.5})"), std::optional<std::string>("2.5"));
  EXPECT_EQ(*cursor("next", R"({"next":""})"), std::nullopt);
  EXPECT_EQ(*cursor("next", R"({"next":false})"), std::nullopt);
  EXPECT_EQ(*cursor("$loaded & '/' & $pages", "{}"), std::optional<std::string>("20/1"));
  // False means the end, but true names no page and is refused. A list is refused under the same
  // kind of check, while an expression that cannot be parsed, such as "(", has an error id of its
  // own.
  EXPECT_EQ(cursor("next", R"({"next":true})").error().message,
            "원천 s의 다음 쪽 식이 사용할 수 없는 참/거짓 값을 냈습니다. 앱 정의의 page.next를 고치세요.");
  EXPECT_EQ(cursor("next", R"({"next":[1]})").error().id, "DATA_SOURCE_PAGE_NEXT_INVALID");
  EXPECT_EQ(cursor("(", "{}").error().id, "DATA_SOURCE_PAGE_NEXT_FAILED");

  // The members are the query parameter, the expression for the next cursor and the place of the
  // items.
  def::PageDecl page{"cursor", "next", "data.items"};
  json::Value value = parse(R"({"data":{"items":[1,2]},"next":"b","keep":true})");
  PagingState state = first_page_state("s", page, value);
  EXPECT_EQ(state.pages, 1u);
  EXPECT_EQ(state.next, std::optional<std::string>("b"));
  // Appends the new items to the first page's value and takes nothing else from the second page:
  // "next" and "keep" in the value stay as they were. The cursor lives in the state, where the
  // null ends the paging.
  merge_page("s", page, state, value, parse(R"({"data":{"items":[3]},"next":null,"keep":false})"));
  EXPECT_EQ(json::to_string(value), R"({"data":{"items":[1,2,3]},"next":"b","keep":true})");
  EXPECT_EQ(state.pages, 2u);
  EXPECT_FALSE(state.next);

  // Here "data" is itself an array, so the path data.items does not lead to a list, even though an
  // element inside has one. The error is kept in the state instead of being thrown.
  PagingState bad = first_page_state("s", def::PageDecl{"c", "next", "data.items"}, parse(R"({"data":[{"items":[]}]})"));
  EXPECT_EQ(bad.more, PagingState::More::Failed);
  EXPECT_EQ(bad.more_error->message,
            "원천 s의 항목 위치 data.items가 배열이 아닙니다. 앱 정의의 page.items와 응답 형식을 확인하세요.");
  // An empty item path means that the whole answer is the list. Its three items make $loaded 3,
  // and the cursor becomes the text "3".
  PagingState whole = first_page_state("s", def::PageDecl{"c", "$loaded", ""}, parse("[1,2,3]"));
  EXPECT_EQ(whole.next, std::optional<std::string>("3"));

  const SourceRequest given = data::RequestFetch{"api", "/p", {{"cursor", "old"}, {"x", "1"}}};
  // Replaces a parameter that is already there and keeps the others. A name not yet present is
  // added, so "after" brings the two parameters to three.
  SourceRequest with = source_plan_with_query_param(given, "cursor", "new");
  EXPECT_EQ(std::get<data::RequestFetch>(with),
            (data::RequestFetch{"api", "/p", {{"cursor", "new"}, {"x", "1"}}}));
  EXPECT_EQ(std::get<data::RequestFetch>(given).query.at("cursor"), "old");  // the given request is only read
  EXPECT_EQ(std::get<data::RequestFetch>(source_plan_with_query_param(with, "after", "7")).query.size(), 3u);
  // Requests of the other kinds carry no query and come back as they were.
  const SourceRequest file = data::FileFetch{"files", "a.json", def::SourceFormat::Json};
  EXPECT_EQ(source_plan_with_query_param(file, "cursor", "new"), file);
  EXPECT_EQ(source_plan_with_query_param(SourceRequest{data::NoFetch{}}, "cursor", "new"), SourceRequest{data::NoFetch{}});
}

}  // namespace
}  // namespace qv::runtime
