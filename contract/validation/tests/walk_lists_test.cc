// The action value filter, the list builders of the definition walks, the visit step of the source
// ordering, and clock positions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "contract/validation/block_tree.h"
#include "contract/validation/clock.h"
#include "contract/validation/path_trie.h"
#include "contract/validation/walk_lists.h"
#include "contract/validation/tests/test_definitions.h"

namespace qv::validation {
namespace {

using Names = std::vector<std::string>;

// Checks the helpers that walk a definition and list what they find with its path, then the source
// ordering, the path trie and the clock. The first two functions write block JSON, which the tests
// read into a real definition, so the paths come from parsed blocks. Several tests are about path
// boundaries, where one path begins with the text of another without containing it. The ordering
// test carries its visit state from source to source, as the step under test expects.
std::string button(const std::string& on_click) {
  return R"({"type":"button","label":"b","on_click":)" + on_click + "}";
}

// Joins ready JSON texts with commas into a column stack; the position in the vector becomes the
// index in /ui/children/N.
std::string column(const std::vector<std::string>& children) {
  std::string s = R"({"type":"stack","direction":"column","children":[)";
  for (std::size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + children[i];
  return s + "]}";
}

TEST(WalkLists, ActionValueFilter) {
  def::AppDefinition d = testing::read_definition(column({
      button(R"({"set_state":"current_file"})"),
      button(R"([{"worker":{"action":"w"}},{"refresh":[]}])"),
      button(R"([{"worker":{"action":"w"}},{"copy_text":"x"}])"),
      button("[]"),
      button(R"({"open_url":"https://a.example"})"),
      button(R"({"client":"c"})"),
      button(R"({"copy_text":"t"})"),
      button(R"([{"store.install":{"permission":"p","server":"s","id":"i","release":"r"}},{"shell.open":{"app_id":"a"}},{"call":{"permission":"p","method":"GET","path":"/"}}])"),
  }));
  Names kept;
  for (const ActionEntry& e : filter_action_values(collect_action_slots(d))) kept.push_back(e.path);
  // A slot is kept or dropped as a whole. Slot 1 holds a worker action and a refresh and stays;
  // slot 2 drops out because of copy_text, although its worker action alone would pass. The empty
  // list at 3 is kept, and the path is that of the slot, not of an action in it.
  EXPECT_EQ(kept, (Names{"/ui/children/0/on_click", "/ui/children/1/on_click", "/ui/children/3/on_click",
                         "/ui/children/7/on_click"}));
}

Names paths(const std::vector<BlockAt>& v) {
  Names out;
  for (const auto& [p, b] : v) out.push_back(p);
  return out;
}

TEST(WalkLists, ChildPathsAndValueSites) {
  const std::string t = R"({"type":"text","value":"x"})";
  def::AppDefinition d = testing::read_definition(column({
      column({t, t, t}),
      R"({"type":"toolbar","start":[)" + t + "," + t + R"(],"end":[)" + t + "]}",
      R"({"type":"tabs","tabs":[{"label":"a","child":)" + t + R"(},{"label":"b","child":)" + t + "}]}",
      R"({"type":"chat","input_header":)" + t + "}",
      column({}),
  }));
  const auto& root = std::get<def::StackBlock>(d.ui);
  // The prefix comes from the caller: this block sits at /ui/children/0, but the paths start with
  // the "/ui" that is passed in.
  EXPECT_EQ(paths(child_block_list_paths(std::get<def::StackBlock>(root.children[0]).children, "/ui")),
            (Names{"/ui/children/0", "/ui/children/1", "/ui/children/2"}));
  const auto& toolbar = std::get<def::ToolbarBlock>(root.children[1]);
  // The start group comes before the end group, and the index begins again at 0 in each.
  EXPECT_EQ(paths(toolbar_group_paths(toolbar.start, toolbar.end, "/ui")), (Names{"/ui/start/0", "/ui/start/1", "/ui/end/0"}));
  EXPECT_EQ(paths(tab_child_paths(std::get<def::TabsBlock>(root.children[2]).tabs, "/ui/children/2")),
            (Names{"/ui/children/2/tabs/0/child", "/ui/children/2/tabs/1/child"}));
  EXPECT_EQ(paths(chat_slot_paths(std::get<def::ChatBlock>(root.children[3]), "/ui")), (Names{"/ui/input_header"}));
  EXPECT_TRUE(child_block_list_paths(std::get<def::StackBlock>(root.children[4]).children, "/ui").empty());

  def::SetStateAction set_state{"k", std::nullopt};
  // An action without its optional value has no site at all, rather than a site with an empty
  // binding.
  EXPECT_TRUE(set_state_value_site(set_state).empty());
  set_state.value = def::Binding(json::Value(1));
  EXPECT_EQ(set_state_value_site(set_state).at(0).first, "value");
  def::SetStorageAction storage{{"e", std::nullopt, def::Binding(json::Value(2))}};
  // Sites are named relative to the action, and this one includes the action's own name.
  EXPECT_EQ(set_storage_value_site(storage).at(0).first, "set_storage/value");
  EXPECT_TRUE(worker_args_site(def::WorkerAction{{"w", std::nullopt}}).empty());
  EXPECT_TRUE(folder_dir_site(def::FolderSource{}).empty());
}

TEST(WalkLists, StoreSourcesAndWhenNesting) {
  def::AppDefinition d = testing::read_definition(
      R"({"type":"text","value":"x"})",
      R"(,"permissions":[{"module":"store","id":"store","label":"S"},{"module":"http","id":"web","label":"W","base_url":"https://a.example","paths":[]}],)"
      R"("sources":{"b":{"kind":"store","store":"index","permission":"store","server":"s"},)"
      R"("a":{"kind":"request","permission":"web","path":"/x"},)"
      R"("c":{"kind":"store","store":"indexes","permission":"store","servers":[]}})");
  Names ids;
  for (const auto& [id, source] : store_source_entries(d.sources)) ids.push_back(id);
  // The request source a is left out, and the two store sources keep their order.
  EXPECT_EQ(ids, (Names{"b", "c"}));

  // Each pair holds the value path and the child path of a "when", and the count tells how many
  // other child paths enclose it. The third lies below /ui/child and /ui/child/child, which gives
  // 2; /ui2 only shares leading text with /ui and gives 0.
  EXPECT_EQ(when_nesting_counts({{"/ui/value", "/ui/child"}, {"/ui/child/value", "/ui/child/child"},
                                 {"/ui/child/child/x/value", "/ui/child/child/x/child"}, {"/ui2/value", "/ui2/child"}}),
            (std::vector<std::uint64_t>{0, 1, 2, 0}));

  std::vector<def::KeyedEntry> named{{"a", 1, "/ui/child/children/0", {}},
                                     {"b", 1, "/ui2", {}},
                                     {"c", 0, "/ui/child/children/1/child", {}},
                                     {"d", 0, "/ui/childx", {}}};
  auto enclosed = enclosing_when_paths(named, {"/ui/child/children/1", "/ui"});
  // A "when" at /ui encloses what is under /ui/child, not the whole of /ui. That is why entry d at
  // /ui/childx, below, has no parent.
  EXPECT_EQ(enclosed[0].when_parents, (Names{"/ui"}));
  EXPECT_TRUE(enclosed[1].when_parents.empty());
  EXPECT_EQ(enclosed[2].when_parents, (Names{"/ui/child/children/1", "/ui"})) << "in the order of the when list";
  EXPECT_TRUE(enclosed[3].when_parents.empty());
}

TEST(WalkLists, SourceVisitStep) {
  // Leaves the "sources" object open; the loop below adds the members and the closing brace.
  const std::string web =
      R"(,"permissions":[{"module":"http","id":"web","label":"W","base_url":"https://a.example","paths":[]}],"sources":{)";
  auto source = [](const std::string& id, const std::string& expr) {
    return "\"" + id + R"(":{"kind":"request","permission":"web","path":{"expr":")" + expr + "\"}}";
  };
  struct Case {
    const char* name;
    std::string sources;
    Names order, cycle;
  };
  // In "inner" the walk goes a, b, c and meets b again; the reported cycle starts at b and leaves
  // out a, which only leads into it. In "chain" the double mention of b yields one entry, placed
  // before a, which depends on it. An undeclared source is ignored, and in "shared" the second
  // visit to b adds nothing.
  const std::vector<Case> cases = {
      {"self", source("a", "$data.a"), {}, {"a", "a"}},
      {"two", source("a", "$data.b") + "," + source("b", "$data.a"), {}, {"a", "b", "a"}},
      {"inner", source("a", "$data.b") + "," + source("b", "$data.c") + "," + source("c", "$data.b"), {},
       {"b", "c", "b"}},
      {"chain", source("a", "$data.b & $data.b") + "," + source("b", "1"), {"b", "a"}, {}},
      {"undeclared", source("a", "$data.zz"), {"a"}, {}},
      {"shared", source("a", "$data.b") + "," + source("b", "1") + "," + source("c", "$data.b"), {"b", "a", "c"}, {}},
      {"none", "", {}, {}},
  };
  for (const Case& c : cases) {
    def::AppDefinition d = testing::read_definition(R"({"type":"text","value":"x"})", web + c.sources + "}");
    // These live across the whole loop over the sources: visited keeps a shared dependency from
    // being listed twice, and order grows until each source follows the ones it reads.
    std::set<std::string> visited;
    Names path, order, cycle;
    for (const auto& [id, s] : d.sources) {
      if (auto found = visit_source_dependencies(id, d.sources, visited, path, order)) {
        cycle = *found;
        break;
      }
      // The path is used again for the next source, so a visit without a cycle must leave it
      // empty; a leftover id could pass for part of a cycle.
      EXPECT_TRUE(path.empty()) << c.name;
    }
    EXPECT_EQ(cycle, c.cycle) << c.name;
    // After a cycle the order is incomplete and is not compared.
    if (c.cycle.empty()) {
      EXPECT_EQ(order, c.order) << c.name;
    }
  }
}

// path_is_within serves as the reference: the trie must give the same answer for each pair of
// these paths.
TEST(PathTrie, AgreesWithPathContainment) {
  // Chosen to be easily confused: 1, 10 and 01 as indexes, /ui beside /uix, the empty path beside
  // "/", a doubled slash and a path with no leading slash.
  const Names paths = {"",          "/",          "/ui",          "/uix",       "/ui/children/1", "/ui/children/10",
                       "/ui/children/01", "/ui/child", "//x",     "abc",        "/ui/children/1/child",
                       "/settings/ui"};
  PathTrie trie;
  for (std::size_t i = 0; i < paths.size(); ++i) trie.insert(paths[i], i);
  for (const std::string& p : paths) {
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (path_is_within(p, paths[i])) expected.push_back(i);
    }
    std::vector<std::size_t> found;
    trie.each_within(p, [&](std::size_t i) {
      found.push_back(i);
      // Returning false lets the walk go on to the next match, so that the full set is gathered.
      return false;
    });
    // The expected indexes are ascending, while the order in which the trie visits its matches is
    // not part of this test.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << p;
    EXPECT_EQ(trie.count_within(p), expected.size()) << p;
  }
  EXPECT_FALSE(PathTrie().any_within("/ui"));
}

TEST(Clock, PositionAtAMoment) {
  // Three seconds after 1000 ms at rate 2 add 6 to the position 10, which gives 16. At 31000 the
  // sum would be 70 and is held at the limit of 60; a moment before the start would give -192 and
  // is held at 0.
  const def::Clock running{10, 1000, 2, true, 60};
  EXPECT_DOUBLE_EQ(clock_position_at(running, 4000), 16);
  EXPECT_DOUBLE_EQ(clock_position_at(running, 31000), 60);
  EXPECT_DOUBLE_EQ(clock_position_at(running, -100000), 0);
  const def::Clock stopped{10, 1000, 2, false, 60};
  // A stopped clock keeps its position of 10 however much time has passed.
  EXPECT_DOUBLE_EQ(clock_position_at(stopped, 31000), 10);
}

}  // namespace
}  // namespace qv::validation
