// Resolving one step of an action slot into what the core runs.
#include "data/action_steps.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "data/tests/index_fixture.h"
#include "platform/json/writer.h"

namespace qv::data {
namespace {

using testing::json_of;

// Uses EXPECT and not ASSERT because a function that returns a value cannot use the fatal form; a
// slot that does not parse is reported and the test goes on with what was decoded.
def::Actions actions(std::string_view text) {
  def::Actions a;
  auto r = codec::from_text(text, a);
  EXPECT_TRUE(r.ok()) << r.error().text();
  return a;
}

// The wrapper text that precedes the reason of a failed step. It names the slot, so it fits only
// failures under "/ui/on_click", the one slot that Fixture fills.
const char* kPrefix = "동작 경로 /ui/on_click의 계산이나 검사가 실패했습니다. 앱 정의의 동작 설정과 입력값을 확인하세요. 원인: ";

// One action slot with its expressions and a fixed context: the event is "abc", and the state has
// n = 3, name = "doc-1" and q = "x y". Expected values in the tests below are worked out from
// these. Both members are open, so a test can change the context or the expressions between two
// calls of step.
struct Fixture {
  DefinitionIndex index;
  ActionStepContext context;

  Fixture(std::string_view slot, std::vector<std::pair<std::string, std::string>> expressions = {}) {
    index.action_slots.emplace("/ui/on_click", actions(slot));
    for (auto& [pointer, text] : expressions) index.add_expression(pointer, text);
    context.event = json_of("\"abc\"");
    context.state = {{"n", json_of("3")}, {"name", json_of("\"doc-1\"")}, {"q", json_of("\"x y\"")}};
  }
  Result<CoreActionStep, CoreError> step(std::uint64_t i) {
    return validate_action_steps(index, "/ui/on_click", i, context);
  }
};

// Checks the parts that wrapped failures share and returns only the reason after the prefix. An
// unexpected success is reported and gives an empty text, since there is no error to read then.
std::string failure_reason(const Result<CoreActionStep, CoreError>& r) {
  EXPECT_FALSE(r.ok());
  if (r.ok()) return {};
  const CoreError& e = r.error();
  EXPECT_EQ(e.id, std::optional<std::string>("DATA_ACT_STEP_INVALID"));
  EXPECT_EQ(e.code, ErrorCode::InvalidRequest);
  EXPECT_TRUE(e.details.empty());
  EXPECT_TRUE(e.message.starts_with(kPrefix)) << e.message;
  return e.message.substr(std::string_view(kPrefix).size());
}

TEST(ActionSteps, SlotsAndStepsThatDoNotExist) {
  DefinitionIndex empty;
  ActionStepContext context;
  auto none = validate_action_steps(empty, "/ui/x", 0, context);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "동작 경로 /ui/x의 계산이나 검사가 실패했습니다. 앱 정의의 동작 설정과 입력값을 확인하세요. 원인: 없는 동작입니다");

  // A slot written as a single object instead of a list counts as one step at index 0, so index 1
  // is already past the end. With no "value" the step stores the event.
  Fixture short_form(R"({"set_state":"q"})");
  auto zero = short_form.step(0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(std::get<SetStateStep>(*zero), (SetStateStep{"q", json_of("\"abc\"")}));
  EXPECT_EQ(failure_reason(short_form.step(1)), "없는 동작 단계입니다");

  Fixture two(R"([{"refresh":[]},{"refresh":["a"],"wait":false}])");
  auto first = two.step(0);
  auto second = two.step(1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // An absent "wait" means true; only the second step turns it off.
  EXPECT_EQ(std::get<RefreshStep>(*first), (RefreshStep{{}, true}));
  EXPECT_EQ(std::get<RefreshStep>(*second), (RefreshStep{{"a"}, false}));
  EXPECT_EQ(failure_reason(two.step(2)), "없는 동작 단계입니다");

  // A client action written as a single object leaves the core with no step at all, while the same
  // kind of action inside a list keeps its index and is refused with its own reason.
  EXPECT_EQ(failure_reason(Fixture(R"({"open_url":"https://example.org"})").step(0)), "없는 동작 단계입니다");
  EXPECT_EQ(failure_reason(Fixture(R"({"client":"go"})").step(0)), "없는 동작 단계입니다");
  EXPECT_EQ(failure_reason(Fixture(R"([{"copy_text":"x"}])").step(0)), "클라이언트 동작은 코어에서 실행할 수 없습니다");
  EXPECT_EQ(failure_reason(Fixture(R"([{"pick_files":{"accept":[],"multiple":false,"client":"f"}}])").step(0)),
            "클라이언트 동작은 코어에서 실행할 수 없습니다");
}

TEST(ActionSteps, SetStateAndSetStorage) {
  // The text inside {"expr":...} does not choose the expression: steps 2 and 4 both say "x" but
  // run different ones, found by the pointer of the binding. For set_state that pointer ends in
  // "/value" directly under the step, for set_storage it passes through "/set_storage".
  Fixture f(R"([{"set_state":"a"},{"set_state":"b","value":null},{"set_state":"c","value":{"expr":"x"}},
               {"set_storage":{"entry":"memo","doc":"fixed"}},
               {"set_storage":{"entry":"memo","doc":{"state":"name"},"value":{"expr":"x"}}},
               {"set_storage":{"entry":"memo","doc":{"state":"n"}}},
               {"set_storage":{"entry":"memo","doc":{"state":"absent"}}}])",
            {{"/ui/on_click/2/value", "$state.n + ($modifiers.ctrl ? 1 : 0)"},
             {"/ui/on_click/4/set_storage/value", "$event & '!'"}});
  EXPECT_EQ(std::get<SetStateStep>(*f.step(0)).value, json_of("\"abc\""));
  // An explicit null is a value of its own and does not fall back to the event as an absent one
  // does.
  EXPECT_EQ(std::get<SetStateStep>(*f.step(1)).value, json::Value());
  // $state.n is 3 and ctrl is not held, so the sum is 3 + 0. It is written "3.0" because set_state
  // keeps the expression's double as it is.
  EXPECT_EQ(json::to_string(std::get<SetStateStep>(*f.step(2)).value), "3.0");
  EXPECT_EQ(std::get<SetStorageStep>(*f.step(3)), (SetStorageStep{"memo", "fixed", json_of("\"abc\"")}));
  EXPECT_EQ(std::get<SetStorageStep>(*f.step(4)), (SetStorageStep{"memo", "doc-1", json_of("\"abc!\"")}));
  // Step 5 reads n, a number, and step 6 a key that the state lacks; both end in the same reason
  // because neither gives a string.
  EXPECT_EQ(failure_reason(f.step(5)), "set_storage doc 상태는 문자열이어야 합니다");
  EXPECT_EQ(failure_reason(f.step(6)), "set_storage doc 상태는 문자열이어야 합니다");
}

// A computed number with no fraction goes to storage as an integer (so an entry whose schema wants an
// integer takes a counter raised by an expression); a fraction, a number past the 64-bit range and a
// literal written with a fraction stay as they are.
TEST(ActionSteps, SetStorageKeepsComputedWholeNumbersAsIntegers) {
  // With n = 3 the first two rows give 3 + 1 = 4 and 0 - 3 * 2 = -6. The list row shows that the
  // conversion reaches into arrays and objects: 3 * 2 becomes 6 and 0.5 * 4 becomes 2, while 0.25
  // stays. Its integer flag is false because the flag describes the outer value, which is an
  // array.
  struct Case {
    const char* value;  // the step's value binding
    const char* expr;   // its expression, for {"expr":"e"}
    const char* want;   // the value as written
    bool integer;
  } cases[] = {
      {R"({"expr":"e"})", "$state.n + 1", "4", true},
      {R"({"expr":"e"})", "0 - $state.n * 2", "-6", true},
      {R"({"expr":"e"})", "$state.n / 2", "1.5", false},
      {R"({"expr":"e"})", "[$state.n * 2, {'a': 0.5 * 4, 'b': 0.25}]", R"([6,{"a":2,"b":0.25}])", false},
      {R"({"expr":"e"})", "1e20 * 1", "1e+20", false},
      {R"({"state":"computed"})", "", "7", true},
      {"2.0", "", "2.0", false},
  };
  for (const Case& c : cases) {
    std::string slot = std::string(R"([{"set_storage":{"entry":"count","value":)") + c.value + "}}]";
    std::vector<std::pair<std::string, std::string>> expressions;
    // Rows without an expression register none, so their binding has to resolve from the state or
    // from the literal alone.
    if (*c.expr) expressions.emplace_back("/ui/on_click/0/set_storage/value", c.expr);
    Fixture f(slot, expressions);
    // A double, the form that a computed value has in the state after set_state. Read through a
    // state binding it is stored as 7, whereas the literal 2.0 keeps its fraction.
    f.context.state["computed"] = json::Value(7.0);
    auto step = f.step(0);
    ASSERT_TRUE(step) << c.value << " " << c.expr << ": " << step.error().message;
    const json::Value& v = std::get<SetStorageStep>(*step).value;
    EXPECT_EQ(json::to_string(v), c.want) << c.value << " " << c.expr;
    EXPECT_EQ(v.is_integer(), c.integer) << c.value << " " << c.expr;
  }
}

// The first call leaves the context's modifiers unset and still sees all four keys as false, so
// expressions can test a key without checking that it exists. The second names only meta, and the
// rest keep their defaults.
TEST(ActionSteps, ModifierKeysDefaultToFalse) {
  Fixture f(R"([{"set_state":"k","value":{"expr":"m"}}])", {{"/ui/on_click/0/value", "$modifiers"}});
  EXPECT_EQ(json::to_string(std::get<SetStateStep>(*f.step(0)).value),
            "{\"shift\":false,\"alt\":false,\"ctrl\":false,\"meta\":false}");
  f.context.modifiers = EventModifiers{.meta = true};
  EXPECT_EQ(json::to_string(std::get<SetStateStep>(*f.step(0)).value),
            "{\"shift\":false,\"alt\":false,\"ctrl\":false,\"meta\":true}");
}

TEST(ActionSteps, CallPathQueryAndBody) {
  std::string slot = R"([
    {"call":{"permission":"api","method":"POST","path":{"expr":"p"},"query":{"z":{"expr":"q"},"a/b":"lit","n":null},
             "body":{"expr":"b"}}},
    {"call":{"permission":"api","method":"GET","path":5,"query":{"z":{"expr":"q"}}}},
    {"call":{"permission":"api","method":"GET","path":"items","query":{"z":{"expr":"q"}}}},
    {"call":{"permission":"api","method":"GET","path":"/a/../b"}},
    {"call":{"permission":"api","method":"GET","path":"/ok","query":{"z":{"client":"c"}},"body":{"expr":"b"}}}])";
  // The $error expressions are traps that show the order of evaluation: path, then query, then
  // body. Step 1 has a bad path and a query that would fail with its own text, so seeing the path
  // reason proves that the query was not run.
  Fixture f(slot, {{"/ui/on_click/0/call/path", "'/docs/' & $state.name"},
                   {"/ui/on_click/0/call/query/z", "$state.q"},
                   {"/ui/on_click/0/call/body", "{'n': $state.n}"},
                   {"/ui/on_click/1/call/query/z", "$error('query evaluated')"},
                   {"/ui/on_click/4/call/body", "$error('body evaluated')"}});
  auto call = f.step(0);
  ASSERT_TRUE(call) << call.error().message;
  const auto& c = std::get<CallStep>(*call);
  EXPECT_EQ(c.permission, "api");
  EXPECT_EQ(c.method, def::HttpMethod::Post);
  EXPECT_EQ(c.path, "/docs/doc-1");
  // The null entry "n" is left out instead of being sent as text, and "x y" is still plain,
  // without percent encoding.
  EXPECT_EQ(c.query, (std::map<std::string, std::string>{{"a/b", "lit"}, {"z", "x y"}}));
  // The whole number stays a double here; the conversion to integers seen for set_storage does not
  // apply to a call body.
  EXPECT_EQ(json::to_string(*c.body), "{\"n\":3.0}");
  EXPECT_EQ(failure_reason(f.step(1)), "경로는 문자열이어야 합니다");
  // "items" lacks the leading slash. Its query expression is not registered either, so the path
  // reason also shows that the form of the path is checked before the query is evaluated.
  EXPECT_EQ(failure_reason(f.step(2)), "올바르지 않은 연결 경로입니다");
  EXPECT_EQ(failure_reason(f.step(3)), "올바르지 않은 연결 경로입니다");
  EXPECT_EQ(failure_reason(f.step(4)), "클라이언트 값은 코어에서 읽을 수 없습니다");  // query before body
}

TEST(ActionSteps, WorkerAndStoreSteps) {
  Fixture f(R"([{"worker":{"action":"sync"}},{"worker":{"action":"sync","args":{"expr":"a"}}},
                {"store.allow_server":{"permission":"st","server":"https://s"}},
                {"store.install":{"permission":"st","server":"https://s","id":{"expr":"i"},"release":{"expr":"r"},
                                  "replace":true}},
                {"store.remove":{"permission":"st","id":{"state":"name"},"allow_custom":true}}])",
            {{"/ui/on_click/1/worker/args", "[$event]"},
             {"/ui/on_click/3/store.install/id", "$error('no id')"},
             {"/ui/on_click/3/store.install/release", "$error('release evaluated')"}});
  EXPECT_EQ(std::get<WorkerStep>(*f.step(0)), (WorkerStep{"sync", std::nullopt}));
  EXPECT_EQ(json::to_string(*std::get<WorkerStep>(*f.step(1)).args), "[\"abc\"]");
  EXPECT_EQ(std::get<StoreAllowServerStep>(*f.step(2)), (StoreAllowServerStep{"st", json_of("\"https://s\"")}));
  // Both id and release would fail, and the reason is that of id, so id is evaluated first.
  EXPECT_EQ(failure_reason(f.step(3)), "no id");
  // Registering a pointer again replaces its expression, which lets the same step succeed below.
  f.index.add_expression("/ui/on_click/3/store.install/id", "'app'");
  f.index.add_expression("/ui/on_click/3/store.install/release", "2");
  // Store steps carry their bindings as JSON values without checking the type at this stage: the
  // release is the number 2.0 and is accepted.
  EXPECT_EQ(std::get<StoreInstallStep>(*f.step(3)),
            (StoreInstallStep{"st", json_of("\"https://s\""), json_of("\"app\""), json::Value(2.0), true}));
  EXPECT_EQ(std::get<StoreRemoveStep>(*f.step(4)), (StoreRemoveStep{"st", json_of("\"doc-1\""), true}));
}

TEST(ActionSteps, ShellStepsCheckTheAppId) {
  // The app id is checked for being a non-empty string, and a wrong value gives an error of the
  // action's own, not the wrapped step failure. The message ends with the value received, so the
  // literal 42 shows as "42" and the computed one as "42.0".
  Fixture f(R"([{"shell.open":{"app_id":"notes"}},{"shell.open":{"app_id":""}},{"shell.open":{"app_id":42}},
                {"shell.add_shortcut":{"app_id":{"expr":"n"}}},{"shell.open":{"app_id":{"expr":"f"}}},
                {"shell.import_app":{}}])",
            {{"/ui/on_click/3/shell.add_shortcut/app_id", "42"},
             {"/ui/on_click/4/shell.open/app_id", "$error('bad')"}});
  EXPECT_EQ(std::get<ShellOpenStep>(*f.step(0)).app_id, "notes");
  auto empty = f.step(1);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().id, std::optional<std::string>("DATA_SHELL_OPEN_APP_ID_INVALID"));
  EXPECT_EQ(empty.error().message,
            "쉘 열기 동작의 앱 ID가 올바르지 않습니다. 앱 정의의 app_id 바인딩이 비어 있지 않은 문자열을 내도록 "
            "고치세요. 받은 값: \"\"");
  EXPECT_TRUE(f.step(2).error().message.ends_with("받은 값: 42"));
  auto shortcut = f.step(3);
  ASSERT_FALSE(shortcut);
  EXPECT_EQ(shortcut.error().id, std::optional<std::string>("DATA_SHELL_SHORTCUT_APP_ID_INVALID"));
  EXPECT_TRUE(shortcut.error().message.starts_with("쉘 바탕화면 아이콘 동작의 앱 ID가"));
  EXPECT_TRUE(shortcut.error().message.ends_with("받은 값: 42.0"));
  EXPECT_EQ(failure_reason(f.step(4)), "bad");  // an evaluation failure is wrapped
  EXPECT_TRUE(std::holds_alternative<ShellImportStep>(*f.step(5)));
}

TEST(ActionSteps, ExpressionMissingUnderTheStepPointer) {
  // The expression is registered one level too high: the binding is looked up at
  // "/ui/on_click/0/worker/args", with the action's name in the pointer.
  Fixture f(R"([{"worker":{"action":"a","args":{"expr":"x"}}}])", {{"/ui/on_click/0/args", "1"}});
  EXPECT_EQ(failure_reason(f.step(0)), "없는 식입니다");
}

TEST(ActionSteps, PathFromValue) {
  // Only the type is checked here, so an empty string passes; whether the text is a usable path is
  // decided by the caller.
  EXPECT_EQ(*path_string_from_value(json_of("\"\"")), "");
  EXPECT_EQ(*path_string_from_value(json_of("\"/a\"")), "/a");
  for (const char* v : {"null", "5", "[\"/a\"]", "{}"}) {
    auto r = path_string_from_value(json_of(v));
    ASSERT_FALSE(r) << v;
    EXPECT_EQ(r.error(), "경로는 문자열이어야 합니다");
  }
}

}  // namespace
}  // namespace qv::data
