// The block walk, the callbacks that gather from it, and the path operations of the checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/definition/block_paths.h"
#include "contract/definition/block_walk.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/walk_callbacks.h"

namespace qv::def {
namespace {

// Parses small definitions from JSON text and checks what the block walk, the collectors built on
// it and the path helpers return. parse wraps a UI tree in the least a definition needs, and
// visited_paths turns a walk into a list of paths, so order and coverage can be compared as plain
// strings. The gathering test runs plain walks first and then repeats them while a GatheredUiTrees
// object is alive, expecting identical answers. The later tests cover `when` conditions, initially
// hidden children, slot filters and path matching.
AppDefinition parse(const std::string& ui, const std::string& extra = "") {
  // `extra` is spliced in between two fields, so it has to start with a comma and must not end
  // with one.
  DefinitionResult r = parse_app_definition(R"({"id":"a","name":"A","requires":{"blocks":40})" + extra +
                                            R"(,"ui":)" + ui + "}");
  // ASSERT cannot be used in a function that returns a value. A failed parse is recorded here and
  // the caller goes on with an empty definition, so later failures in that test may just follow
  // from this one.
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : AppDefinition{};
}

std::vector<std::string> visited_paths(const AppDefinition& d) {
  std::vector<std::string> out;
  walk_ui_trees(d, [&](const std::string& p, const Block&) { out.push_back(p); });
  return out;
}

const char* kText = R"({"type":"text","value":"x"})";

// Builds a column stack from JSON fragments; the first child gets no comma, so an empty list still
// gives valid JSON.
std::string stack(const std::vector<std::string>& children) {
  std::string s = R"({"type":"stack","direction":"column","children":[)";
  for (std::size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + children[i];
  return s + "]}";
}

// A single child is addressed by its field name alone (/ui/template), a list child by field and
// index (/ui/end/1). Siblings follow the order of the expected lists, with `start` before `end`
// and `actions` before `child`, and the settings tree comes after the whole main tree.
TEST(BlockWalk, DepthFirstParentsBeforeChildren) {
  AppDefinition d = parse(R"({"type":"repeat","items":[],"key":"id","template":)" + stack({kText, kText}) + "}");
  EXPECT_EQ(visited_paths(d), (std::vector<std::string>{"/ui", "/ui/template", "/ui/template/children/0",
                                                        "/ui/template/children/1"}));

  d = parse(R"({"type":"toolbar","start":[)" + std::string(kText) + R"(],"end":[)" + kText + "," + kText + "]}");
  EXPECT_EQ(visited_paths(d), (std::vector<std::string>{"/ui", "/ui/start/0", "/ui/end/0", "/ui/end/1"}));

  d = parse(R"({"type":"section","title":"s","actions":[)" + std::string(kText) + "," + kText + R"(],"child":)" + kText + "}",
            R"(,"settings":{"ui":)" + std::string(kText) + "}");
  EXPECT_EQ(visited_paths(d), (std::vector<std::string>{"/ui", "/ui/actions/0", "/ui/actions/1", "/ui/child", "/settings/ui"}));

  // Eleven children show that order is numeric: as strings, "10" would sort before "9". Entry 0 is
  // /ui itself, so child 9 is at index 10.
  std::vector<std::string> eleven(11, kText);
  d = parse(stack(eleven));
  std::vector<std::string> paths = visited_paths(d);
  ASSERT_EQ(paths.size(), 12u);
  EXPECT_EQ(paths[10], "/ui/children/9");
  EXPECT_EQ(paths[11], "/ui/children/10");
}

// Under a gathering every walk replays the gathered list; the answers must be those of a plain walk:
// the same paths in the same order, subtrees that end where they end, and kind filters that keep
// exactly the blocks of their kinds.
TEST(BlockWalk, GatheredTreesReplayThePlainWalk) {
  const std::string tabs = R"({"type":"tabs","tabs":[{"label":"a","child":)" + stack({kText, kText}) +
                           R"(},{"label":"b","child":)" + kText + "}]}";
  const std::string repeat = R"({"type":"repeat","items":[],"key":"id","template":)" + stack({kText}) + "}";
  // A lone leaf, a deep mix with an eleven-child stack, and a definition with a second tree under
  // settings, where a subtree must not run on from one tree into the other.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kText, ""},
      {stack({tabs, repeat, stack(std::vector<std::string>(11, kText))}), ""},
      {R"({"type":"section","title":"s","actions":[)" + std::string(kText) + R"(],"child":)" + repeat + "}",
       R"(,"settings":{"ui":)" + stack({repeat, kText}) + "}"},
  };
  const BlockKinds stacks_and_repeats = block_kinds<StackBlock, RepeatBlock>();
  for (const auto& [ui, extra] : cases) {
    SCOPED_TRACE(ui + extra);
    AppDefinition d = parse(ui, extra);
    const std::vector<std::string> plain = visited_paths(d);
    std::vector<std::string> plain_kinds;
    walk_ui_trees_of(d, stacks_and_repeats, [&](const std::string& p, const Block&) { plain_kinds.push_back(p); });
    std::vector<std::string> expected_kinds;
    // The expected list comes from an unfiltered walk with the kind test done by hand, so the
    // filter is not checked against itself.
    walk_ui_trees(d, [&](const std::string& p, const Block& b) {
      if (std::holds_alternative<StackBlock>(b) || std::holds_alternative<RepeatBlock>(b)) expected_kinds.push_back(p);
    });
    EXPECT_EQ(plain_kinds, expected_kinds);
    // Every subtree walked on its own, without the gathering.
    std::vector<std::vector<std::string>> subtrees;
    // This has to happen before the gathering below exists; otherwise these walks would replay its
    // list and the comparison would prove nothing.
    for (const std::string& p : plain) {
      std::vector<std::string> below;
      const Block* root = nullptr;
      // Finds the block for this path. The pointer refers into d, which stays unchanged for the
      // rest of the loop body.
      walk_ui_trees(d, [&](const std::string& q, const Block& b) { if (q == p) root = &b; });
      ASSERT_NE(root, nullptr);
      // Passing p as the starting path makes the subtree's paths absolute, so they can be compared
      // directly with the gathered ones.
      walk_blocks(*root, p, [&](const std::string& q, const Block&) { below.push_back(q); });
      subtrees.push_back(below);
    }

    // Walks over d replay from here until the end of the loop body. The object goes out of scope
    // with each case, so the next one starts with plain walks again.
    GatheredUiTrees gathered(d);
    EXPECT_EQ(visited_paths(d), plain);
    std::vector<std::string> gathered_kinds;
    walk_ui_trees_of<StackBlock, RepeatBlock>(d, [&](const std::string& p, const Block&) { gathered_kinds.push_back(p); });
    EXPECT_EQ(gathered_kinds, expected_kinds);
    // ASSERT, because the loop below indexes both lists by the same i.
    ASSERT_EQ(gathered.entries().size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const GatheredUiTrees::Entry& e = gathered.entries()[i];
      EXPECT_EQ(e.path, plain[i]);
      EXPECT_EQ(e.kind, e.block->index());
      std::vector<std::string> below;
      // `end` is one past the last entry of the subtree. In the third case /ui/child is entry 2
      // with end 5, covering itself, its template and the text inside; /ui also ends at 5, where
      // the settings tree begins.
      for (std::size_t j = i; j < e.end; ++j) below.push_back(gathered.entries()[j].path);
      EXPECT_EQ(below, subtrees[i]) << plain[i];
    }
  }
}

// The tilde has to be escaped before the slash, or the tilde of a fresh "~1" would be escaped
// again. Containment includes the path itself and breaks only at a slash, so children/01 is not
// within children/0; the empty path contains everything.
TEST(BlockWalk, PointerTokensAndContainment) {
  EXPECT_EQ(escape_pointer_token("a/b~c"), "a~1b~0c");
  EXPECT_EQ(escape_pointer_token("~1"), "~01");
  EXPECT_TRUE(path_is_within("/ui/children/0", "/ui/children/0"));
  EXPECT_TRUE(path_is_within("/ui/children/0/child", "/ui/children/0"));
  EXPECT_FALSE(path_is_within("/ui/children/01", "/ui/children/0"));
  EXPECT_FALSE(path_is_within("/uix", "/ui"));
  EXPECT_TRUE(path_is_within("/ui", ""));
}

// Of five children, two are collected. Child 0 holds its `when` inside a repeat template, child 1
// depends on a client value and child 2 has no value at all. Children 3 and 4, a state reference
// and an expression, remain in walk order with their result still unset.
TEST(WalkCallbacks, WhenConditionsOutsideTemplates) {
  std::string when_expr = R"({"type":"when","value":{"expr":"$x"},"child":{"type":"text","value":"x"}})";
  std::string when_client = R"({"type":"when","value":{"client":"ready"},"child":{"type":"text","value":"x"}})";
  std::string when_none = R"({"type":"when","min_width":300,"child":{"type":"text","value":"x"}})";
  std::string when_state = R"({"type":"when","value":{"state":"open"},"child":{"type":"text","value":"x"}})";
  std::string repeat = R"({"type":"repeat","items":[],"key":"id","template":)" + when_expr + "}";
  AppDefinition d = parse(stack({repeat, when_client, when_none, when_state, when_expr}));
  std::vector<WhenCondition> conditions = collect_when_conditions(d);
  ASSERT_EQ(conditions.size(), 2u);
  EXPECT_EQ(conditions[0].condition_path, "/ui/children/3/value");
  EXPECT_EQ(conditions[0].child_path, "/ui/children/3/child");
  EXPECT_EQ(conditions[0].slot, Binding(StateRef{"open"}));
  EXPECT_FALSE(conditions[0].result.has_value());
  EXPECT_EQ(conditions[1].condition_path, "/ui/children/4/value");
}

// State 2 selects the third tab and hides the first two. A value that is no valid index, whether
// out of range, negative, fractional, a string or null, falls back to tab 0, so tabs 1 and 2 are
// hidden.
TEST(WalkCallbacks, HiddenChildrenFromTheInitialState) {
  std::string tabs = R"({"type":"tabs","selected":{"state":"tab"},"tabs":[)"
                     R"({"label":"a","child":{"type":"text","value":"a"}},)"
                     R"({"label":"b","child":{"type":"text","value":"b"}},)"
                     R"({"label":"c","child":{"type":"text","value":"c"}}]})";
  auto hidden = [&](const std::string& state) {
    return collect_hidden_child_paths(parse(tabs, R"(,"state":{"tab":)" + state + "}"));
  };
  EXPECT_EQ(hidden("2"), (std::vector<std::string>{"/ui/tabs/0/child", "/ui/tabs/1/child"}));
  for (const char* other : {"3", "\"1\"", "-1", "1.5", "null"}) {
    EXPECT_EQ(hidden(other), (std::vector<std::string>{"/ui/tabs/1/child", "/ui/tabs/2/child"})) << other;
  }
  AppDefinition d = parse(R"({"type":"section","title":"s","collapsed":true,"child":{"type":"text","value":"x"}})");
  EXPECT_EQ(collect_hidden_child_paths(d), (std::vector<std::string>{"/ui/child"}));
}

// Both filters see both slots, and each must add just the one of its own kind. Comparing addresses
// shows that the original binding and actions are referred to, not copies.
TEST(WalkCallbacks, SlotFiltersKeepTheirKind) {
  Binding b = StateRef{"x"};
  Actions a = SetState{"y"};
  std::vector<std::pair<std::string, const Actions*>> actions;
  std::vector<std::pair<std::string, const Binding*>> values;
  for (const SlotRef& slot : {SlotRef{SlotRef::Kind::Value, &b, nullptr}, SlotRef{SlotRef::Kind::Action, nullptr, &a}}) {
    action_slot_filter(actions, "/ui/p", slot);
    value_slot_filter(values, "/ui/p", slot);
  }
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].second, &a);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].second, &b);
}

TEST(BlockPaths, SectionChildrenWhenParentsAndFirstLink) {
  AppDefinition d = parse(R"({"type":"section","title":"s","actions":[)" + std::string(kText) + "," + kText +
                          R"(],"child":)" + kText + "}");
  const auto& section = std::get<SectionBlock>(d.ui);
  std::vector<std::string> paths;
  for (const auto& [p, b] : section_block_children(section, "/ui")) paths.push_back(p);
  EXPECT_EQ(paths, (std::vector<std::string>{"/ui/actions/0", "/ui/actions/1", "/ui/child"}));

  // A parent is attached when its path plus "/child" equals the entry's path. So /ui/child/child
  // gets /ui/child but not the more distant /ui, and a parent listed twice is attached twice.
  std::vector<KeyedEntry> entries = {{"a", 1, "/ui/child", {}}, {"b", 2, "/ui/child/child", {}}, {"c", 3, "/x", {}}};
  std::vector<KeyedEntry> out = attach_when_parents(entries, {"/ui", "/ui/child", "/ui"});
  EXPECT_EQ(out[0].when_parents, (std::vector<std::string>{"/ui", "/ui"}));
  EXPECT_EQ(out[1].when_parents, (std::vector<std::string>{"/ui/child"}));
  EXPECT_TRUE(out[2].when_parents.empty());
  EXPECT_EQ(out[0].key, "a");

  std::vector<std::pair<std::string, Actions>> list = {
      {"/ui/0", Actions(SetState{"x"})},
      {"/ui/1", Actions(OpenUrlAction{Binding(json::Value("https://a.example"))})},
      {"/ui/2", Actions(ClientAction{"c", std::nullopt})},
      {"/ui/3", Actions(OpenUrlAction{})},
  };
  EXPECT_EQ(first_open_url_action_path(list), "/ui/1");
  // Removes /ui/1, then /ui/3 from the end, leaving just the state and client actions, so there is
  // no link to find.
  list.erase(list.begin() + 1);
  list.pop_back();
  EXPECT_EQ(first_open_url_action_path(list), std::nullopt);
}

}  // namespace
}  // namespace qv::def
