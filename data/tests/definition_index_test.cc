// The definition index built from a whole app definition, and a window computed over it.
#include <gtest/gtest.h>

#include "contract/definition/definition_parse.h"
#include "data/definition_index.h"
#include "data/view_bindings.h"
#include "data/tests/index_fixture.h"

namespace qv::data {
namespace {

using testing::json_of;

// Builds an index from a complete parsed definition, checks what it recorded, then uses such an
// index to compute a window. The text below holds nested conditions, sources that read one
// another, state read by key and as a whole, and an expression that does not parse. The definition
// has to be parsed first, since the index is collected from the parsed form, and the window then
// combines that index with current state. One test edits a copy of the text to break the cycle
// between two sources.
constexpr std::string_view kDefinition = R"({
  "id": "t", "name": "t", "requires": {"blocks": 36, "modules": {}},
  "state": {"show": true},
  "sources": {
    "a": {"kind": "request", "permission": "api", "path": {"expr": "'/a/' & $data.b.id"}},
    "b": {"kind": "request", "permission": "api", "path": "/b"},
    "c": {"kind": "request", "permission": "api", "path": {"expr": "$data.d.p"}},
    "d": {"kind": "request", "permission": "api", "path": {"expr": "$data.c.p"}}
  },
  "ui": {"type": "stack", "direction": "column", "children": [
    {"type": "when", "value": {"expr": "$state.show"},
     "child": {"type": "when", "value": {"state": "show"},
               "child": {"type": "text", "value": {"expr": "$data.a.name & $storage.memo & $data_meta.a.at"}}}},
    {"type": "text", "value": {"expr": "$state.x + $state.y"}},
    {"type": "text", "value": {"expr": "$state"}},
    {"type": "text", "value": {"expr": "$apps[0]"}},
    {"type": "text", "value": {"expr": "(("}},
    {"type": "button", "label": "Go", "on_click": [{"set_state": "x", "value": {"expr": "1"}}]},
    {"type": "button", "label": "Copy", "on_click": {"copy_text": "hi"}}
  ]}
})";

// Returns an entry inside the index's own list, so the result is usable only while that list stays
// unchanged; nullptr means no binding has this pointer.
const ExpressionBinding* find(const DefinitionIndex& index, std::string_view pointer) {
  for (const auto& b : index.expression_bindings)
    if (b.pointer == pointer) return &b;
  return nullptr;
}

TEST(DefinitionIndexFromDefinition, ExpressionsReadsConditionsSourcesAndSlots) {
  auto definition = def::parse_app_definition(kDefinition);
  ASSERT_TRUE(definition) << definition.error().message;
  DefinitionIndex index = collect_definition_expressions(*definition);

  for (const char* p : {"/sources/a/path", "/ui/children/0/value", "/ui/children/0/child/child/value",
                        "/ui/children/5/on_click/0/value"})
    EXPECT_TRUE(index.expressions.count(p)) << p;
  // The text "((" does not parse, yet its entry stays in the index, with no compiled form and the
  // parse error kept.
  const IndexedExpression& broken = index.expressions.at("/ui/children/4/value");
  EXPECT_EQ(broken.compiled, nullptr);
  EXPECT_FALSE(broken.parse_error.empty());

  const ExpressionBinding* deep = find(index, "/ui/children/0/child/child/value");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->sources, std::vector<std::string>{"a"});
  EXPECT_EQ(deep->source_meta, std::vector<std::string>{"a"});
  EXPECT_EQ(deep->storage, std::vector<std::string>{"memo"});
  EXPECT_EQ(find(index, "/ui/children/1/value")->state_keys, (std::vector<std::string>{"x", "y"}));
  // Reading $state as a whole names no key, so the key list is absent rather than empty.
  EXPECT_FALSE(find(index, "/ui/children/2/value")->state_keys.has_value());
  EXPECT_TRUE(find(index, "/ui/children/3/value")->reads_apps);
  EXPECT_FALSE(find(index, "/ui/children/1/value")->reads_apps);

  // The inner condition is a plain state binding, not an expression, and is still listed, after
  // the block that encloses it.
  ASSERT_EQ(index.conditions.size(), 2u);
  EXPECT_EQ(index.conditions[0].value_pointer, "/ui/children/0/value");
  EXPECT_EQ(index.conditions[0].level, 0u);
  EXPECT_EQ(index.conditions[1].child_pointer, "/ui/children/0/child/child");
  EXPECT_EQ(index.conditions[1].level, 1u);

  // c and d read each other: every id in key order.
  EXPECT_EQ(index.source_order, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(expr_index_lookup(index, "a"), std::vector<std::string>{"b"});
  EXPECT_TRUE(expr_index_lookup(index, "b").empty());

  EXPECT_EQ(action_step_count(index, "/ui/children/5/on_click"), 1u);
  // copy_text adds nothing to the count, but the slot is known, so the answer is 0 and not an
  // absent value.
  EXPECT_EQ(action_step_count(index, "/ui/children/6/on_click"), 0u);
}

TEST(DefinitionIndexFromDefinition, SourceOrderWithoutCycle) {
  std::string text(kDefinition);
  // The nine characters replaced are the whole of $data.c.p, so d no longer reads c while c still
  // reads d. With the cycle gone, a source comes after the ones it reads: b before a, d before c.
  text.replace(text.find("$data.c.p"), 9, "'/c'");
  auto definition = def::parse_app_definition(text);
  ASSERT_TRUE(definition) << definition.error().message;
  DefinitionIndex index = collect_definition_expressions(*definition);
  EXPECT_EQ(index.source_order, (std::vector<std::string>{"b", "a", "d", "c"}));  // c reads d
}

TEST(DefinitionIndexFromDefinition, WindowOverTheIndex) {
  auto definition = def::parse_app_definition(kDefinition);
  ASSERT_TRUE(definition);
  DefinitionIndex index = collect_definition_expressions(*definition);
  JsonMap state{{"show", json_of("false")}, {"x", json_of("1")}, {"y", json_of("2")}};
  JsonMap empty;
  SourceStatuses statuses;
  ViewData data{state, empty, empty, empty, empty, nullptr, statuses};
  WindowBindings r = compute_window_bindings(index, data, nullptr, {}, {}, {});
  // With show false both nested blocks are listed as hidden, not just the outer one, and the text
  // inside them gets no value entry.
  EXPECT_EQ(r.hidden_roots, (PointerSet{"/ui/children/0/child", "/ui/children/0/child/child"}));
  EXPECT_EQ(r.values.count("/ui/children/0/child/child/value"), 0u);
  EXPECT_EQ(r.values.at("/ui/children/1/value").value, json::Value(3.0));
  // The broken expression gets its own Failed entry and does not stop the others: x + y above
  // still gives 1 + 2 = 3.0.
  EXPECT_EQ(r.values.at("/ui/children/4/value").status, BindingViewEntry::Status::Failed);
}

}  // namespace
}  // namespace qv::data
