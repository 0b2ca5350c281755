// Expression input, evaluation under fixed limits, bindings in the core, binding texts and badges.
#include "data/expression_eval.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "data/tests/index_fixture.h"
#include "platform/json/writer.h"

namespace qv::data {
namespace {

using testing::add_binding;
using testing::binding;
using testing::json_of;

// Checks how expressions and bindings turn into JSON values, texts or failure messages. The tests
// store expression text in an index under a pointer, build an input from state, sources, storage
// and optional extras, and evaluate by that pointer; the text carried by a binding is not what
// runs. The same stored expressions are then reached through single bindings, named groups of
// bindings and app badges. Values computed by an expression print numbers as doubles, while
// literals and state read directly keep their integers, which is why 3.0 and 3 both appear as
// expected results.
decl::InstalledAppValue app(std::string id) {
  decl::InstalledAppValue a;
  a.id = std::move(id);
  a.name = "메모";
  a.version = 3;
  return a;
}

// A lone "!" leaves an empty text to search for, which is found in any message, so such a case
// demands a failure without fixing its wording.
struct EvalCase {
  const char* expression;
  const char* expected;  // compact JSON of the result, or the start of the failure text after "!"
};

class ExpressionEvaluation : public ::testing::TestWithParam<EvalCase> {};

TEST_P(ExpressionEvaluation, GivesTheConvertedResultOrTheEvaluatorMessage) {
  const EvalCase& c = GetParam();
  DefinitionIndex index;
  index.add_expression("/ui/value", c.expression);
  JsonMap state{{"count", json_of("2")}, {"name", json_of("\"a b\"")}, {"items", json_of("[1,2,3]")}};
  JsonMap sources{{"users", json_of("[{\"n\":\"x\"}]")}};
  JsonMap storage{{"memo", json_of("\"hi\"")}};
  JsonMap storage_meta{{"memo", json_of("{\"rev\":1}")}};
  // Only the four maps are given here. Apps, event, item, modifiers and source metadata are left
  // out, and the cases below rely on their absence.
  ExpressionInput input = build_expr_input(state, sources, storage, storage_meta);
  auto r = evaluate_expression(index, "/ui/value", input);
  std::string expected = c.expected;
  if (expected.starts_with("!")) {
    ASSERT_FALSE(r) << json::to_string(*r);
    // A substring is enough here, so the evaluator may put more text around the part a case names.
    EXPECT_TRUE(r.error().find(expected.substr(1)) != std::string::npos) << r.error();
  } else {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::to_string(*r), expected);
  }
}

// Strings are compared as compact JSON, so number form and member order matter: the object case
// expects "b" before "a", as written in the expression. The recursive case adds 1 after each inner
// call, so it is not a tail call and its depth keeps growing until evaluation fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionEvaluation,
    ::testing::Values(
        EvalCase{"$state.count + 1", "3.0"},                       // numbers come back as doubles
        EvalCase{"$state.missing.deeper", "null"},                 // nothing is null, not an error
        EvalCase{"$data.users[0].n & $storage.memo", "\"xhi\""},
        EvalCase{"$storage_meta.memo.rev", "1.0"},
        EvalCase{"$data_meta", "{}"},                              // empty until set
        EvalCase{"[$apps, $event, $item, $modifiers]", "[]"},      // unbound when absent
        EvalCase{"$encodeUrlComponent($state.name)", "\"a%20b\""}, // system functions registered
        EvalCase{"$", "null"},                                     // no context value
        EvalCase{"{\"b\": 1, \"a\": [true, null]}", "{\"b\":1.0,\"a\":[true,null]}"},
        EvalCase{"function($x) { $x }", "null"},                   // functions become null
        EvalCase{"$state.items[$ > 1]", "[2.0,3.0]"},
        EvalCase{"$unknownFunction(1)", "!"},
        EvalCase{"($f := function($n) { $f($n + 1) + 1 }; $f(0))", "!"},  // depth limit
        EvalCase{"$error(\"boom\")", "!boom"}));

TEST(ExpressionEvaluation, MissingPointerAndStoredParseErrors) {
  DefinitionIndex index;
  // Adding text that does not parse is not an error at this point; the failure is kept in the
  // entry and comes out on evaluation.
  index.add_expression("/ui/broken", "$state.(");
  ExpressionInput input = build_expr_input({}, {}, {}, {});
  auto missing = evaluate_expression(index, "/ui/other", input);
  ASSERT_FALSE(missing);
  // A pointer with no entry has its own message, distinct from the parse error of an entry that
  // exists but is broken.
  EXPECT_EQ(missing.error(), "없는 식입니다");
  auto first = evaluate_expression(index, "/ui/broken", input);
  auto second = evaluate_expression(index, "/ui/broken", input);
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_FALSE(first.error().empty());
  // Evaluating twice must give the same stored message, so the first failure may not use it up or
  // change it.
  EXPECT_EQ(first.error(), second.error());
  EXPECT_EQ(first.error(), index.expressions.at("/ui/broken").parse_error);
}

TEST(ExpressionEvaluation, ResultSizeLimitIsOnTheCompactText) {
  DefinitionIndex index;
  index.add_expression("/v", "$state.text");
  // A string of n bytes is n + 2 bytes of JSON text.
  for (auto [extra, ok] : {std::pair{0, true}, std::pair{1, false}}) {
    // With extra 0 the JSON text is exactly the limit and is accepted; with extra 1 it is one byte
    // over and is refused. The two quotes around the string account for the 2 taken off.
    JsonMap state{{"text", json::Value(std::string(kExpressionResultLimit - 2 + extra, 'x'))}};
    auto r = evaluate_expression(index, "/v", build_expr_input(state, {}, {}, {}));
    EXPECT_EQ(r.ok(), ok) << extra;
    if (!ok) {
      EXPECT_EQ(r.error(), "식 결과가 너무 큽니다");
    }
  }
  // Escapes count as written: 1000 quotes are 2002 bytes of text.
  EXPECT_TRUE(compact_json_longer_than(json::Value(std::string(1000, '"')), 2001));
  // The comparison is strict: a text of exactly 2002 bytes is not longer than 2002.
  EXPECT_FALSE(compact_json_longer_than(json::Value(std::string(1000, '"')), 2002));
  // Mixes a fraction, a control character that needs an escape, literals and an empty object, so
  // the measured length has to agree with the writer's to the byte: not longer than length, but
  // longer than length - 1.
  json::Value nested = json_of("{\"a\":[1.5,\"\\u0001\",true,null],\"bb\":{}}");
  std::size_t length = json::to_string(nested).size();
  EXPECT_FALSE(compact_json_longer_than(nested, length));
  EXPECT_TRUE(compact_json_longer_than(nested, length - 1));
}

TEST(ExpressionInputTest, AppsModifiersAndSourceMetadata) {
  DefinitionIndex index;
  index.add_expression("/a", "[$apps[0].id, $apps[0].origin, $modifiers.ctrl, $data_meta.s.at, $event, $item]");
  json::Value event = json_of("\"clicked\"");
  json::Value item = json_of("{\"k\":1}");
  ExpressionInput input = build_expr_input({}, {}, {}, {}, &event, &item);
  // The setters take the input by value and return it, so the result must be assigned back; the
  // moved-from input is not to be read before that.
  input = set_expr_input_source_meta(std::move(input), JsonMap{{"s", json_of("{\"at\":5}")}});
  std::vector<decl::InstalledAppValue> apps{app("notes")};
  input = set_expr_input_apps(std::move(input), &apps);
  input = set_expr_input_modifiers(std::move(input), EventModifiers{.ctrl = true});
  auto r = evaluate_expression(index, "/a", input);
  ASSERT_TRUE(r) << r.error();
  // The app has no origin, and that shows up as an explicit null in the array. An unbound name
  // would have been dropped and the later values would have moved up.
  EXPECT_EQ(json::to_string(*r), "[\"notes\",null,true,5.0,\"clicked\",{\"k\":1.0}]");
  // Passing nullptr takes away the apps set earlier instead of leaving them in place.
  input = set_expr_input_apps(std::move(input), nullptr);
  EXPECT_FALSE(input.apps.has_value());
}

// One app leaves its optional members unset and the other fills them. Unset ones are written as
// null, not left out, so both objects have the same members in the same order.
TEST(ExpressionInputTest, InstalledAppJsonHasEveryMemberInOrder) {
  decl::InstalledAppValue plain = app("notes");
  decl::InstalledAppValue stored = app("weather");
  stored.builtin = true;
  stored.origin = decl::StoreOrigin{"https://store.example", "wx", 4, "abc"};
  stored.latest = decl::StoreLatest{5, true};
  stored.installed_version = 2;
  stored.modified = true;
  stored.icon = def::AppIconMediaRef{"weather", 2};
  EXPECT_EQ(json::to_string(installed_apps_json({plain, stored})),
            "[{\"id\":\"notes\",\"builtin\":false,\"name\":\"메모\",\"version\":3,\"origin\":null,\"latest\":null,"
            "\"installed_version\":null,\"modified\":false,\"icon\":null},"
            "{\"id\":\"weather\",\"builtin\":true,\"name\":\"메모\",\"version\":3,\"origin\":{\"store_url\":"
            "\"https://store.example\",\"store_app_id\":\"wx\",\"release\":4,\"digest\":\"abc\"},\"latest\":"
            "{\"release\":5,\"compatible\":true},\"installed_version\":2,\"modified\":true,\"icon\":"
            "{\"app_icon\":\"weather\",\"app_version\":2}}]");
  // Modifiers that are not pressed are written as false, so an expression can read any of the four
  // without meeting a missing member.
  EXPECT_EQ(json::to_string(event_modifiers_json({})),
            "{\"shift\":false,\"alt\":false,\"ctrl\":false,\"meta\":false}");
}

TEST(BindingInCore, EachKind) {
  DefinitionIndex index;
  // The "expr" case below carries unrelated text yet gives 8.0, which is 4 * 2 from this entry:
  // the pointer picks the expression. The array literal keeps its integers because it does not
  // pass through the evaluator.
  index.add_expression("/p", "$state.n * 2");
  JsonMap state{{"n", json_of("4")}, {"s", json_of("\"x\"")}};
  ExpressionInput input = build_expr_input(state, {}, {}, {});
  struct Case {
    const char* binding;
    const char* expected;  // JSON, or "!" + failure text
  } cases[] = {
      {R"({"state":"s"})", "\"x\""},
      {R"({"state":"absent"})", "null"},
      {R"({"expr":"this text is not read again"})", "8.0"},
      {R"([1,{"a":2}])", "[1,{\"a\":2}]"},
      {R"(null)", "null"},
      {R"({"client":"out"})", "!클라이언트 값은 코어에서 읽을 수 없습니다"},
      {R"({"item":"name"})", "!반복 항목 값은 코어에서 읽을 수 없습니다"},
      {R"({"parent_item":"name"})", "!부모 반복 항목 값은 코어에서 읽을 수 없습니다"},
      {R"({"message":"title"})", "!메시지는 코어에서 읽을 수 없습니다"},
  };
  for (const auto& c : cases) {
    auto r = evaluate_binding_in_core(index, binding(c.binding), "/p", state, input);
    std::string expected = c.expected;
    if (expected.starts_with("!")) {
      ASSERT_FALSE(r) << c.binding;
      // These messages are compared whole, so a change of wording in any of the four refused kinds
      // shows up here.
      EXPECT_EQ(r.error(), expected.substr(1));
    } else {
      ASSERT_TRUE(r) << c.binding << ": " << r.error();
      EXPECT_EQ(json::to_string(*r), expected) << c.binding;
    }
  }
  // An expression binding whose pointer holds nothing.
  auto missing = evaluate_binding_in_core(index, binding(R"({"expr":"1"})"), "/q", state, input);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "없는 식입니다");
}

TEST(BindingInCore, ContextBuildsTheInputFromTheEvent) {
  DefinitionIndex index;
  // The array leaves out names that are unbound, so five entries give four values: $modifiers is
  // missing from the result even though the context carries it.
  index.add_expression("/x", "[$event, $item.k, $data_meta.s, $apps[0].id, $modifiers]");
  ActionStepContext context;
  context.event = json_of("7");
  context.item = json_of("{\"k\":\"v\"}");
  context.source_meta = JsonMap{{"s", json_of("1")}};
  context.apps = std::vector<decl::InstalledAppValue>{app("notes")};
  context.modifiers = EventModifiers{.shift = true};  // not bound here
  auto r = evaluate_binding_in_context(index, binding(R"({"expr":"x"})"), "/x", context);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::to_string(*r), "[7.0,\"v\",1.0,\"notes\"]");
}

TEST(BindingTexts, NullsLeftOutStringsUnquotedOthersAsJson) {
  DefinitionIndex index;
  index.add_expression("/q/num", "1 + 1");
  // The name "a/b~c" becomes one pointer segment by JSON Pointer escaping, "~" as "~0" and "/" as
  // "~1". Without it the slash would split the name and the expression would not be found.
  index.add_expression("/q/a~1b~0c", "\"slash\"");
  index.add_expression("/q/none", "$state.absent");
  std::map<std::string, def::Binding> bindings{
      {"num", binding(R"({"expr":"1+1"})")},  {"a/b~c", binding(R"({"expr":"s"})")},
      {"none", binding(R"({"expr":"n"})")},   {"flag", binding("true")},
      {"obj", binding(R"({"k":[1]})")},       {"text", binding("\"plain\"")},
      {"st", binding(R"({"state":"count"})")}};
  JsonMap state{{"count", json_of("3")}};
  auto r = evaluate_binding_texts(index, bindings, "/q", state, build_expr_input(state, {}, {}, {}));
  ASSERT_TRUE(r) << r.error();
  // "none" is absent because its value is null. "num" is "2.0" since it was evaluated, while "st"
  // is "3" since it is read straight from state.
  std::map<std::string, std::string> expected{{"num", "2.0"},    {"a/b~c", "slash"}, {"flag", "true"},
                                              {"obj", "{\"k\":[1]}"}, {"text", "plain"}, {"st", "3"}};
  EXPECT_EQ(*r, expected);
}

TEST(BindingTexts, FirstFailureInNameOrderEndsTheWalk) {
  DefinitionIndex index;
  index.add_expression("/q/b", "$error(\"second\")");
  // Both bindings would fail. "a" sorts first in the map, so its message is returned and "second"
  // is not.
  std::map<std::string, def::Binding> bindings{{"a", binding(R"({"item":"x"})")},
                                               {"b", binding(R"({"expr":"e"})")}};
  auto r = evaluate_binding_texts(index, bindings, "/q", {}, build_expr_input({}, {}, {}, {}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "반복 항목 값은 코어에서 읽을 수 없습니다");
}

TEST(AppBadge, CountIsNotEvaluatedAndExpressionsSeeOnlyApps) {
  DefinitionIndex index;  // no expression at "/badge"
  // A plain count needs neither an entry at "/badge" nor the app list, and stays the integer 4.
  auto count = evaluate_app_badge(index, def::AppBadge(std::uint32_t{4}), nullptr);
  ASSERT_TRUE(count);
  EXPECT_EQ(json::to_string(*count), "4");

  // The five other names are bound to empty objects, so they appear as {} and are not dropped from
  // the array.
  index.add_expression("/badge", "[$count($apps), $state, $data, $storage, $data_meta, $storage_meta]");
  std::vector<decl::InstalledAppValue> apps{app("a"), app("b")};
  auto r = evaluate_app_badge(index, def::AppBadge(def::ExprRef{"..."}), &apps);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::to_string(*r), "[2.0,{},{},{},{},{}]");
  // Without an app list $apps is unbound, and $count of nothing is 0, so the badge still has a
  // value and does not fail.
  auto without = evaluate_app_badge(index, def::AppBadge(def::ExprRef{"..."}), nullptr);
  ASSERT_TRUE(without);
  EXPECT_EQ(json::to_string(*without), "[0.0,{},{},{},{},{}]");
}

TEST(DefinitionIndexTest, StepCountsAndSourceDependencies) {
  DefinitionWalk walk;
  // A failed read is recorded but does not stop the test, so a broken literal also shows up later
  // as a wrong count.
  auto actions = [](std::string_view text) {
    def::Actions a;
    auto read = codec::from_text(text, a);
    EXPECT_TRUE(read) << read.error().text();
    return a;
  };
  // The first slot holds a single action and not an array, and still counts as one step. The
  // client and open_url slots hold an action each but count 0.
  walk.action_slots = {{"/ui/on_click", actions(R"({"set_state":"q"})")},
                       {"/ui/two", actions(R"([{"refresh":[]},{"set_state":"a"}])")},
                       {"/ui/none", actions(R"([])")},
                       {"/ui/client", actions(R"({"client":"go"})")},
                       {"/ui/url", actions(R"({"open_url":"https://example.org"})")}};
  walk.source_dependencies = {{"a", {"b"}}, {"b", {}}};
  walk.expressions = {{"/x", "1"}, {"/x", "("}};  // the later pair replaces the earlier
  DefinitionIndex index = build_definition_index({}, std::move(walk));
  EXPECT_EQ(action_step_count(index, "/ui/on_click"), 1u);
  EXPECT_EQ(action_step_count(index, "/ui/two"), 2u);
  EXPECT_EQ(action_step_count(index, "/ui/none"), 0u);
  EXPECT_EQ(action_step_count(index, "/ui/client"), 0u);
  EXPECT_EQ(action_step_count(index, "/ui/url"), 0u);
  // A slot the index does not know gives no value, which keeps it apart from a known slot with 0
  // steps.
  EXPECT_EQ(action_step_count(index, "/ui/nothing"), std::nullopt);
  EXPECT_EQ(expr_index_lookup(index, "a"), std::vector<std::string>{"b"});
  EXPECT_TRUE(expr_index_lookup(index, "b").empty());
  // Unlike step counts, this lookup makes no difference between an unknown source and one without
  // dependencies: both give an empty list.
  EXPECT_TRUE(expr_index_lookup(index, "undeclared").empty());
  EXPECT_EQ(index.expressions.at("/x").compiled, nullptr);
}

}  // namespace
}  // namespace qv::data
