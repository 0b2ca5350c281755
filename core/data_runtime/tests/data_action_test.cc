// "data.act": state writes merged into one commit and seen by later steps, calls through a loopback
// server, refreshes, the failures that stop a list after committing what came before, a window that
// closes while its action runs, and button grid presses answered from the grid's current buttons.

#include <gtest/gtest.h>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

using testing::LoopbackServer;
using testing::TestHost;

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

struct Fixture {
  LoopbackServer server;
  TestHost host{server.url()};
  std::unique_ptr<DataRuntime> runtime;
  std::vector<std::string> items;
  std::mutex mu;

  explicit Fixture(std::function<void(const std::string&, std::size_t)> step_resolved = {}) {
    host.add_app(kTodo);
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
    host.on_commit = [this] { runtime->state_changed(); };
    data::JsonMap state;
    state["text"] = json::Value("");
    state["count"] = json::Value(0);
    host.open_window("w1", "todo", 1, state);
    EXPECT_TRUE(runtime->attach("w1", {}));
    runtime->wait_idle();
  }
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
  f.items.push_back("seed");
  auto sequence = f.runtime->act("w1", "/ui/children/2/on_click", json::Value("milk"), std::nullopt, std::nullopt);
  ASSERT_TRUE(sequence) << sequence.error().message;
  EXPECT_EQ(*sequence, 1u) << "two state steps, one commit";
  auto calls = f.host.calls();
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
  auto failed = f.runtime->act("w1", "/ui/children/3/on_click", json::Value(), std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().id, "CONN_REQUEST_SERVER_RESPONSE_FAILED");
  EXPECT_EQ(failed.error().message,
            "할 일 서버의 서버가 요청을 실패로 응답했습니다. 원인을 보고 고칠 수 없으면 에이전트에게 이 오류 코드를 전하세요. 원인: already gone");
  EXPECT_EQ(failed.error().details, std::vector<std::string>{"HTTP 409"});
  auto read = f.runtime->read("w1");
  EXPECT_EQ(read->state.at("count"), json::Value(5)) << "committed before the call ran";
  EXPECT_EQ(read->state.at("text"), json::Value("")) << "the step after the failure did not run";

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
    SCOPED_TRACE(close_at);
    Fixture* fixture = nullptr;
    Fixture f([&](const std::string& window_id, std::size_t step) {
      if (step != close_at) return;
      fixture->host.close_window(window_id);
      fixture->runtime->state_changed();
    });
    fixture = &f;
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
  server.on("/keys", [](const std::string&, const std::string&) {
    return LoopbackServer::Answer{503, R"({"message":"down"})", {}, {}};
  });
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  host.on_commit = [&runtime] { runtime.state_changed(); };
  data::JsonMap state;
  state["keys"] = *json::parse(R"([{"key":"a","label":"A"},{"key":"a","label":"again"}])");
  state["picked"] = json::Value("");
  host.open_window("w1", "pad", 1, state);
  ASSERT_TRUE(runtime.attach("w1", {}));
  runtime.wait_idle();

  // The page's own item is never used: the grid's button is.
  const json::Value forged = *json::parse(R"({"key":"1","label":"forged"})");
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
    const std::string got =
        acted ? std::string(runtime.read("w1")->state.at("picked").as_string()) : acted.error().id.value_or("");
    EXPECT_EQ(got, c.result) << c.pointer << " " << json::to_string(c.event);
  }
  auto missing = runtime.act("w1", "/ui/children/0/on_press", json::Value("9"), forged, std::nullopt);
  EXPECT_EQ(missing.error().message, "누른 단추가 목록에 더 이상 없습니다: 9. 바뀐 목록에서 다시 누르세요.");
  EXPECT_EQ(missing.error().details, std::vector<std::string>{"pointer: /ui/children/0/buttons"});

  // Buttons from the state as they stand now.
  host.set_state("w1", "keys", *json::parse(R"([{"key":"a","label":"A"},{"key":"b","label":"B"}])"));
  runtime.state_changed();
  ASSERT_TRUE(runtime.act("w1", "/ui/children/1/on_press", json::Value("b"), forged, std::nullopt));
  EXPECT_EQ(runtime.read("w1")->state.at("picked"), json::Value("B/b"));
}

}  // namespace
}  // namespace qv::runtime
