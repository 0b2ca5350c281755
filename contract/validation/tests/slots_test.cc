// The block walk's paths, the slots of each block kind, and the action and binding lists of a
// whole definition.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contract/definition/block_walk.h"
#include "contract/validation/block_slots.h"
#include "contract/validation/check_context.h"
#include "contract/validation/block_tree.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/tests/test_definitions.h"

namespace qv::validation {
namespace {

using testing::read_block;
using testing::read_definition;

// A leaf block whose only slot is its value. Each copy placed in a tree adds exactly one path to a
// block walk and one "V .../value" entry to a slot walk, which keeps the expected lists below easy
// to count.
const char* kText = R"({"type":"text","value":"x"})";

// Keeps the paths in the order the walk visits them, so comparing the result checks both the paths
// and their order, parents before children.
std::vector<std::string> walk_paths(const def::AppDefinition& d) {
  std::vector<std::string> out;
  walk_ui_trees(d, [&](const std::string& p, const def::Block&) { out.push_back(p); });
  return out;
}

// "V path" / "A path" for each slot of a walk from "/ui".
std::vector<std::string> slot_walk(const std::string& ui) {
  // The block is a local that stays alive for the whole walk. Only strings built from the path and
  // the kind leave this function, so no slot outlives the block it belongs to.
  def::Block b = read_block(ui);
  std::vector<std::string> out;
  walk_block_slots(b, "/ui", [&](const std::string& p, const BlockSlot& s) {
    // Any kind other than Value is marked "A", so a further slot kind would show up here as an
    // action.
    out.push_back((s.kind == BlockSlot::Kind::Value ? "V " : "A ") + p);
  });
  return out;
}

// One block tree as JSON text and the paths expected from walking it, in visiting order. The name
// is printed when the case fails.
struct WalkCase {
  const char* name;
  std::string ui;
  std::vector<std::string> paths;
};

TEST(BlockTree, ChildPathsByKind) {
  // Eleven children give the indexes 0 to 10, so the last path has a two-digit token. This pins
  // plain decimal numbers in index order: "/ui/children/10" follows "/ui/children/9", and the
  // first is "0", not "00".
  std::string eleven = R"({"type":"stack","direction":"column","children":[)";
  // The comma goes before each child but the first. The std::string around it is needed because
  // two C strings cannot be joined with +.
  for (int i = 0; i < 11; ++i) eleven += std::string(i ? "," : "") + kText;
  eleven += "]}";
  std::vector<std::string> eleven_paths{"/ui"};
  for (int i = 0; i < 11; ++i) eleven_paths.push_back("/ui/children/" + std::to_string(i));

  // The order belongs to the block kind: a section gives its actions before its child, a toolbar
  // its start side before its end side. A repeat gives its template once, under "template", even
  // though its items list is empty. Optional parts that are left out add no path.
  const std::vector<WalkCase> cases = {
      {"leaf", kText, {"/ui"}},
      {"repeat of a stack",
       std::string(R"({"type":"repeat","items":[],"key":"id","template":{"type":"stack","direction":"row","children":[)") +
           kText + "," + kText + "]}}",
       {"/ui", "/ui/template", "/ui/template/children/0", "/ui/template/children/1"}},
      {"toolbar counts each side from 0",
       std::string(R"({"type":"toolbar","start":[)") + kText + R"(],"end":[)" + kText + "," + kText + "]}",
       {"/ui", "/ui/start/0", "/ui/end/0", "/ui/end/1"}},
      {"section without actions", std::string(R"({"type":"section","title":"t","child":)") + kText + "}",
       {"/ui", "/ui/child"}},
      {"section with actions",
       std::string(R"({"type":"section","title":"t","actions":[)") + kText + "," + kText + R"(],"child":)" + kText + "}",
       {"/ui", "/ui/actions/0", "/ui/actions/1", "/ui/child"}},
      {"chat with an input header only", std::string(R"({"type":"chat","input_header":)") + kText + "}",
       {"/ui", "/ui/input_header"}},
      {"button with a preview", std::string(R"({"type":"button","label":"b","on_click":{"set_state":"x"},"preview":)") +
                                    kText + "}",
       {"/ui", "/ui/preview"}},
      {"tabs", std::string(R"({"type":"tabs","tabs":[{"label":"a","child":)") + kText + R"(},{"label":"b","child":)" +
                   kText + "}]}",
       {"/ui", "/ui/tabs/0/child", "/ui/tabs/1/child"}},
      {"eleven children, no zero padding", eleven, eleven_paths},
  };
  for (const WalkCase& c : cases) {
    EXPECT_EQ(walk_paths(read_definition(c.ui)), c.paths) << c.name;
  }
}

TEST(BlockTree, SettingsTreeComesAfterTheMainTree) {
  // The second argument is extra text for the definition's top level, which is why it starts with
  // a comma. The "when" has no value here and its child is still walked.
  def::AppDefinition d = read_definition(std::string(R"({"type":"when","child":)") + kText + "}",
                                         std::string(R"(,"settings":{"ui":)") + kText + "}");
  EXPECT_EQ(walk_paths(d), (std::vector<std::string>{"/ui", "/ui/child", "/settings/ui"}));
}

TEST(BlockTree, PointerTokensAndContainment) {
  // The tilde has to be escaped before the slash. In the other order the "~1" made from the slash
  // would be escaped again, and "a/b" would become "a~01b".
  EXPECT_EQ(escape_pointer_token("a/b~c"), "a~1b~0c");
  // A key that really contains "~1" must stay different from an escaped slash, so its tilde turns
  // into "~0" and the 1 is left as it is.
  EXPECT_EQ(escape_pointer_token("~1"), "~01");
  // A path counts as within itself, so a check on a block's path also covers the block and not
  // only what lies below it.
  EXPECT_TRUE(path_is_within("/ui/children/0", "/ui/children/0"));
  EXPECT_TRUE(path_is_within("/ui/children/0/child", "/ui/children/0"));
  // The text "/ui/children/0" is a prefix of "/ui/children/01", but the next character is "1" and
  // not "/". Containment must end at a token boundary, or child 1 would seem to hold child 10.
  EXPECT_FALSE(path_is_within("/ui/children/01", "/ui/children/0"));
  EXPECT_FALSE(path_is_within("/ui/children/1", "/ui/children/10"));
  EXPECT_FALSE(path_is_within("/uix", "/ui"));
  // The empty pointer names the whole document, so every path lies within it.
  EXPECT_TRUE(path_is_within("/a", ""));
}

// block_at finds each block at its own path, and nothing at a pointer that is not a block's path
// (a prefix of a sibling's path, a part of a child's path, a longer number), with a gathering of the
// definition alive and without one.
TEST(BlockTree, BlockAtEveryPathAndNoOther) {
  std::string stack = R"({"type":"stack","direction":"column","children":[)";
  for (int i = 0; i < 11; ++i) stack += std::string(i ? "," : "") + kText;
  stack += "]}";
  // The first tab holds a stack of eleven leaves, for two-digit indexes. The second nests section,
  // repeat, when and text, so lookups must pass through differently named steps: "actions/0",
  // "child" and "template".
  const std::string ui = std::string(R"({"type":"tabs","tabs":[{"label":"a","child":)") + stack +
                         R"(},{"label":"b","child":{"type":"section","title":"t","actions":[)" + kText +
                         R"(],"child":{"type":"repeat","items":[],"key":"id","template":{"type":"when","child":)" +
                         kText + "}}}}]}";
  const def::AppDefinition d =
      read_definition(ui, std::string(R"(,"settings":{"ui":{"type":"toolbar","start":[)") + kText + R"(],"end":[)" +
                              kText + "]}}");
  // The addresses point into d, which must stay alive and unchanged while they are used. Many
  // leaves here are copies of the same text, so only the address can show that the right one was
  // found.
  std::vector<std::pair<std::string, const def::Block*>> blocks;
  walk_ui_trees(d, [&](const std::string& p, const def::Block& b) { blocks.emplace_back(p, &b); });
  // The main tree has 18 blocks: the tabs, the stack and its 11 leaves, then section, action,
  // repeat, when and text. The settings toolbar and its two leaves make 21. The test stops on
  // another count, since with an empty list the lookups below would check nothing.
  ASSERT_EQ(blocks.size(), 21u);
  // These come close to real paths: containers that hold blocks without being one ("/ui/tabs/0",
  // "/settings"), an index one past the end ("children/11", "start/1"), a leading zero ("01"), a
  // step below a leaf, a trailing slash, and names that only begin like a root ("/uix").
  const std::vector<std::string> misses = {"",
                                           "/",
                                           "/ui/",
                                           "/uix",
                                           "/ui/tabs",
                                           "/ui/tabs/0",
                                           "/ui/tabs/0/child/children/11",
                                           "/ui/tabs/0/child/children/01",
                                           "/ui/tabs/0/child/children/1/child",
                                           "/ui/tabs/1/child/actions",
                                           "/ui/tabs/1/child/child/template/child/",
                                           "/settings",
                                           "/settings/ui/start/1",
                                           "/settings/uix"};
  for (bool gathered : {false, true}) {
    // Declared before the report and the context, so it is destroyed after them and the gathering
    // covers every lookup of its round. In the first round it stays empty.
    std::optional<def::GatheredUiTrees> g;
    if (gathered) g.emplace(d);
    DefinitionCheckReport report;
    CheckContext cx(d, report);
    // Pointers are compared, not contents: the lookup has to return the very block the walk
    // visited.
    for (const auto& [path, block] : blocks) EXPECT_EQ(cx.block_at(path), block) << path << " gathered " << gathered;
    for (const std::string& miss : misses) EXPECT_EQ(cx.block_at(miss), nullptr) << miss << " gathered " << gathered;
  }
}

// One block tree and its slots as slot_walk writes them, "V" for a value and "A" for an action, in
// walk order.
struct SlotCase {
  const char* name;
  std::string ui;
  std::vector<std::string> slots;
};

// The expected order is that of the block kind, not of the JSON members: the text case writes
// on_click first and still gets its value slot first. A block's own slots come before those of its
// child blocks, as the stack and chat cases show.
TEST(BlockSlots, SlotsByKindInOrder) {
  // A literal usually fills a slot just as a binding does, so "label":"b" is listed. A button's
  // variant and a table's columns are listed only when bound. A confirm's body is a slot but its
  // title is not, and a menu item's label is not while a notice action's label is. A tree without
  // items gives no slot for its on_select, though its item menu still counts.
  const std::vector<SlotCase> cases = {
      {"button with label and click", R"({"type":"button","label":"b","on_click":{"set_state":"x"}})",
       {"V /ui/label", "A /ui/on_click"}},
      {"literal variant is not a slot",
       R"({"type":"button","label":"b","variant":"primary","on_click":{"set_state":"x"}})",
       {"V /ui/label", "A /ui/on_click"}},
      {"bound variant sits between label and description",
       R"({"type":"button","label":"b","variant":{"state":"v"},"description":"d","on_click":{"set_state":"x"}})",
       {"V /ui/label", "V /ui/variant", "V /ui/description", "A /ui/on_click"}},
      {"confirm with a title only",
       R"({"type":"button","label":"b","on_click":{"set_state":"x"},"confirm":{"title":"t"}})",
       {"V /ui/label", "A /ui/on_click"}},
      {"confirm with a body and every optional value",
       R"({"type":"button","pressed":true,"label":"b","icon":"x","prefix":"p","on_click":{"set_state":"x"},)"
       R"("confirm":{"title":"t","body":"b"},"disabled":false})",
       {"V /ui/pressed", "V /ui/label", "V /ui/icon", "V /ui/prefix", "A /ui/on_click", "V /ui/confirm/body",
        "V /ui/disabled"}},
      {"tree without items",
       R"({"type":"tree","on_select":{"set_state":"s"},"item_menu":[{"label":"l","on_select":{"set_state":"m"}}]})",
       {"A /ui/item_menu/0/on_select"}},
      {"tree with items",
       R"({"type":"tree","items":[],"on_check":{"set_state":"c"},"item_menu":[{"label":"l","on_select":{"set_state":"m"},"confirm":{"title":"t","body":"b"}}]})",
       {"V /ui/items", "A /ui/on_check", "A /ui/item_menu/0/on_select", "V /ui/item_menu/0/confirm/body"}},
      {"list with group actions and item menu",
       R"({"type":"list","items":[],"grouped":true,"on_select":{"set_state":"s"},)"
       R"("group_actions":[{"key":"a","label":"A","on_click":{"set_state":"a"}},{"key":"b","label":"B","on_click":{"set_state":"b"}}],)"
       R"("item_menu":[{"label":"l","on_select":{"set_state":"m"}}]})",
       {"V /ui/items", "A /ui/on_select", "A /ui/group_actions/0/on_click", "A /ui/group_actions/1/on_click",
        "A /ui/item_menu/0/on_select"}},
      {"tour with one label",
       R"({"type":"tour","open":true,"step":0,"steps":[{"key":"k","target":"t","title":"T","body":"B"}],)"
       R"("labels":{"done":"D"},"on_step":{"set_state":"s"},"on_close":{"set_state":"c"}})",
       {"V /ui/open", "V /ui/step", "V /ui/steps/0/title", "V /ui/steps/0/body", "V /ui/labels/done",
        "A /ui/on_step", "A /ui/on_close"}},
      {"dialog without on_confirm",
       std::string(R"({"type":"dialog","open":true,"title":"t","on_close":{"set_state":"c"},"child":)") + kText + "}",
       {"V /ui/open", "V /ui/title", "A /ui/on_close", "V /ui/child/value"}},
      {"dialog with on_confirm",
       std::string(R"({"type":"dialog","open":true,"title":"t","on_confirm":{"set_state":"k"},"on_close":{"set_state":"c"},"child":)") +
           kText + "}",
       {"V /ui/open", "V /ui/title", "A /ui/on_confirm", "A /ui/on_close", "V /ui/child/value"}},
      {"stack: own slot before its children's",
       R"({"type":"stack","direction":"column","scroll_reset":{"state":"r"},"children":[{"type":"button","label":"b","on_click":{"set_state":"x"}}]})",
       {"V /ui/scroll_reset", "V /ui/children/0/label", "A /ui/children/0/on_click"}},
      {"properties", R"({"type":"properties","fields":[{"label":"a","value":1},{"label":"b","value":2}]})",
       {"V /ui/fields/0/label", "V /ui/fields/0/value", "V /ui/fields/1/label", "V /ui/fields/1/value"}},
      {"section with a menu",
       std::string(R"({"type":"section","title":"t","meta":"m","menu":[{"label":"l","on_select":{"set_state":"m"},"confirm":{"title":"c","body":"b"}}],)"
                   R"("on_move":{"set_state":"mv"},"child":)") + kText + "}",
       {"V /ui/title", "V /ui/meta", "A /ui/menu/0/on_select", "V /ui/menu/0/confirm/body", "A /ui/on_move",
        "V /ui/child/value"}},
      {"notice actions",
       R"({"type":"notice","message":"m","actions":[{"label":"l","on_click":{"set_state":"a"}}]})",
       {"V /ui/message", "V /ui/actions/0/label", "A /ui/actions/0/on_click"}},
      {"table with bound columns",
       R"({"type":"table","rows":[],"columns":{"state":"cols"},"on_select":{"set_state":"s"}})",
       {"V /ui/rows", "V /ui/columns", "A /ui/on_select"}},
      {"table with a column list",
       R"({"type":"table","rows":[],"columns":[{"field":"a","label":"A"}]})", {"V /ui/rows"}},
      {"input order",
       R"({"type":"input","disabled":false,"step":1,"on_cancel":{"set_state":"c"},"value":"v","on_change":{"set_state":"v"},)"
       R"("placeholder":"p","on_submit":{"set_state":"s"}})",
       {"V /ui/disabled", "V /ui/step", "A /ui/on_cancel", "V /ui/value", "A /ui/on_change", "V /ui/placeholder",
        "A /ui/on_submit"}},
      {"timeline: off_days after the viewport and track values",
       R"({"type":"timeline","off_days":{"state":"o"},"viewport":{"state":"v"},"on_viewport":{"set_state":"v"},)"
       R"("tracks":[],"snap":1,"on_seek":{"set_state":"k"},"on_edit":{"set_state":"e"}})",
       {"V /ui/viewport", "A /ui/on_viewport", "V /ui/tracks", "V /ui/snap", "V /ui/off_days", "A /ui/on_seek",
        "A /ui/on_edit"}},
      {"color: disabled before on_change",
       R"({"type":"color","value":{"state":"c"},"on_change":{"set_state":"c"},"label":"l","disabled":false})",
       {"V /ui/value", "V /ui/disabled", "A /ui/on_change", "V /ui/label"}},
      {"tree with items: empty_text before the actions",
       R"({"type":"tree","items":[],"on_select":{"set_state":"s"},"on_move":{"set_state":"m"},"empty_text":"e"})",
       {"V /ui/items", "V /ui/empty_text", "A /ui/on_select", "A /ui/on_move"}},
      {"list: selected before current",
       R"({"type":"list","items":[],"current":{"state":"c"},"selected":{"state":"s"},"disabled":false,"on_remove":{"set_state":"r"}})",
       {"V /ui/items", "V /ui/selected", "V /ui/current", "V /ui/disabled", "A /ui/on_remove"}},
      {"text: value before its actions",
       R"({"type":"text","on_click":{"set_state":"c"},"on_double_click":{"set_state":"d"},"value":"v"})",
       {"V /ui/value", "A /ui/on_click", "A /ui/on_double_click"}},
      {"select: options before on_change",
       R"({"type":"select","value":{"state":"s"},"on_change":{"set_state":"s"},"options":[],"placeholder":"p","disabled":false})",
       {"V /ui/value", "V /ui/options", "A /ui/on_change", "V /ui/placeholder", "V /ui/disabled"}},
      {"chat: its own slot before its footer's",
       std::string(R"({"type":"chat","loading":{"state":"l"},"footer":)") + kText + "}",
       {"V /ui/loading", "V /ui/footer/value"}},
      {"explorer: state keys and state writes are no slots",
       R"({"type":"explorer","root":{"permission":"f"},"folder":{"state":"d"},"on_folder":{"set_state":"d"}})", {}},
      {"kinds without slots", R"({"type":"split","direction":"row","children":[{"type":"anchor","id":"x","child":{"type":"toolbar","start":[],"end":[]}}]})",
       {}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
  // which one failed.
  for (const SlotCase& c : cases) {
    EXPECT_EQ(slot_walk(c.ui), c.slots) << c.name;
  }
}

// Reduces the entries to their paths and keeps order and duplicates, so an action collected twice
// would make the comparison fail.
std::vector<std::string> action_paths(const std::vector<ActionEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.path);
  return out;
}

// Under a gathering of the definition, slot walks from either tree's root replay the slots recorded
// by the first walk, of that tree only, in the order and with the paths of a walk without one; a walk
// from a block that is no gathered root walks it itself.
TEST(BlockSlots, GatheredSlotWalksMatchThePlainWalk) {
  // Child 2 is an empty stack: it gives no slots but still takes up an index, so the toggle's
  // slots must be under "children/3". Child 1 puts slots below a template, which a replay must
  // give with the full path.
  const std::string ui = R"({"type":"stack","direction":"column","children":[)"
                         R"({"type":"button","label":{"state":"a"},"on_click":{"set_state":"x"}},)"
                         R"({"type":"repeat","items":{"expr":"$data.d"},"key":"id","template":)"
                         R"({"type":"text","value":{"item":"t"},"on_click":[{"set_state":"y"}]}},)"
                         R"({"type":"stack","direction":"row","children":[]},)"
                         R"({"type":"toggle","label":"t","value":{"state":"b"},"on_change":{"set_state":"b"}}]})";
  const def::AppDefinition d = read_definition(
      ui, R"(,"settings":{"ui":{"type":"toolbar","start":[{"type":"text","value":"s"}],"end":[)"
          R"({"type":"button","label":"e","on_click":{"set_state":"z"}}]}})");
  // The repeat block, taken as a reference into d so that its address is that of the block inside
  // the tree and not of a copy.
  const def::Block& inner = std::get<def::StackBlock>(d.ui).children[1];
  using Walk = std::vector<std::string>;
  // An empty kind asks for both values and actions, a set one for that kind alone. The root and
  // path are passed separately, so the caller must give the path that belongs to the block.
  auto walk = [](const def::Block& root, const std::string& path, std::optional<BlockSlot::Kind> kind) {
    Walk out;
    walk_block_slots_of(root, path, kind, [&](const std::string& p, const BlockSlot& s) {
      out.push_back((s.kind == BlockSlot::Kind::Value ? "V " : "A ") + p);
    });
    return out;
  };
  struct Case {
    const def::Block* root;
    std::string path;
    std::optional<BlockSlot::Kind> kind;
  };
  // Each tree is walked without a filter and then with one. A replay that ignored the filter, or
  // that mixed up the two trees, would differ from its plain list. The last case starts below a
  // root.
  const std::vector<Case> cases = {
      {&d.ui, "/ui", std::nullopt},
      {&d.ui, "/ui", BlockSlot::Kind::Action},
      {&d.settings->ui, "/settings/ui", std::nullopt},
      {&d.settings->ui, "/settings/ui", BlockSlot::Kind::Value},
      {&inner, "/ui/children/1", std::nullopt},
  };
  // These walks must run before the gathering exists. Once it is alive it affects every walk of d,
  // and the comparison below would only set gathered walks against each other.
  std::vector<Walk> plain;
  for (const Case& c : cases) plain.push_back(walk(*c.root, c.path, c.kind));
  // The plain results are pinned first, so two equally wrong or empty walks cannot pass as a
  // match. The toggle shows a kind-specific order: value, on_change, then label.
  ASSERT_EQ(plain[0], (Walk{"V /ui/children/0/label", "A /ui/children/0/on_click", "V /ui/children/1/items",
                            "V /ui/children/1/template/value", "A /ui/children/1/template/on_click",
                            "V /ui/children/3/value", "A /ui/children/3/on_change", "V /ui/children/3/label"}));
  // The settings tree starts again from its own root path and holds nothing of the main tree.
  ASSERT_EQ(plain[2], (Walk{"V /settings/ui/start/0/value", "V /settings/ui/end/0/label",
                            "A /settings/ui/end/0/on_click"}));
  // No walk takes this object as an argument: being alive is enough for it to take effect, and it
  // lasts until the end of the test.
  const def::GatheredUiTrees g(d);
  for (int round = 0; round < 2; ++round) {  // the first walk records, the second replays
    // The index pairs each case with its plain walk, so both lists must keep the same order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(walk(*cases[i].root, cases[i].path, cases[i].kind), plain[i]) << cases[i].path << " round " << round;
    }
  }
}

// As action_paths does for actions: paths only, with order and duplicates kept.
std::vector<std::string> binding_paths(const std::vector<BindingEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.path);
  return out;
}

// The on_click text goes in as raw JSON, so a caller can pass a single action object or a list of
// steps. The two give different paths and are collected by different rules. The fixed label adds
// one value slot per button.
std::string button(const std::string& on_click) {
  return R"({"type":"button","label":"b","on_click":)" + on_click + "}";
}

// Children are raw JSON, and their position in the list is the index in the expected paths: the
// third one is at "/ui/children/2". An empty list gives a stack without children.
std::string column(const std::vector<std::string>& children) {
  std::string s = R"({"type":"stack","direction":"column","children":[)";
  for (std::size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + children[i];
  return s + "]}";
}

TEST(DefinitionSlots, CoreActionsCommandsAndShortcuts) {
  // The five buttons differ only in their action: a call followed by copy_text, a list with one
  // call, open_url, set_state, and a client action. The client commands and shortcuts add actions
  // that lie outside both block trees.
  def::AppDefinition d = read_definition(
      column({button(R"([{"call":{"permission":"p","method":"GET","path":"/x"}},{"copy_text":"t"}])"),
              button(R"([{"call":{"permission":"p","method":"GET","path":"/x"}}])"), button(R"({"open_url":"https://a.example"})"),
              button(R"({"set_state":"k"})"), button(R"({"client":"go"})")}),
      R"(,"client":{"runtime":"javascript","entry":{"id":"c","version":1},"commands":{"a/b":[{"refresh":[]}],"z":{"copy_text":"x"}}},)"
      R"("shortcuts":[{"code":"KeyA","modifiers":[],"action":[{"refresh":[]}]},{"code":"KeyB","modifiers":[],"action":{"open_url":"https://a.example"}}])");
  // Buttons 0, 2 and 4 are missing: a copy_text step, an open_url or a client action keeps the
  // whole on_click out. Commands and shortcuts are collected without that filter, so "z" is listed
  // although it only copies text, and so is the second shortcut, which opens a link. The command
  // key "a/b" is escaped in its path.
  EXPECT_EQ(action_paths(collect_actions(d)),
            (std::vector<std::string>{"/ui/children/1/on_click", "/ui/children/3/on_click", "/client/commands/a~1b",
                                      "/client/commands/z", "/shortcuts/0/action", "/shortcuts/1/action"}));
  // One slot per button, before the filter on what an action holds. The two commands and two
  // shortcuts are not block slots and do not count here.
  EXPECT_EQ(action_paths(collect_action_slots(d)).size(), 5u);
  auto links = shortcuts_with_open_url(d);
  // The next line reads links[0], so the test must stop here if the list is empty.
  ASSERT_EQ(links.size(), 1u);
  // The first member is the position in the shortcut list: the first shortcut only refreshes, so
  // the link is found at index 1.
  EXPECT_EQ(links[0].first, 1u);
}

TEST(DefinitionSlots, WorkerActionOnlyInAKeptList) {
  // The second case holds the same worker step as the first, but the copy_text beside it drops the
  // whole list from the collected actions, and the worker step goes with it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {button(R"([{"worker":{"action":"run"}}])"), true},
      {button(R"([{"worker":{"action":"run"}},{"copy_text":"x"}])"), false},
      {button(R"({"set_state":"x"})"), false},
  };
  // The button's JSON serves as the failure message, since these cases have no names.
  for (const auto& [ui, expected] : cases) {
    EXPECT_EQ(ui_has_worker_action(read_definition(ui)), expected) << ui;
  }
  // A client command counts whatever else it holds.
  EXPECT_TRUE(ui_has_worker_action(read_definition(
      kText, R"(,"client":{"runtime":"javascript","entry":{"id":"c","version":1},"commands":{"w":[{"worker":{"action":"run"}},{"copy_text":"x"}]}})")));
}

TEST(DefinitionSlots, BindingsOfOneStep) {
  // One list holds five kinds of step, so each can be asked for its bindings separately. The query
  // names "z" before "a/b" to show that the result does not follow the written order.
  def::AppDefinition d = read_definition(button(
      R"([{"call":{"permission":"p","method":"GET","path":"/x","query":{"z":1,"a/b":2}}},)"
      R"({"call":{"permission":"p","method":"GET","path":"/x","body":{"expr":"1"}}},)"
      R"({"store.install":{"permission":"p","server":"s","id":"i","release":"r"}},{"refresh":["a"]},{"set_state":"k"}])"));
  // The on_click holds a vector only because the JSON is a list; for a single action object this
  // std::get would throw. The reference points into d.
  const auto& steps = std::get<std::vector<def::Action>>(std::get<def::ButtonBlock>(d.ui).on_click);
  // The paths are relative to the step and have no leading slash, so a caller has to put the path
  // of the action in front.
  auto rel = [](const def::Action& a) {
    std::vector<std::string> out;
    for (const auto& [p, b] : action_binding_slots(a)) out.push_back(p);
    return out;
  };
  // Query entries come in key order, "a/b" before "z", with the slash in the key escaped. The
  // literal numbers count as bindings too.
  EXPECT_EQ(rel(steps[0]), (std::vector<std::string>{"call/path", "call/query/a~1b", "call/query/z"}));
  // A body is one slot as a whole, here an expression, and comes after the path.
  EXPECT_EQ(rel(steps[1]), (std::vector<std::string>{"call/path", "call/body"}));
  // The permission is a plain name and not a binding, so only the other three members are listed.
  EXPECT_EQ(rel(steps[2]),
            (std::vector<std::string>{"store.install/server", "store.install/id", "store.install/release"}));
  // A refresh names sources, and a set_state without a value has nothing to compute, so neither
  // step gives a binding.
  EXPECT_TRUE(rel(steps[3]).empty());
  EXPECT_TRUE(rel(steps[4]).empty());
}

TEST(DefinitionSlots, BindingsThePageNeedsComputed) {
  // The children cover each reason to keep or drop a binding: a row item, a state value, a
  // literal, save_file with a second step, save_file as the only step, a copy_text fed by the
  // client, and an open_url with an expression.
  def::AppDefinition d = read_definition(
      column({R"({"type":"text","value":{"item":"name"}})", R"({"type":"text","value":{"state":"x"}})",
              R"({"type":"text","value":"lit"})",
              button(R"([{"save_file":{"suggested_name":"a.txt","mime":"text/plain","client":"c"}},{"set_state":"x"}])"),
              button(R"([{"save_file":{"suggested_name":"b.txt","mime":"text/plain","client":"c"}}])"),
              button(R"({"copy_text":{"client":"out"}})"), button(R"({"open_url":{"expr":"$u"}})")}),
      R"(,"client":{"runtime":"javascript","entry":{"id":"c","version":1},"inputs":{"i/1":{"item":"x"}}},)"
      R"("settings":{"ui":{"type":"text","value":"s"},"available":{"state":"ok"}},)"
      R"("window_title":{"title":"T","meta":{"client":"m"}},)"
      R"("shortcuts":[{"code":"KeyA","modifiers":[],"action":[{"refresh":[]}]},{"code":"KeyB","modifiers":[],"action":{"open_url":"https://a.example"}}])");
  // This list takes value slots whatever they are bound to, so the row item at child 0 and the
  // client-bound meta are both in it. Nothing inside an action appears, nor do client inputs.
  // "available" comes before the settings tree's own slots.
  EXPECT_EQ(binding_paths(definition_binding_slots(d)),
            (std::vector<std::string>{"/ui/children/0/value", "/ui/children/1/value", "/ui/children/2/value",
                                      "/ui/children/3/label", "/ui/children/4/label", "/ui/children/5/label",
                                      "/ui/children/6/label", "/settings/available", "/settings/ui/value",
                                      "/window_title/title", "/window_title/meta"}));
  // Child 0 and the window's meta drop out: one needs a repeat's item, the other comes from the
  // client. Client inputs join, even one bound to an item. An action adds bindings only when it is
  // a single step, so child 4's file name is listed and child 3's is not; child 5's client value
  // is left out. A one-step list keeps its index ("on_click/0/save_file"), while a lone action has
  // none ("on_click/open_url").
  EXPECT_EQ(binding_paths(collect_bindings(d)),
            (std::vector<std::string>{"/ui/children/1/value", "/ui/children/2/value", "/ui/children/3/label",
                                      "/ui/children/4/label", "/ui/children/5/label", "/ui/children/6/label",
                                      "/settings/available", "/settings/ui/value", "/window_title/title",
                                      "/client/inputs/i~11", "/ui/children/4/on_click/0/save_file/suggested_name",
                                      "/ui/children/6/on_click/open_url", "/shortcuts/1/action/open_url"}));
}

TEST(DefinitionSlots, WhenConditionsAndDepth) {
  // The first child nests two conditions, the second puts one inside a repeat's template, and the
  // third places a literal condition under a client-bound one.
  def::AppDefinition d = read_definition(
      column({R"({"type":"when","value":{"state":"a"},"child":{"type":"when","value":{"expr":"$x"},"child":{"type":"text","value":"t"}}})",
              R"({"type":"repeat","items":[],"key":"id","template":{"type":"when","value":{"state":"b"},"child":{"type":"text","value":"t"}}})",
              R"({"type":"when","value":{"client":"c"},"child":{"type":"when","value":true,"child":{"type":"text","value":"t"}}})"}));
  std::vector<WhenConditionEntry> c = collect_when_conditions_with_depth(d);
  // Three of the five "when" blocks are collected. The one in the repeat's template and the one
  // bound to the client are left out, while a literal true counts. The entries are indexed below,
  // so another count ends the test.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].value_path, "/ui/children/0/value");
  // Each entry carries two paths, that of the condition's value and that of the block it guards.
  EXPECT_EQ(c[0].child_path, "/ui/children/0/child");
  EXPECT_EQ(c[0].depth, 0u);
  EXPECT_EQ(c[1].value_path, "/ui/children/0/child/value");
  // Depth counts the collected conditions around this one: the outer condition at child 0 gives 1.
  EXPECT_EQ(c[1].depth, 1u);
  // The client-bound outer condition is not collected, so the inner one counts no enclosing one.
  EXPECT_EQ(c[2].value_path, "/ui/children/2/child/value");
  EXPECT_EQ(c[2].depth, 0u);

  // The explicit std::uint64_t makes this a JSON number. It is there to show that a number is not
  // taken for a boolean.
  json::Value one(std::uint64_t{1});
  json::Value yes(true);
  // With false as the first argument a missing value still holds; with true it does not. Then only
  // the boolean true holds, so the number 1 fails.
  EXPECT_TRUE(when_condition_holds(false, nullptr));
  EXPECT_FALSE(when_condition_holds(true, nullptr));
  EXPECT_FALSE(when_condition_holds(true, &one));
  EXPECT_TRUE(when_condition_holds(true, &yes));
}

}  // namespace
}  // namespace qv::validation
