// Buttons, button grids, lists, trees, sections and the file drop against the block-set edition and
// modules a definition requires.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/validation/button_checks.h"
#include "contract/validation/list_tree_checks.h"
#include "contract/validation/tests/test_definitions.h"
#include "platform/json/reader.h"

namespace qv::validation {
namespace {

// One definition and the answer a check must give for it. The name appears only in failure output.
struct Case {
  const char* name;
  std::uint32_t blocks;
  std::string ui;
  std::string id;       // "" when the definition passes
  // Compared in full, so the path, the edition and the wording of the error are all fixed by the
  // row. It is not looked at when id is empty.
  std::string message;
  // More top-level members as JSON text. It must begin with a comma, because it is appended
  // directly after the requires object.
  std::string extra = "";
};

def::AppDefinition definition(const Case& c) {
  // The client module is always required at 7 here, so the rows vary only the block set. A case
  // that needs another client edition has to build its definition itself, as the end of the file
  // drop test does.
  return testing::read_definition_raw(
      c.ui, R"(,"requires":{"blocks":)" + std::to_string(c.blocks) + R"(,"modules":{"client":7}})" + c.extra);
}

// The check is passed as a function, so each test drives one check over its own rows. The fatal
// assertion inside returns from this helper only: the remaining rows are skipped, but the calling
// test goes on after run.
void run(const std::vector<Case>& cases, Result<void, CoreError> (*check)(const def::AppDefinition&)) {
  for (const Case& c : cases) {
    // The definition is a temporary that is gone after this statement, so the error that is
    // examined below must hold its own text and not point into the definition.
    Result<void, CoreError> checked = check(definition(c));
    if (c.id.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : checked.error().message);
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    const CoreError* e = &checked.error();
    // An error without an id reads as "", which cannot equal the nonempty id a failing row
    // expects.
    EXPECT_EQ(e->id.value_or(""), c.id) << c.name;
    EXPECT_EQ(e->code, ErrorCode::InvalidAppDefinition) << c.name;
    EXPECT_EQ(e->message, c.message) << c.name;
    // These checks stop at one problem and put it in the message, so the list of details must stay
    // empty.
    EXPECT_TRUE(e->details.empty()) << c.name;
  }
}

// The members must begin with a comma, since they follow the on_click object inside the same
// braces.
std::string button(const std::string& members) {
  return R"({"type":"button","label":"b","on_click":{"set_state":"x"})" + members + "}";
}

std::string column(const std::vector<std::string>& children) {
  std::string s = R"({"type":"stack","direction":"column","children":[)";
  // The comma goes before each child but the first. The order of the children matters to the rows,
  // because the index appears in the reported path, as in /ui/children/1.
  for (std::size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + children[i];
  return s + "]}";
}

// The row variant is examined over the whole tree before any other edition: with scissors in the
// first button and a faulty row in the second, the row's error is reported. Within a button, a
// bound variant comes before its icon: at 31 the variant is reported, and at 32 the same button
// fails for scissors, which needs 53. In a grid at 50, crop passes because it needs 46, and timer
// then fails at 53. An unknown or bound icon passes even at 1, as no edition can be read from it.
TEST(ButtonChecks, RowsThenEditions) {
  const std::string row = R"(,"variant":"row")";
  run({
          {"row at 41", 41, button(row + R"(,"icon_only":true)"), "APP_BUTTON_ROW_VERSION_LOW",
           "단추 /ui의 row 변형은 블록 세트 42판부터입니다. 앱 정의의 requires.blocks를 고치세요."},
          {"row with icon_only", 42, button(row + R"(,"icon_only":true)"), "APP_BUTTON_ROW_ICON_ONLY",
           "단추 /ui의 row 변형은 icon_only와 함께 쓸 수 없습니다. 앱 정의에서 icon_only를 끄세요."},
          {"row with preview", 42, button(row + R"(,"preview":{"type":"text","value":"p"})"), "APP_BUTTON_ROW_PREVIEW",
           "단추 /ui의 row 변형은 preview와 함께 쓸 수 없습니다. 앱 정의에서 preview를 빼세요."},
          {"film at 32", 32, button(R"(,"icon":"film")"), "", ""},
          {"film at 31", 31, button(R"(,"icon":"film")"), "APP_BUTTON_ICON_VERSION_LOW",
           "/ui의 button.icon은 블록 세트 32판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요."},
          {"scissors at 52", 52, button(R"(,"icon":"scissors")"), "APP_BUTTON_ICON_VERSION_LOW",
           "/ui의 button.icon은 블록 세트 53판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요."},
          {"unknown icon", 1, button(R"(,"icon":"rocket")"), "", ""},
          {"bound icon", 1, button(R"(,"icon":{"state":"i"})"), "", ""},
          {"bound variant hides the icon", 31, button(R"(,"variant":{"state":"v"},"icon":"scissors")"),
           "APP_BUTTON_VARIANT_VERSION_LOW",
           "/ui의 button.variant 바인딩은 블록 세트 32판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요."},
          {"bound variant at 32", 32, button(R"(,"variant":{"state":"v"},"icon":"scissors")"),
           "APP_BUTTON_ICON_VERSION_LOW",
           "/ui의 button.icon은 블록 세트 53판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요."},
          {"a later row wins over an earlier icon", 50,
           column({button(R"(,"icon":"scissors")"), button(row + R"(,"icon_only":true)")}), "APP_BUTTON_ROW_ICON_ONLY",
           "단추 /ui/children/1의 row 변형은 icon_only와 함께 쓸 수 없습니다. 앱 정의에서 icon_only를 끄세요."},
          {"grid icons", 50,
           R"({"type":"button_grid","columns":2,"buttons":[{"key":"a","label":"A","icon":"crop"},{"key":"b","label":"B","icon":"timer"}],"on_press":{"set_state":"k"}})",
           "APP_BUTTON_GRID_ICON_VERSION_LOW",
           "/ui의 button_grid.buttons 아이콘은 블록 세트 53판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요."},
          {"grid of one object", 45,
           R"({"type":"button_grid","columns":2,"buttons":{"key":"a","label":"A","icon":"crop"},"on_press":{"set_state":"k"}})",
           "APP_BUTTON_GRID_ICON_VERSION_LOW",
           "/ui의 button_grid.buttons 아이콘은 블록 세트 46판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요."},
          {"grid from an expression", 1,
           R"({"type":"button_grid","columns":2,"buttons":{"expr":"$b"},"on_press":{"set_state":"k"}})", "", ""},
          {"settings tree", 31, R"({"type":"text","value":"x"})", "APP_BUTTON_ICON_VERSION_LOW",
           "/settings/ui의 button.icon은 블록 세트 32판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요.",
           R"(,"settings":{"ui":{"type":"button","label":"b","icon":"film","on_click":{"set_state":"x"}}})"},
      },
      check_button_blocks);
}

TEST(ButtonChecks, GridButtons) {
  // Each row holds the buttons as JSON, the number of columns and the expected problem, where ""
  // means they are accepted. The column range applies even when there are no buttons: null fails
  // with 0 columns and passes with 4. One object counts as a list of one. A span must lie between
  // 1 and the column count, so 3 fails in 2 columns and 2 fits. A key of spaces counts as empty,
  // and an icon the shell does not have is refused here, although the edition check lets it pass.
  const std::vector<std::tuple<std::string, std::uint64_t, std::string>> cases = {
      {R"([{"key":"a","label":"A"}])", 9, "button_grid columns는 1부터 8까지입니다"},
      {"null", 0, "button_grid columns는 1부터 8까지입니다"},
      {"null", 4, ""},
      {R"({"key":"a","label":"A"})", 1, ""},
      {R"([{"key":"a"}])", 4, "button_grid buttons 형식이 올바르지 않습니다"},
      {R"("a")", 4, "button_grid buttons 형식이 올바르지 않습니다"},
      {R"([{"key":"a","label":"A"},{"key":"a","label":"B"}])", 4, "button_grid 단추 키가 비었거나 중복됩니다"},
      {R"([{"key":"  ","label":"A"}])", 4, "button_grid 단추 키가 비었거나 중복됩니다"},
      {R"([{"key":"a","label":"A","span":3}])", 2, "button_grid 단추 span이 열 범위를 벗어났습니다"},
      {R"([{"key":"a","label":"A","span":0}])", 2, "button_grid 단추 span이 열 범위를 벗어났습니다"},
      {R"([{"key":"a","label":"A","shortcut":""}])", 2, "button_grid 단축키가 비었거나 중복됩니다"},
      {R"([{"key":"a","label":"A","shortcut":"1"},{"key":"b","label":"B","shortcut":"1"}])", 2,
       "button_grid 단축키가 비었거나 중복됩니다"},
      {R"([{"key":"a","label":"A","icon":"rocket"}])", 2, "button_grid에 쉘에 없는 아이콘이 있습니다"},
      {R"([{"key":"a","label":"A","icon":"timer","span":2},{"key":"b","label":"B"}])", 2, ""},
  };
  for (const auto& [buttons, columns, problem] : cases) {
    auto r = button_grid_buttons(json::parse(buttons).value(), columns);
    // The error here is the bare problem text and not a CoreError, so it is compared directly.
    EXPECT_EQ(r ? std::string() : r.error(), problem) << buttons << " / " << columns;
  }
  auto two = button_grid_buttons(json::parse(R"([{"key":"a","label":"A"},{"key":"b","label":"B"}])").value(), 2);
  ASSERT_TRUE(two);
  // An accepted list must also come back with its buttons, which the comparisons of the problem
  // text above cannot show.
  EXPECT_EQ(two->size(), 2u);
}

std::string list(const std::string& members) { return R"({"type":"list","items":[])" + members + "}"; }
std::string list_of(const std::string& items, const std::string& members = "") {
  return R"({"type":"list","items":)" + items + members + "}";
}

TEST(ListChecks, SelectionActivationWidthAndItems) {
  // Multiple selection needs a declared state key. Rows that pass this text declare picked, and
  // the row that leaves it out tests the undeclared case.
  const std::string picked = R"(,"state":{"picked":[]})";
  const std::string multiple = R"(,"selection":"multiple","selected":{"state":"picked"},"on_select":{"set_state":"s"})";
  // The same line serves on_activate and an item's selectable, so several rows share it.
  const std::string activate_low =
      "/ui: 목록의 on_activate와 selectable에는 블록 세트 49판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요.";
  // Three mistakes give this one answer: a key that is not declared, a missing on_select, and a
  // selected that reads the key through an expression instead of binding to it.
  const std::string selected_invalid =
      "/ui: 목록 여러 선택에는 선언된 state 키를 가리키는 selected와 on_select가 필요합니다. 앱 정의를 고치세요.";
  // Item width is refused on rows at block set 1 for its layout, so the layout is judged before
  // the edition. An item's selectable counts even as false, and it replaces an icon error from an
  // earlier item: at 45 film alone would report 46, but the later selectable reports 49. In a
  // grouped list the icon of the group is ignored and that of a member counts. Bound items pass at
  // 1, since there is no literal item to examine. A faulty icon name is printed as JSON, with
  // quotes for "rocket" and none for 7.
  run({
          {"multiple", 49, list(multiple), "", "", picked},
          {"multiple at 48", 48, list(multiple), "APP_LIST_MULTIPLE_VERSION_LOW",
           "/ui: 목록 여러 선택에는 블록 세트 49판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요.", picked},
          {"multiple, undeclared key", 49, list(multiple), "APP_LIST_MULTIPLE_SELECTED_INVALID", selected_invalid},
          {"multiple without on_select", 49, list(R"(,"selection":"multiple","selected":{"state":"picked"})"),
           "APP_LIST_MULTIPLE_SELECTED_INVALID", selected_invalid, picked},
          {"multiple by expression", 49,
           list(R"(,"selection":"multiple","selected":{"expr":"$state.picked"},"on_select":{"set_state":"s"})"),
           "APP_LIST_MULTIPLE_SELECTED_INVALID", selected_invalid, picked},
          {"on_activate at 48", 48, list(R"(,"on_activate":{"set_state":"a"})"), "APP_LIST_ACTIVATE_VERSION_LOW",
           activate_low},
          {"item_width on rows", 1, list(R"(,"item_width":"small")"), "APP_LIST_ITEM_WIDTH_LAYOUT_INVALID",
           "/ui: list.item_width는 grid 배치에서만 쓸 수 있습니다. layout을 grid로 바꾸거나 item_width를 지우세요."},
          {"item_width on a grid at 45", 45, list(R"(,"layout":"grid","item_width":"small")"),
           "APP_LIST_ITEM_WIDTH_VERSION_LOW",
           "/ui: list.item_width는 블록 세트 46판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요."},
          {"film icon at 45", 45, list_of(R"([{"key":"a","title":"A","icon":"film"}])"), "APP_LIST_ICON_VERSION_LOW",
           "/ui: 목록 항목의 icon은 블록 세트 46판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요."},
          {"timer icon at 50", 50, list_of(R"([{"key":"a","title":"A","icon":"timer"}])"), "APP_LIST_ICON_VERSION_LOW",
           "/ui: 목록 항목의 icon은 블록 세트 53판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요."},
          {"unknown icon", 60, list_of(R"([{"key":"a","title":"A","icon":"rocket"}])"), "APP_LIST_ICON_NAME_INVALID",
           "/ui: 목록 아이콘 \"rocket\"은 쉘에 없습니다. 지원하는 아이콘 이름으로 고치세요."},
          {"numeric icon", 46, list_of(R"([{"key":"a","title":"A","icon":7}])"), "APP_LIST_ICON_NAME_INVALID",
           "/ui: 목록 아이콘 7은 쉘에 없습니다. 지원하는 아이콘 이름으로 고치세요."},
          {"selectable false at 48", 48, list_of(R"([{"key":"a","title":"A","selectable":false}])"),
           "APP_LIST_ACTIVATE_VERSION_LOW", activate_low},
          {"selectable replaces an earlier icon error", 45,
           list_of(R"([{"key":"a","title":"A","icon":"film"},{"key":"b","title":"B","selectable":true}])"),
           "APP_LIST_ACTIVATE_VERSION_LOW", activate_low},
          {"grouped: the group's icon is not an item's", 45,
           list_of(R"([{"key":"g","title":"G","icon":"film","items":[{"key":"a","title":"A"}]}])", R"(,"grouped":true)"),
           "", ""},
          {"grouped: a member's icon is", 45,
           list_of(R"([{"key":"g","title":"G","items":[{"key":"a","title":"A","icon":"film"}]}])", R"(,"grouped":true)"),
           "APP_LIST_ICON_VERSION_LOW",
           "/ui: 목록 항목의 icon은 블록 세트 46판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요."},
          {"bound items", 1, list_of(R"({"state":"rows"})"), "", ""},
      },
      check_list_blocks);
}

// This adds neither items nor root, so each row has to say which of the two kinds of tree it
// builds.
std::string tree(const std::string& members) { return R"({"type":"tree")" + members + "}"; }

TEST(TreeChecks, FolderTreesThenEditions) {
  const std::string root = R"(,"root":{"permission":"files"})";
  // The folder tree rows use 70, above each edition these messages name, so their refusal comes
  // from root and not from a low requirement. The items trees then test the boundaries:
  // default_expanded fails at 54 and passes at 55. Editing is found in a child of the second item,
  // but only as a real true; "yes" does not count. At 60 on_move is already allowed, so what
  // remains is empty_text, which needs 61. Sections go through this same check.
  run({
          {"folder tree expanded", 70, tree(root + R"(,"default_expanded":true)"), "APP_TREE_CHECK_ROOT_UNSUPPORTED",
           "트리 /ui는 root로 폴더를 그리는 파일 트리라 on_check와 default_expanded를 쓸 수 없습니다. root를 빼고 "
           "items 트리로 바꾸거나 on_check와 default_expanded를 빼세요."},
          {"folder tree moving", 70, tree(root + R"(,"on_move":{"set_state":"m"})"),
           "APP_TREE_EDIT_MOVE_ROOT_UNSUPPORTED",
           "트리 /ui는 root로 폴더를 그리는 파일 트리라 on_edit, on_edit_cancel, on_move를 쓸 수 없습니다. root를 빼고 "
           "items 트리로 바꾸거나 해당 필드를 빼세요."},
          {"items tree expanded at 55", 55, tree(R"(,"items":[],"default_expanded":true)"), "", ""},
          {"items tree expanded at 54", 54, tree(R"(,"items":[],"default_expanded":true)"), "APP_TREE_CHECK_VERSION_LOW",
           "트리 /ui의 on_check와 default_expanded는 블록 세트 55판부터입니다. requires.blocks를 고치세요."},
          {"nested editing at 59", 59,
           tree(R"(,"items":[{"key":"a","label":"A"},{"key":"b","label":"B","children":[{"key":"c","label":"C","editing":true}]}])"),
           "APP_TREE_EDIT_MOVE_VERSION_LOW",
           "트리 /ui의 editing, on_edit, on_edit_cancel, on_move는 블록 세트 60판부터입니다. requires.blocks를 고치세요."},
          {"editing yes does not count", 59,
           tree(R"(,"items":[{"key":"a","label":"A","editing":"yes"}])"), "", ""},
          {"section menu at 59", 59,
           R"({"type":"section","title":"t","menu":[{"label":"l","on_select":{"set_state":"m"}}],"child":{"type":"text","value":"x"}})",
           "APP_SECTION_EDIT_MENU_VERSION_LOW",
           "구역 /ui의 menu, editing, on_edit, on_edit_cancel은 블록 세트 60판부터입니다. requires.blocks를 고치세요."},
          {"empty_text at 60", 60, tree(R"(,"items":[],"on_move":{"set_state":"m"},"empty_text":"none")"),
           "APP_TREE_EMPTY_TEXT_VERSION_LOW",
           "트리 /ui의 empty_text는 블록 세트 61판부터입니다. requires.blocks를 고치세요."},
          {"everything at 61", 61, tree(R"(,"items":[],"on_check":{"set_state":"c"},"empty_text":"none")"), "", ""},
      },
      check_tree_blocks);
  // Children that are neither an object nor a list end the search without an error.
  EXPECT_FALSE(tree_items_have_editing(json::parse(R"({"editing":false,"children":5})").value()));
  // A single object is accepted in place of a list, both at the top and under children.
  EXPECT_TRUE(tree_items_have_editing(json::parse(R"({"children":{"editing":true}})").value()));
}

TEST(FileDropChecks, Requirements) {
  // The client member names the action that receives the files, and it must also appear in the
  // actions of the definition's client section below.
  const std::string drop = R"(,"file_drop":{"accept":[],"multiple":false,"client":"drop"})";
  const std::string client =
      R"(,"client":{"runtime":"javascript","entry":{"id":"c","version":1},"actions":["drop"]})";
  // Differs from drop only in the action it names, so the undeclared action is the one thing wrong
  // in its row.
  const std::string other = R"(,"file_drop":{"accept":[],"multiple":false,"client":"other"})";
  const std::string text = R"({"type":"text","value":"x"})";
  // Each failing row breaks one requirement and meets the others: the block set one below 45, the
  // client section left out, or an action that is not declared. Without a file drop nothing is
  // required, even at block set 1.
  run({
          {"no file drop", 1, text, "", ""},
          {"passes at 45", 45, text, "", "", drop + client},
          {"block set 44", 44, text, "APP_FILE_DROP_BLOCK_SET_VERSION_LOW",
           "앱 정의의 file_drop을 쓰려면 requires.blocks를 45 이상으로 고치세요.", drop + client},
          {"no client section", 45, text, "APP_FILE_DROP_CLIENT_REQUIRED",
           "앱 정의의 file_drop에 파일을 받을 client가 없습니다. client를 선언하세요.", drop},
          {"undeclared action", 45, text, "APP_FILE_DROP_ACTION_UNDECLARED",
           "file_drop의 동작 other이 client.actions에 없습니다. 앱 정의에 해당 동작을 선언하세요.", other + client},
      },
      check_file_drop);
  // Built directly because definition fixes the client module at 7, and this case needs 6, one
  // below what the file drop requires. The block set is 45, so that requirement is met and cannot
  // be the one reported.
  def::AppDefinition old_client = testing::read_definition_raw(
      text, R"(,"requires":{"blocks":45,"modules":{"client":6}})" + drop + client);
  auto checked = check_file_drop(old_client);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "앱 정의의 file_drop을 쓰려면 requires.modules.client를 7 이상으로 고치세요.");
}

}  // namespace
}  // namespace qv::validation
