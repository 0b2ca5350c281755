// "data.act": state writes merged into one commit and seen by later steps (the profiler counting the
// commits saved), calls through a loopback server, refreshes, the failures that stop a list after
// committing what came before, the window state limit, a cancelled import, storage held back per step,
// a window that closes while its action runs or between its steps, and button grid presses answered
// from the grid's current buttons.

#include <gtest/gtest.h>

#include <condition_variable>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

using testing::LoopbackServer;
using testing::TestHost;

// The tests address these lists by child index: 2 is "add", 3 "bad", 4 "undeclared" and 5 "big". A
// child inserted before them shifts the pointers. Child 0 is a text without an on_click, which
// serves as the pointer to a missing action.
constexpr const char* kTodo = R"json({"id":"todo","name":"할 일","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"할 일 서버","base_url":"https://todo.example.test","paths":["/"],
                  "access":"readwrite"}],
  "state":{"text":"","count":0},
  "sources":{"items":{"kind":"request","permission":"api","path":"/items"}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$count($data.items)"}},
    {"type":"text","value":{"expr":"$state.text & '/' & $string($state.count)"}},
    {"type":"button","label":"add","on_click":[
      {"set_state":"text","value":{"expr":"$event"}},
      {"set_state":"count","value":{"expr":"$state.count + 1"}},
      {"call":{"permission":"api","method":"POST","path":"/items","body":{"expr":"{'text': $state.text}"}}},
      {"refresh":["items"]}]},
    {"type":"button","label":"bad","on_click":[
      {"set_state":"count","value":5},
      {"call":{"permission":"api","method":"DELETE","path":"/fail"}},
      {"set_state":"text","value":"never"}]},
    {"type":"button","label":"undeclared","on_click":[{"set_state":"nope","value":1}]},
    {"type":"button","label":"big","on_click":[{"set_state":"text","value":{"expr":"$pad('', 70000, 'x')"}}]}
  ]}})json";

// Member order matters: the host is built from the server's address, and the runtime, declared
// after both, is destroyed before them.
struct Fixture {
  LoopbackServer server;
  TestHost host{server.url()};
  std::unique_ptr<DataRuntime> runtime;
  std::vector<std::string> items;
  std::mutex mu;

  explicit Fixture(std::function<void(const std::string&, std::size_t)> step_resolved = {}) {
    host.add_app(kTodo);
    // Writes the items as a JSON array: none gives [], one item "seed" gives ["seed"]. The texts
    // are not escaped, so an item must not hold quotes or backslashes.
    server.on("/items", [this](const std::string&, const std::string&) {
      std::lock_guard lock(mu);
      std::string body = "[";
      for (std::size_t i = 0; i < items.size(); ++i) body += (i ? ",\"" : "\"") + items[i] + "\"";
      return LoopbackServer::Answer{200, body + "]", {}, {}};
    });
    server.on("/fail", [](const std::string&, const std::string&) {
      return LoopbackServer::Answer{409, R"({"error":"already gone"})", {}, {}};
    });
    DataRuntimeOptions options;
    options.ticker = false;
    options.step_resolved = std::move(step_resolved);
    runtime = std::make_unique<DataRuntime>(host, options);
    // The hook calls through the runtime pointer, so it is set only once that pointer is filled.
    // It tells the runtime of each commit the host reports.
    host.on_commit = [this] { runtime->state_changed(); };
    data::JsonMap state;
    state["text"] = json::Value("");
    state["count"] = json::Value(0);
    host.open_window("w1", "todo", 1, state);
    // The window has to be open in the host before it is attached. Waiting for idle afterwards
    // lets the first load of "items" finish, so each test starts from a settled view.
    EXPECT_TRUE(runtime->attach("w1", {}));
    runtime->wait_idle();
  }
  // The whole pointer text is the key under "values"; it is not walked step by step.
  json::Value value(const std::string& pointer) {
    auto r = runtime->read("w1");
    return data_view_json(r->view).at("values").at(pointer);
  }
};

TEST(DataActionTest, StateWritesMergeIntoOneCommitThenCallAndRefreshRun) {
  Fixture f;
  EXPECT_EQ(json::to_string(f.value("/ui/children/0/value")), R"({"status":"ready","value":0.0})");
  // The server stores what the call sends; the refresh that follows reads it back.
  f.server.on("/items", [&f](const std::string&, const std::string&) {
    std::lock_guard lock(f.mu);
    std::string body = "[";
    for (std::size_t i = 0; i < f.items.size(); ++i) body += (i ? ",\"" : "\"") + f.items[i] + "\"";
    return LoopbackServer::Answer{200, body + "]", {}, {}};
  });
  // Added after the first load, so the view still counts 0 until the refresh step reads the list
  // again. The handler answers from items alone, and this one entry gives the 1.0 expected at the
  // end.
  f.items.push_back("seed");
  // The event "milk" becomes text, count goes from 0 to 1, both are committed, and only then is
  // the call's body computed from the state. The second child therefore shows "milk/1".
  auto sequence = f.runtime->act("w1", "/ui/children/2/on_click", json::Value("milk"), std::nullopt, std::nullopt);
  ASSERT_TRUE(sequence) << sequence.error().message;
  EXPECT_EQ(*sequence, 1u) << "two state steps, one commit";
  auto calls = f.host.calls();
  // The source's own loads of /items are not among the recorded calls, so the list's POST is the
  // only entry.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].body, R"({"text":"milk"})") << "the call sees the state the earlier steps wrote";
  f.runtime->wait_idle();
  EXPECT_EQ(json::to_string(f.value("/ui/children/1/value")), R"({"status":"ready","value":"milk/1"})");
  EXPECT_EQ(json::to_string(f.value("/ui/children/0/value")), R"({"status":"ready","value":1.0})")
      << "the refresh step reloaded the source";
}

TEST(DataActionTest, FailuresCommitWhatCameBeforeAndStopTheList) {
  Fixture f;
  // The list sets count to 5, then its DELETE is answered with 409. The pending write is committed
  // before the call goes out, so the failure cannot take it back.
  auto failed = f.runtime->act("w1", "/ui/children/3/on_click", json::Value(), std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().id, "CONN_REQUEST_SERVER_RESPONSE_FAILED");
  // The text starts with the permission's label, and its cause is the "error" member of the
  // server's JSON body. The status goes into the details.
  EXPECT_EQ(failed.error().message,
            "할 일 서버의 서버가 요청을 실패로 응답했습니다. 원인을 보고 고칠 수 없으면 에이전트에게 이 오류 코드를 전하세요. 원인: already gone");
  EXPECT_EQ(failed.error().details, std::vector<std::string>{"HTTP 409"});
  auto read = f.runtime->read("w1");
  EXPECT_EQ(read->state.at("count"), json::Value(5)) << "committed before the call ran";
  EXPECT_EQ(read->state.at("text"), json::Value("")) << "the step after the failure did not run";

  // Four refusals, each with its own id: a key the definition's state lacks, a text of 70,000
  // characters against a limit of 65,536 bytes, an element without an action, and a window that
  // was never opened.
  EXPECT_EQ(f.runtime->act("w1", "/ui/children/4/on_click", json::Value(), std::nullopt, std::nullopt).error().id,
            "DATA_ACT_STATE_KEY_NOT_DECLARED");
  EXPECT_EQ(f.runtime->act("w1", "/ui/children/5/on_click", json::Value(), std::nullopt, std::nullopt).error().id,
            "DATA_ACT_STATE_TOO_LARGE");
  EXPECT_EQ(f.runtime->act("w1", "/ui/children/0/on_click", json::Value(), std::nullopt, std::nullopt).error().id,
            "DATA_ACT_ACTION_NOT_FOUND");
  EXPECT_EQ(f.runtime->act("zz", "/ui/children/2/on_click", json::Value(), std::nullopt, std::nullopt).error().id,
            "DATA_ACT_ACTION_WINDOW_NOT_FOUND");
}

TEST(DataActionTest, AStateStepWhoseWindowClosedDropsTheListsWrites) {
  // The window closes between the resolution of a state step and its checks: nothing is committed,
  // neither the step's own value nor what earlier state steps of the list wrote.
  for (std::size_t close_at : {0u, 1u}) {
    // Closing at step 0 leaves no earlier write to drop. Closing at step 1 happens while the text
    // "milk" from step 0 is still pending, which shows that pending writes are dropped too.
    SCOPED_TRACE(close_at);
    // The callback is handed to the constructor before the fixture's address can be stored, so it
    // reaches the fixture through this pointer. That works because steps are resolved only once
    // act() runs, after the pointer is set.
    Fixture* fixture = nullptr;
    Fixture f([&](const std::string& window_id, std::size_t step) {
      if (step != close_at) return;
      fixture->host.close_window(window_id);
      fixture->runtime->state_changed();
    });
    fixture = &f;
    // Comparing with a count taken just before the action keeps commits made during set-up out of
    // the check.
    const std::uint64_t before = f.host.commits.load();
    auto failed = f.runtime->act("w1", "/ui/children/2/on_click", json::Value("milk"), std::nullopt, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().id, "DATA_ACT_STATE_WINDOW_NOT_FOUND");
    EXPECT_EQ(failed.error().message, "상태를 바꿀 창이 더 이상 없습니다. 앱 열기에서 앱을 다시 여세요.");
    EXPECT_EQ(failed.error().details, std::vector<std::string>{"window: w1"});
    EXPECT_EQ(f.host.commits.load(), before);
    EXPECT_TRUE(f.host.calls().empty()) << "the steps after the failure did not run";
  }
}

// Three grids take their buttons from three places: a fixed list, the state key "keys" and the
// source "keys", which share a name but are read separately. A press writes label and key, as in
// "one/1". The last child is a plain button that writes out the item it was given.
constexpr const char* kPad = R"json({"id":"pad","name":"패드","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://pad.example.test","paths":["/"]}],
  "state":{"keys":[],"picked":""},
  "sources":{"keys":{"kind":"request","permission":"api","path":"/keys"}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"button_grid","columns":3,"buttons":[{"key":"1","label":"one"},{"key":"2","label":"two","disabled":true}],
     "on_press":[{"set_state":"picked","value":{"expr":"$item.label & '/' & $event"}}]},
    {"type":"button_grid","columns":2,"buttons":{"state":"keys"},
     "on_press":[{"set_state":"picked","value":{"expr":"$item.label & '/' & $event"}}]},
    {"type":"button_grid","columns":2,"buttons":{"expr":"$data.keys"},
     "on_press":[{"set_state":"picked","value":{"expr":"$item.label & '/' & $event"}}]},
    {"type":"button","label":"plain","on_click":[{"set_state":"picked","value":{"expr":"$string($item)"}}]}
  ]}})json";

TEST(DataActionTest, AButtonGridPressUsesTheGridsCurrentButton) {
  LoopbackServer server;
  TestHost host{server.url()};
  host.add_app(kPad);
  // The source never receives data, so the third grid's expression has no value to take buttons
  // from.
  server.on("/keys", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{503, R"({"message":"down"})", {}, {}};
  });
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  host.on_commit = [&runtime] { runtime.state_changed(); };
  data::JsonMap state;
  // Both entries carry the key "a", which makes the second grid's list invalid until the test
  // replaces it below.
  state["keys"] = *json::parse(R"([{"key":"a","label":"A"},{"key":"a","label":"again"}])");
  state["picked"] = json::Value("");
  host.open_window("w1", "pad", 1, state);
  ASSERT_TRUE(runtime.attach("w1", {}));
  runtime.wait_idle();

  // The page's own item is never used: the grid's button is.
  const json::Value forged = *json::parse(R"({"key":"1","label":"forged"})");
  // The first row proves that the page's item is ignored: key "1" finds the definition's label
  // "one", although the item sent says "forged". The number 1 is refused where the text "1" is
  // accepted, because a press must carry its key as text. The plain button has no list to look in,
  // so there the page's item does reach $item.
  struct Case {
    const char* pointer;
    json::Value event;
    const char* result;  // the error id, or the picked text
  } cases[] = {
      {"/ui/children/0/on_press", json::Value("1"), "one/1"},
      {"/ui/children/0/on_press", json::Value("2"), "DATA_ACT_BUTTON_GRID_KEY_DISABLED"},
      {"/ui/children/0/on_press", json::Value("9"), "DATA_ACT_BUTTON_GRID_KEY_NOT_FOUND"},
      {"/ui/children/0/on_press", json::Value(1), "DATA_ACT_BUTTON_GRID_EVENT_INVALID"},
      {"/ui/children/1/on_press", json::Value("a"), "DATA_ACT_BUTTON_GRID_INVALID"},  // the key twice
      {"/ui/children/2/on_press", json::Value("a"), "DATA_ACT_BUTTON_GRID_EXPR_NOT_READY"},
      {"/ui/children/3/on_click", json::Value("1"), R"({"key":"1","label":"forged"})"},  // not a grid
  };
  for (const auto& c : cases) {
    auto acted = runtime.act("w1", c.pointer, c.event, forged, std::nullopt);
    // Success yields the text now in "picked" and failure yields the error id, so one comparison
    // covers both. A press that succeeds where a refusal is expected shows up as a mismatch.
    const std::string got =
        acted ? std::string(runtime.read("w1")->state.at("picked").as_string()) : acted.error().id.value_or("");
    EXPECT_EQ(got, c.result) << c.pointer << " " << json::to_string(c.event);
  }
  auto missing = runtime.act("w1", "/ui/children/0/on_press", json::Value("9"), forged, std::nullopt);
  EXPECT_EQ(missing.error().message, "누른 단추가 목록에 더 이상 없습니다: 9. 바뀐 목록에서 다시 누르세요.");
  // The detail points at the grid's "buttons", where the key was looked for, and not at the
  // on_press that was called.
  EXPECT_EQ(missing.error().details, std::vector<std::string>{"pointer: /ui/children/0/buttons"});

  // Buttons from the state as they stand now.
  host.set_state("w1", "keys", *json::parse(R"([{"key":"a","label":"A"},{"key":"b","label":"B"}])"));
  // The new list was put into the host directly and not by an action, so the runtime is told here.
  // With "a" and "b" now distinct, the grid refused above accepts a press, and key "b" gives
  // "B/b".
  runtime.state_changed();
  ASSERT_TRUE(runtime.act("w1", "/ui/children/1/on_press", json::Value("b"), forged, std::nullopt));
  EXPECT_EQ(runtime.read("w1")->state.at("picked"), json::Value("B/b"));
}


// The lists of one app that show how steps share their writes, commit them, fail and stop.
constexpr const char* kSteps = R"json({"id":"steps","name":"단계","requires":{"blocks":36},
  "permissions":[{"module":"http","id":"api","label":"","base_url":"https://steps.example.test","paths":["/"],
                  "access":"readwrite"}],
  "storage":{"entries":[{"id":"draft","key":"draft","collection":false,"kind":"md","label":"초안",
                         "presentation":"settings","default":""}]},
  "state":{"q":"a","n":0,"text":"","copy":""},
  "sources":{"echo":{"kind":"request","permission":"api","path":{"expr":"'/echo/' & $state.q"}}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$data.echo.path"}},
    {"type":"button","label":"three","on_click":[
      {"set_state":"q","value":"b"},
      {"set_state":"n","value":{"expr":"$state.n + 1"}},
      {"set_state":"n","value":{"expr":"$state.n * 10"}},
      {"refresh":["echo"]}]},
    {"type":"button","label":"undeclared","on_click":[{"set_state":"q","value":"c"},{"set_state":"nope","value":1}]},
    {"type":"button","label":"client","on_click":[{"set_state":"q","value":"d"},{"client":"go"}]},
    {"type":"button","label":"page","on_click":{"copy_text":"x"}},
    {"type":"input","value":{"state":"text"},"on_change":{"set_state":"text"}},
    {"type":"button","label":"five","on_click":[
      {"set_state":"n","value":1},
      {"call":{"permission":"api","method":"POST","path":"/ok"}},
      {"call":{"permission":"api","method":"POST","path":"/boom"}},
      {"set_state":"n","value":4},
      {"call":{"permission":"api","method":"POST","path":"/ok"}}]},
    {"type":"button","label":"import","on_click":[
      {"set_state":"n","value":7},{"set_state":"q","value":"e"},{"shell.import_app":{}},{"set_state":"n","value":8}]},
    {"type":"button","label":"draft","on_click":[
      {"set_state":"n","value":9},{"set_state":"copy","value":{"expr":"$storage.draft"}}]},
    {"type":"button","label":"alone","on_click":[{"set_state":"n","value":3}]},
    {"type":"button","label":"then","on_click":[
      {"call":{"permission":"api","method":"POST","path":"/ok"}},{"set_state":"n","value":2}]}
  ]}})json";

// The numbers are child positions in kSteps counted from 0, where 0 is the text showing the echo
// source. A child added or moved there needs the same change here.
const std::string kThree = "/ui/children/1/on_click";
const std::string kUndeclared = "/ui/children/2/on_click";
const std::string kClient = "/ui/children/3/on_click";
const std::string kPageOnly = "/ui/children/4/on_click";
const std::string kStateSlot = "/ui/children/5/on_change";
const std::string kFive = "/ui/children/6/on_click";
const std::string kImport = "/ui/children/7/on_click";
const std::string kDraft = "/ui/children/8/on_click";
const std::string kAlone = "/ui/children/9/on_click";
const std::string kThen = "/ui/children/10/on_click";

// A host whose file picker answers as told and whose storage entry "draft" loads only when let go.
class StepsHost : public TestHost {
 public:
  using TestHost::TestHost;
  // False stands for a user who cancelled the picker. The attempt is counted either way, so a test
  // can tell a cancelled import from one never tried.
  Result<bool, CoreError> import_app_from_file() override {
    ++imports;
    return picks.load();
  }
  Result<storage::StorageReadReply, CoreError> storage_read(std::string_view, std::string_view) override {
    std::unique_lock lock(mu);
    // Returns at once unless hold is set. The condition is checked again after each wake-up, so a
    // spurious one does not let the read through.
    cv.wait(lock, [&] { return !hold; });
    storage::StorageReadReply r;
    r.exists = true;
    r.content = json::Value("stored draft");
    r.revision = std::string("r1");
    return r;
  }
  // The flag changes under the same mutex the reader waits with, so the change cannot fall between
  // the reader's check and its sleep and be missed.
  void release() {
    {
      std::lock_guard lock(mu);
      hold = false;
    }
    cv.notify_all();
  }
  std::atomic<bool> picks{true};
  std::atomic<int> imports{0};
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;
};

struct StepsFixture {
  LoopbackServer server;
  StepsHost host{server.url()};
  std::unique_ptr<DataRuntime> runtime;

  explicit StepsFixture(bool hold_storage = false,
                        std::function<void(const std::string&, std::size_t)> step_resolved = {}) {
    // Set before the runtime exists, so that the first read of the draft already finds it.
    host.hold = hold_storage;
    host.add_app(kSteps);
    // Each value of "q" has its own path, and the answer repeats that value: q "b" loads /echo/b
    // and gets {"path":"b"}. The shown text thus tells which state the load was made with.
    for (const char* q : {"a", "b", "c", "d", "e"}) server.on(std::string("/echo/") + q, std::string(R"({"path":")") + q + "\"}");
    server.on("/ok", [](const std::string&, const std::string&) { return LoopbackServer::Answer{204, "", {}, {}}; });
    server.on("/boom", [](const std::string&, const std::string&) {
      return LoopbackServer::Answer{500, R"({"message":"broken"})", {}, {}};
    });
    DataRuntimeOptions options;
    options.ticker = false;
    options.step_resolved = std::move(step_resolved);
    runtime = std::make_unique<DataRuntime>(host, options);
    host.on_commit = [this] { runtime->state_changed(); };
    open("w1");
  }
  // Runs before the members are destroyed, so a storage read still blocked in the host can finish
  // before the runtime goes away.
  ~StepsFixture() { host.release(); }
  void open(const std::string& id) {
    data::JsonMap state;
    state["q"] = json::Value("a");
    state["n"] = json::Value(0);
    state["text"] = json::Value("");
    state["copy"] = json::Value("");
    host.open_window(id, "steps", 1, state);
    EXPECT_TRUE(runtime->attach(id, {}));
    // With the storage held, the draft's read ends only after release(), so waiting for idle here
    // could block for good.
    if (!host.hold) runtime->wait_idle();
  }
  // Runs the list on window "w1" without a page item; the event is null unless a test passes one.
  Result<std::uint64_t, CoreError> act(const std::string& pointer, json::Value event = json::Value()) {
    return runtime->act("w1", pointer, std::move(event), std::nullopt, std::nullopt);
  }
  json::Value state(const std::string& key) { return runtime->read("w1")->state.at(key); }
};

TEST(DataActionTest, ConsecutiveStateStepsAreOneCommitMadeBeforeTheNextStep) {
  StepsFixture f;
  // Attaching the window loaded the source once with q "a". This is the baseline for the check
  // further down that the refresh went to another path.
  ASSERT_EQ(f.server.hits("/echo/a"), 1);
  // The steps set q to "b", n to 0 + 1 = 1 and then n to 1 * 10 = 10. The refresh ends the run of
  // state steps, so the commit comes first and the source is loaded from /echo/b.
  auto acted = f.act(kThree);
  ASSERT_TRUE(acted) << acted.error().message;
  EXPECT_EQ(f.host.commits.load(), 1u);
  EXPECT_EQ(*acted, 1u) << "the sequence read after the last step";
  EXPECT_EQ(f.host.batched_steps.load(), 2u) << "three merged steps saved two commits";
  EXPECT_EQ(f.state("n").as_double(), 10) << "each step saw the value the step before it wrote";
  // The refresh waited for its load, which read the committed state.
  EXPECT_EQ(json::to_string(data_view_json(f.runtime->read("w1")->view).at("values").at("/ui/children/0/value")),
            R"({"status":"ready","value":"b"})");
  EXPECT_EQ(f.server.hits("/echo/a"), 1);

  // One state step alone, and the short form of a state-key slot, are one commit each and save none.
  ASSERT_TRUE(f.act(kAlone));
  // The slot's set_state names a key but no value, so the event itself, "typed", is written.
  ASSERT_TRUE(f.act(kStateSlot, json::Value("typed")));
  EXPECT_EQ(f.state("n"), json::Value(3));
  EXPECT_EQ(f.state("text"), json::Value("typed"));
  // The counters run on through the test: one commit for the merged list and one for each of the
  // two single steps make 3, while the saved commits stay at 2.
  EXPECT_EQ(f.host.commits.load(), 3u);
  EXPECT_EQ(f.host.batched_steps.load(), 2u);

  // A slot the page runs itself answers the sequence and changes nothing.
  auto page = f.act(kPageOnly);
  ASSERT_TRUE(page) << page.error().message;
  // The answer is the current sequence, which the three commits above brought to 3.
  EXPECT_EQ(*page, 3u);
  EXPECT_EQ(f.host.commits.load(), 3u);
}

TEST(DataActionTest, AFailingStepCommitsTheWritesBeforeItAndRunsNothingAfter) {
  // In the first two rows one write to "q" is pending when the next step is refused, and it is
  // still committed. In the third, n becomes 1 before the first call, and the failing second call
  // keeps n from becoming 4. A single write saves no commit, so the batched count is 0 in all
  // three.
  struct Case {
    std::string pointer;
    const char* id;          // the failure
    const char* q;           // the state's "q" afterwards
    std::uint64_t n;         // the state's "n" afterwards
    std::uint64_t batched;   // batched steps counted
  } cases[] = {
      {kUndeclared, "DATA_ACT_STATE_KEY_NOT_DECLARED", "c", 0, 0},
      {kClient, "DATA_ACT_STEP_INVALID", "d", 0, 0},
      {kFive, "CONN_REQUEST_SERVER_RESPONSE_FAILED", "a", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    // A new fixture for each row starts again from q "a", n 0 and no commits, which the counts
    // below rely on.
    StepsFixture f;
    auto failed = f.act(c.pointer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().id, c.id);
    EXPECT_EQ(f.state("q"), json::Value(c.q));
    EXPECT_EQ(f.state("n"), json::Value(c.n));
    EXPECT_EQ(f.host.commits.load(), 1u);
    EXPECT_EQ(f.host.batched_steps.load(), c.batched);
    // A client step is refused by the core at run time, and the message names the pointer of the
    // list that contains it.
    if (c.pointer == kClient) {
      EXPECT_EQ(failed.error().message,
                "동작 경로 " + kClient +
                    "의 계산이나 검사가 실패했습니다. 앱 정의의 동작 설정과 입력값을 확인하세요. 원인: 클라이언트 동작은 "
                    "코어에서 실행할 수 없습니다");
    }
    if (c.pointer == kUndeclared) {
      EXPECT_EQ(failed.error().message, "앱 동작의 상태 키 nope: 앱 정의 state에 없습니다. 앱 정의 state에 이 키를 더하세요.");
    }
    if (c.pointer == kFive) {
      // Steps 1 and 2 ran (the 204 went through), step 3 failed, steps 4 and 5 did not run.
      auto calls = f.host.calls();
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].path, "/ok");
      EXPECT_EQ(calls[1].path, "/boom");
      EXPECT_EQ(failed.error().message,
                "서버의 서버가 요청을 실패로 응답했습니다. 원인을 보고 고칠 수 없으면 에이전트에게 이 오류 코드를 전하세요. 원인: broken")
          << "a permission without a label is named 서버";
      EXPECT_EQ(failed.error().details, std::vector<std::string>{"HTTP 500"});
    }
  }
}

TEST(DataActionTest, TheWindowStateLimitCountsTheWholeStateWithThePendingWrites) {
  StepsFixture f;
  // The window state as compact JSON with an empty "text": the event fills it up to the limit.
  auto read = f.runtime->read("w1");
  ASSERT_TRUE(read);
  // Rebuilds the state as one object to measure it the way the limit does, with keys, quotes and
  // commas included. For {"copy":"","n":0,"q":"a","text":""} the base is 35 bytes, which leaves
  // 65,501 for the text.
  json::Value empty = json::Value::object();
  for (const auto& [k, v] : read->state) empty.append_member(k, v);
  const std::size_t base = json::to_string(empty).size();
  // The quotes of the empty text are already in the base and an x needs no escaping, so each
  // character adds exactly one byte.
  ASSERT_TRUE(f.act(kStateSlot, json::Value(std::string(65536 - base, 'x')))) << "exactly 65,536 bytes fit";
  // The event replaces the text and is not added to it, so this state is one byte over the limit
  // even though the text before it was already full.
  auto over = f.act(kStateSlot, json::Value(std::string(65537 - base, 'x')));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().id, "DATA_ACT_STATE_TOO_LARGE");
  EXPECT_EQ(over.error().message,
            "앱 동작으로 바꾼 창 상태가 허용 크기 64KB보다 큽니다. 앱 정의의 동작이 창 상태에 넣는 값을 줄이세요.");
  EXPECT_EQ(f.state("text").as_string().size(), 65536 - base) << "the refused value was not written";
}

TEST(DataActionTest, AnImportTheUserCancelsEndsTheListAsASuccess) {
  StepsFixture f;
  f.host.picks = false;
  // The writes of n and q are merged into one commit before the picker opens, which is the one
  // saved commit counted below. Cancelling ends the list without an error and leaves that commit
  // in place.
  auto cancelled = f.act(kImport);
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_EQ(f.host.imports.load(), 1);
  EXPECT_EQ(f.state("n"), json::Value(7)) << "the step after the import did not run";
  EXPECT_EQ(f.state("q"), json::Value("e"));
  EXPECT_EQ(f.host.batched_steps.load(), 1u);

  // The second run commits twice, once before the import and once for the step after it. With the
  // commit of the cancelled run that makes 3.
  f.host.picks = true;
  ASSERT_TRUE(f.act(kImport));
  EXPECT_EQ(f.state("n"), json::Value(8)) << "an import goes on with the next step";
  EXPECT_EQ(f.host.commits.load(), 3u);
}

TEST(DataActionTest, ACallThatSucceedsMarksThePermissionsCachedResponsesStale) {
  StepsFixture f;
  // Opening waits for the window's first view. The explicit refresh then asks for whatever is due,
  // because the ticker is off, and the last wait lets such a load finish before hits are counted.
  auto open_and_settle = [&f](const std::string& id) {
    f.open(id);
    f.runtime->refresh_due_sources(id);
    f.runtime->wait_idle();
  };
  // The new window has the same q "a", so its source asks for the same path as the first window's
  // and can share the response.
  open_and_settle("w2");
  EXPECT_EQ(f.server.hits("/echo/a"), 1) << "the second window took the first one's response and kept it";
  // The list fails at /boom, but its earlier POST to /ok succeeded, and that alone marks the
  // responses stale. It changes n and not q, so the source's path stays /echo/a.
  auto five = f.act(kFive);  // its first call answers 204 before the second fails
  ASSERT_FALSE(five);
  open_and_settle("w3");
  EXPECT_EQ(f.server.hits("/echo/a"), 2) << "after the write the cached response is shown, then loaded again";
}

TEST(DataActionTest, OnlyTheStorageThatAStepReadsHoldsItBack) {
  StepsFixture f(/*hold_storage=*/true);
  // The first step reads no storage and runs; the second reads the entry still loading.
  auto held = f.act(kDraft);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().id, "STORAGE_RUNTIME_NOT_READY");
  EXPECT_EQ(f.state("n"), json::Value(9)) << "the first step's write was committed";
  EXPECT_EQ(f.state("copy"), json::Value(""));
  ASSERT_TRUE(f.act(kAlone)) << "a list that reads no storage is not held back";

  // The wait is needed after the release: the blocked read has to return and its entry become
  // ready before the same list can succeed.
  f.host.release();
  f.runtime->wait_idle();
  ASSERT_TRUE(f.act(kDraft));
  EXPECT_EQ(f.state("copy"), json::Value("stored draft"));
}


TEST(DataActionTest, AWindowThatClosesBetweenStepsEndsTheList) {
  // The window closes once the call of the first step is resolved: the call still runs, the next step
  // finds no window.
  StepsFixture* fixture = nullptr;
  // Step 0 of this list is the call, so the window is gone after the call's values are computed
  // and before the next step looks for it.
  StepsFixture f(false, [&](const std::string& window_id, std::size_t step) {
    if (step != 0) return;
    fixture->host.close_window(window_id);
    fixture->runtime->state_changed();
  });
  fixture = &f;
  auto gone = f.act(kThen);
  ASSERT_FALSE(gone);
  // This id differs from the one in the test where the window closes inside a state step: here the
  // missing window is noticed between two steps, before the state step is worked out.
  EXPECT_EQ(gone.error().id, "DATA_ACT_WINDOW_NOT_FOUND");
  EXPECT_EQ(gone.error().message, "앱 동작을 실행할 창이 더 이상 없습니다. 앱 열기에서 앱을 다시 여세요.");
  EXPECT_EQ(gone.error().details, std::vector<std::string>{"window: w1"});
  // No state step came before the call and the one after it never ran, so there was nothing to
  // commit.
  EXPECT_EQ(f.host.commits.load(), 0u);
  auto calls = f.host.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "/ok");
}

}  // namespace
}  // namespace qv::runtime
