// The block-set edition a block needs: its kind, the later fields it gives, and for lists, trees,
// tables and charts their literal item data; and the separate line of the block set 14 fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"
#include "contract/definition/items.h"
#include "contract/error/core_error.h"
#include "contract/validation/block_edition.h"
#include "contract/validation/load.h"
#include "contract/validation/supported.h"
#include "contract/definition/app_definition.h"

namespace {

using qv::validation::block_required_edition;

// The expected edition is that of the outer block alone. The split row holds two text blocks, each
// of which needs 4 when it stands alone, yet the split is expected at 1. Blocks nested in a child
// field are therefore not folded into the result.
struct EditionCase {
  const char* block;  // one block as JSON
  // The kind gives the starting edition and later fields lift it. A plain input is at 4, disabled
  // makes it 48, and disabled together with max_rows makes it 51. Fields that a check of their own
  // compares do not lift it: a section with on_edit stays at 4, and the gate test further down
  // covers that field instead.
  std::uint32_t edition;
};

// Each row of the kinds' table, and the cases where literal data raises (or does not raise) a block.
const EditionCase kEditions[] = {
    {R"({"type":"split","direction":"row","children":[{"type":"text","value":"a"},{"type":"text","value":"b"}]})", 1},
    {R"({"type":"chat"})", 2},
    {R"({"type":"chat","footer":{"type":"text","value":"f"}})", 2},
    {R"({"type":"chat","client":{"channel":"c","on_send":"send","on_cancel":"cancel","on_attachment":"attach"}})", 18},
    {R"({"type":"chat","loading":true})", 38},
    {R"({"type":"chat","loading":true,"input_header":{"type":"text","value":"h"}})", 68},
    {R"({"type":"web_view","url":"https://a.test/"})", 3},
    {R"({"type":"explorer","root":{"permission":"f"}})", 3},
    {R"({"type":"explorer","root":{"permission":"f"},"folder":{"state":"d"},"on_folder":{"set_state":"d"},"view":{"state":"v"},"on_view":{"set_state":"v"}})", 3},
    {R"({"type":"tabs","tabs":[{"label":"a","child":{"type":"text","value":"a"}}]})", 4},
    {R"({"type":"toolbar","start":[],"end":[]})", 4},
    {R"({"type":"properties","fields":[]})", 4},
    {R"({"type":"feed","entries":[]})", 4},
    {R"({"type":"text","value":"a"})", 4},
    {R"({"type":"text","value":"a","format":"time","on_click":{"set_state":"x"}})", 4},
    {R"({"type":"select","value":{"state":"v"},"options":[],"on_change":{"set_state":"x"}})", 4},
    {R"({"type":"select","value":{"state":"v"},"options":[],"disabled":true,"on_change":{"set_state":"x"}})", 4},
    {R"({"type":"toggle","value":{"state":"v"},"label":"t","on_change":{"set_state":"x"}})", 4},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"}})", 4},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"variant":"chip","pressed":true})", 4},
    {R"({"type":"code","value":"x"})", 4},
    {R"({"type":"image","src":"a.png"})", 4},
    {R"({"type":"media","src":"a.mp3"})", 4},
    {R"({"type":"markdown","file":{"permission":"f","path":"a.md"}})", 1},
    {R"({"type":"markdown","value":"# a"})", 4},
    {R"({"type":"markdown","document":{"entry":"doc"}})", 6},
    {R"({"type":"html_view","value":"<p>a</p>"})", 6},
    {R"({"type":"metrics","items":[]})", 9},
    {R"({"type":"button_grid","columns":2,"buttons":[],"on_press":{"set_state":"x"}})", 9},
    {R"({"type":"map","points":[]})", 10},
    {R"({"type":"sandbox","asset":"a"})", 11},
    {R"({"type":"slider","value":{"state":"v"},"min":0,"max":1,"on_change":{"set_state":"x"}})", 11},
    {R"({"type":"color","value":{"state":"v"},"on_change":{"set_state":"x"}})", 11},
    {R"({"type":"canvas","surface":"main"})", 12},
    {R"({"type":"canvas","surface":"main","loading":true})", 12},
    {R"({"type":"timeline","tracks":[]})", 12},
    {R"({"type":"folder","root":{"permission":"f"}})", 13},
    {R"({"type":"repeat","items":[],"key":"k","template":{"type":"text","value":"a"}})", 14},
    {R"({"type":"tour","open":{"state":"o"},"step":{"state":"s"},"steps":[],"on_step":{"set_state":"s"},"on_close":{"set_state":"x"}})", 14},
    {R"({"type":"anchor","id":"a","child":{"type":"text","value":"a"}})", 14},
    {R"({"type":"when","value":true,"child":{"type":"text","value":"a"}})", 14},
    {R"({"type":"when","width_scope":"container","child":{"type":"text","value":"a"}})", 68},
    {R"({"type":"dialog","open":{"state":"o"},"title":"t","child":{"type":"text","value":"a"},"on_close":{"set_state":"x"}})", 14},
    {R"({"type":"dialog","open":{"state":"o"},"title":"t","child":{"type":"text","value":"a"},"on_close":{"set_state":"x"},"confirm_disabled":true})", 67},
    {R"({"type":"progress","value":1,"max":2})", 14},
    {R"({"type":"progress","value":1,"max":2,"segments":4})", 64},
    {R"({"type":"progress","value":1,"max":2,"marker":1})", 64},
    {R"({"type":"progress","value":1,"max":2,"danger_at":1,"marker":1})", 65},
    {R"({"type":"progress","value":1,"max":2,"warning_at":1,"label_position":"inline"})", 68},
    {R"({"type":"notice","message":"m"})", 18},
    {R"({"type":"stack","direction":"row","children":[]})", 4},
    {R"({"type":"stack","direction":"row","children":[],"wrap":true})", 4},
    {R"({"type":"stack","direction":"row","children":[],"scroll_reset":{"state":"s"}})", 50},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"}})", 4},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"},"on_edit":{"set_state":"x"}})", 4},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"},"on_move":{"set_state":"x"}})", 66},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"}})", 4},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"},"options":["a"],"min":1})", 4},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"},"disabled":true})", 48},
    {R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"x"},"disabled":true,"max_rows":4})", 51},
    {R"({"type":"table","rows":[],"columns":[{"field":"a","label":"A"}]})", 4},
    {R"({"type":"table","rows":[],"columns":[{"field":"a","label":"A"},{"field":"b","label":"B","sort_field":"b2"}]})", 62},
    {R"({"type":"table","rows":[],"columns":{"expr":"$cols"}})", 4},
    {R"({"type":"chart","kind":"line","series":[]})", 9},
    {R"({"type":"chart","kind":"bar","series":[],"stacked":true})", 62},
    {R"({"type":"chart","kind":"bar","series":[],"stacked":false})", 9},
    {R"({"type":"chart","kind":"line","series":[],"selected":3})", 62},
    {R"({"type":"chart","kind":"line","series":[{"key":"a","name":"A","points":[],"color":"red"}]})", 62},
    {R"({"type":"chart","kind":"line","series":{"key":"a","name":"A","points":[],"color":"red"}})", 9},
    {R"({"type":"chart","kind":"line","series":{"state":"s"}})", 9},
    {R"({"type":"tree","root":{"permission":"f"}})", 1},
    {R"({"type":"tree","root":{"permission":"f"},"image_shape":"circle"})", 67},
    {R"({"type":"tree","items":[{"key":"a","title":"A"}]})", 4},
    {R"({"type":"tree","items":[{"key":"a","title":"A","children":[{"key":"b","title":"B","children":[{"key":"c","title":"C","subtitle":"s"}]}]}]})", 67},
    {R"({"type":"tree","items":{"expr":"[{'key':'a','title':'A','subtitle':'s'}]"}})", 4},
    {R"({"type":"tree","items":[{"key":"a","title":"A","image":{"asset":"pic"}}]})", 67},
    {R"({"type":"list","items":[]})", 4},
    {R"({"type":"list","items":[],"disabled":true})", 40},
    {R"({"type":"list","items":[],"group_actions":[]})", 43},
    {R"({"type":"list","items":[],"select_on_focus":true})", 44},
    {R"({"type":"list","items":[],"select_on_focus":false})", 4},
    {R"({"type":"list","items":[],"selection":"multiple"})", 49},
    {R"({"type":"list","items":[],"selection":"single"})", 4},
    {R"({"type":"list","items":[],"on_activate":{"set_state":"x"}})", 49},
    {R"({"type":"list","items":[],"current":{"state":"c"}})", 50},
    {R"({"type":"list","items":[],"image_shape":"circle"})", 67},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":"warning"}],"layout":"grid"})", 70},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":true}]})", 70},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":true}],"layout":"grid","disabled":true})", 40},
    {R"({"type":"list","items":[{"key":"a","title":"A","dot":false}]})", 4},
    {R"({"type":"list","items":[{"title":"G","items":[{"key":"a","title":"A","dot":"muted"}]}]})", 70},
    {R"({"type":"list","items":[{"key":"g","items":[{"key":"a","title":"A","dot":"muted"}]}]})", 4},
    {R"({"type":"list","items":{"state":"items"}})", 4},
};

// Item data counts only where it is written out as an array: a subtitle three levels down in
// literal tree items gives 67, while items from an expression or a state key stay at 4. A value
// that asks for nothing new does not count either, so a dot of false leaves a list at 4. Field
// editions come before item data: a list with a dot needs 70, but the same list with disabled is
// expected at 40, so the result is not a plain maximum over everything in the block.
TEST(BlockEdition, KindsFieldsAndLiteralData) {
  for (const EditionCase& c : kEditions) {
    // A new block for each row, so that nothing read from one row can remain in the next.
    qv::def::Block block;
    auto read = qv::codec::from_text(c.block, block);
    if (!read) {
      // A row that cannot be read is reported and skipped. A fatal assertion here would end the
      // test and hide the results of the rows after it.
      ADD_FAILURE() << c.block << ": " << read.error().text();
      continue;
    }
    EXPECT_EQ(block_required_edition(block), c.edition) << c.block;
  }
}

// The block set 14 fields give their own line below 14 and leave the kind's line to the kind.
struct NewFieldCase {
  const char* block;
  // True when the block must draw the line about new fields under a requirement of 13. What counts
  // differs by field. For wrap, controls and pressed, being given is enough, even as false. For a
  // text's format or a button's variant the value decides: "markdown" and "primary" pass, "time"
  // and "chip" do not. A canvas surface passes as a literal string but not as a binding or a
  // number.
  bool line;
};

const NewFieldCase kNewFields[] = {
    {R"({"type":"canvas","surface":"main"})", false},
    {R"({"type":"canvas","surface":{"state":"s"}})", true},
    {R"({"type":"canvas","surface":3})", true},
    {R"({"type":"timeline","tracks":[],"duration":10,"position":0})", false},
    {R"({"type":"timeline","tracks":[],"duration":10,"position":0,"controls":false})", true},
    {R"({"type":"timeline","tracks":[],"duration":10,"position":0,"viewport":{"state":"s"}})", true},
    {R"({"type":"stack","direction":"row","children":[],"wrap":false})", true},
    {R"({"type":"stack","direction":"row","children":[]})", false},
    {R"({"type":"text","value":"a","format":"markdown"})", false},
    {R"({"type":"text","value":"a","format":"time"})", true},
    {R"({"type":"text","value":"a","on_double_click":{"set_state":"x"}})", true},
    {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"x"}})", false},
    {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"x"},"step":2})", true},
    {R"({"type":"input","value":{"state":"s"},"on_change":{"set_state":"x"},"on_cancel":{"set_state":"x"}})", true},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"variant":"primary"})", false},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"variant":"chip"})", true},
    {R"({"type":"button","label":"b","on_click":{"set_state":"x"},"pressed":false})", true},
    {R"({"type":"section","title":"t","child":{"type":"text","value":"a"},"actions":[]})", true},
};

// Each block is loaded inside a whole definition, because the line comes from the loader and not
// from block_required_edition. The result is searched for the line instead of being compared in
// full, so other problems reported for the same block, such as a kind that is itself too new for
// 13, do not disturb the answer.
TEST(BlockEdition, BlockSet14FieldsLine) {
  // The quotes at both ends are part of the search, so the line must stand as a complete JSON
  // string with nothing before or after it. The path follows from the definition built below,
  // where the block is the only child of the root stack.
  const std::string line = "\"/ui/children/0: 새 필드는 블록 세트 14판이 필요합니다\"";
  for (const NewFieldCase& c : kNewFields) {
    // The requirement is 13, one below the edition the fields need. The state declares s and x,
    // the keys that the rows bind to or set, so those references point at declared keys.
    std::string text = std::string(R"({"id":"app","name":"A","requires":{"blocks":13,"modules":{}},)") +
                       R"("state":{"s":"main","x":0},"ui":{"type":"stack","direction":"row","children":[)" + c.block + "]}}";
    auto r = qv::validation::load_app_definition(text);
    // A definition that loads gives "ok", which cannot contain the line. Rows that expect false
    // therefore pass both on a clean load and on an error of another kind.
    std::string got = r ? std::string("ok") : qv::core_error_to_json(r.error());
    EXPECT_EQ(got.find(line) != std::string::npos, c.line) << c.block << "\n" << got;
  }
}

// The edition a description text opens with, "(N판" or "(블록 세트 N판" (0: none).
std::uint32_t noted_edition(std::string_view doc) {
  // For "(블록 세트 14판" the first opening matches and leaves "14판", so the result is 14. For "(14판"
  // only the second one matches. A text such as "(계약 7판" matches the bare parenthesis but has no
  // digit right after it, so the result is 0.
  for (std::string_view open : {"(블록 세트 ", "("}) {
    // substr cuts at the end of a shorter text instead of reading past it. Once the comparison
    // holds, the text is at least as long as the opening, which the substr with a start position
    // on the next line requires.
    if (doc.substr(0, open.size()) != open) continue;
    std::string_view rest = doc.substr(open.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // The 3 is the length in bytes of "판" in UTF-8, not a count of characters. The digits are
    // copied into a std::string because atoi needs a terminated string and a string_view does not
    // give one.
    if (digits > 0 && rest.substr(digits, 3) == "판") return static_cast<std::uint32_t>(std::atoi(std::string(rest.substr(0, digits)).c_str()));
  }
  return 0;
}

template <class T>
void add_description(std::vector<const qv::codec::TypeDesc*>& out) {
  // The null pointer serves only to pick the qv_describe overload by its type; no T is built. The
  // list keeps the address of what the call returns, so the description must be a lasting object
  // that outlives the list.
  out.push_back(&qv_describe(static_cast<const T*>(nullptr)));
}

template <std::size_t... I>
std::vector<const qv::codec::TypeDesc*> checked_descriptions(std::index_sequence<I...>) {
  // The comma fold below runs from left to right and adds one description for each alternative of
  // the block variant, in the variant's order. A kind added to the variant is thus included
  // without a change here.
  std::vector<const qv::codec::TypeDesc*> out;
  (add_description<std::variant_alternative_t<I, qv::def::BlockVariant>>(out), ...);
  // These four records are the item data that can carry editions of their own. They are not
  // alternatives of the variant, so the fold does not bring them in and each must be added by
  // hand.
  add_description<qv::def::ListItem>(out);
  add_description<qv::def::TreeItem>(out);
  add_description<qv::def::ChartSeries>(out);
  add_description<qv::def::Column>(out);
  return out;
}

// Where a kind or a checked field also notes its edition in its description text, the two agree (the
// text may note an edition that nothing checks; the reverse must not differ).
TEST(BlockEdition, CheckedEditionsAgreeWithTheirDescriptions) {
  auto descriptions = checked_descriptions(std::make_index_sequence<std::variant_size_v<qv::def::BlockVariant>>());
  std::size_t kinds = 0;
  for (const qv::codec::TypeDesc* d : descriptions) {
    // rfind with position 0 can match only at the start, so this is a prefix test. It separates
    // the block kinds, which must each have an edition, from the item records, which may have
    // none.
    if (d->name.rfind("RawBlock::", 0) == 0) {
      ++kinds;
      EXPECT_NE(d->edition, 0u) << d->name << " has no edition";
    }
    // Both sides must be nonzero to be compared. A note without a checked edition passes, and so
    // does an edition that the text does not mention; only two different numbers fail.
    if (std::uint32_t noted = noted_edition(d->doc); noted != 0 && d->edition != 0) {
      EXPECT_EQ(noted, d->edition) << d->name;
    }
    for (const qv::codec::FieldDesc& f : d->fields) {
      if (std::uint32_t noted = noted_edition(f.doc); noted != 0 && f.edition != 0) {
        EXPECT_EQ(noted, f.edition) << d->name << "." << f.key;
      }
    }
  }
  // Without this count, a kind whose description name lacked the prefix would skip the edition
  // check above unnoticed.
  EXPECT_EQ(kinds, std::variant_size_v<qv::def::BlockVariant>);
}

// Each block kind's description, by its tag.
template <std::size_t... I>
std::map<std::string, const qv::codec::TypeDesc*> kinds_by_tag(std::index_sequence<I...>) {
  // The fold below writes one entry for each alternative under its kKind.tag. Tags must be unique,
  // since a second alternative with the same tag would replace the first one's description.
  std::map<std::string, const qv::codec::TypeDesc*> out;
  ((out[std::string(std::variant_alternative_t<I, qv::def::BlockVariant>::kKind.tag)] =
        &qv_describe(static_cast<const std::variant_alternative_t<I, qv::def::BlockVariant>*>(nullptr))),
   ...);
  return out;
}

// A gate of a field checked apart turns at the edition its field carries, and its line names that
// edition; every such field has its gate here.
TEST(BlockEdition, FieldGatesTurnAtTheirFieldsEdition) {
  struct GateCase {
    const char* field;  // kind.key
    const char* block;
    const char* line;   // the gate's line up to the edition it names
  };
  // These fragments leave out the outer braces, so that a row can append the one field under test
  // and then close the object. Each fragment already holds a block without that field.
  const std::string tree = R"("type":"tree","items":[{"key":"a","title":"A"}])";
  const std::string input = R"("type":"input","value":{"state":"s"},"on_change":{"set_state":"s"})";
  const std::string section = R"("type":"section","title":"t","child":{"type":"text","value":"a"})";
  const std::string explorer = R"("type":"explorer","root":{"permission":"f"})";
  const std::string when = R"("type":"when","child":{"type":"text","value":"a"})";
  const std::string stack = R"("type":"stack","direction":"row","children":[])";
  // One gate can answer for several fields, and its line lists them all. The rows of those fields
  // share the text, which stops just before the edition so that the number can be checked on its
  // own.
  const std::string edition19 = "stack.align, input.columns, button.preview, button.prefix, 동적 PropertyField.label, format swatches, properties.layout, canvas.loading, when.min_width, when.max_width는";
  const std::string edition18 = "stack.place, select.disabled, toggle.disabled와 notice는";
  const std::string headers = "tabs.header, tabs.keep_mounted, tabs.collapsible, folder.header, state_migrate와 opens.set_state는";
  const std::string explorer_line = "explorer의 folder, on_folder, view, on_view는";
  const std::string tree_edit = "의 editing, on_edit, on_edit_cancel, on_move는";
  const std::string section_edit = "의 menu, editing, on_edit, on_edit_cancel은";
  // Each row gives the field as kind.key, the block that uses it and the start of the gate's line.
  // No edition is written here; it is read from the field's description, so a change of edition
  // there needs no change in the rows.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"tree.on_check", "{" + tree + R"(,"on_check":{"set_state":"s"}})", "의 on_check와 default_expanded는"},
      {"tree.default_expanded", "{" + tree + R"(,"default_expanded":true})", "의 on_check와 default_expanded는"},
      {"tree.item_menu", "{" + tree + R"(,"item_menu":[]})", "repeat.grid.item_width와 item_menu는"},
      {"tree.on_edit", "{" + tree + R"(,"on_edit":{"set_state":"s"}})", tree_edit},
      {"tree.on_edit_cancel", "{" + tree + R"(,"on_edit_cancel":{"set_state":"s"}})", tree_edit},
      {"tree.on_move", "{" + tree + R"(,"on_move":{"set_state":"s"}})", tree_edit},
      {"tree.empty_text", "{" + tree + R"(,"empty_text":"없음"})", "의 empty_text는"},
      {"folder.header", R"({"type":"folder","root":{"permission":"f"},"header":false})", headers},
      {"tabs.collapsible", R"({"type":"tabs","tabs":[{"label":"a","child":{"type":"text","value":"a"}}],"collapsible":true})", headers},
      {"explorer.folder", "{" + explorer + R"(,"folder":{"state":"s"}})", explorer_line},
      {"explorer.on_folder", "{" + explorer + R"(,"on_folder":{"set_state":"s"}})", explorer_line},
      {"explorer.view", "{" + explorer + R"(,"view":{"state":"s"}})", explorer_line},
      {"explorer.on_view", "{" + explorer + R"(,"on_view":{"set_state":"s"}})", explorer_line},
      {"list.on_remove", R"({"type":"list","items":[],"on_remove":{"set_state":"s"}})", "의 on_remove는"},
      {"feed.columns", R"({"type":"feed","entries":[],"columns":true})", "feed의 columns, copy는"},
      {"feed.copy", R"({"type":"feed","entries":[],"copy":true})", "feed의 columns, copy는"},
      {"feed.collapsible", R"({"type":"feed","entries":[],"collapsible":true})", "feed의 collapsible은"},
      {"color.disabled", R"({"type":"color","value":{"state":"s"},"on_change":{"set_state":"s"},"disabled":true})", "color.disabled는 blocks "},
      {"input.options", "{" + input + R"(,"options":["a"]})", "의 입력 선택지는"},
      {"input.options_only", "{" + input + R"(,"options":["a"],"options_only":true})", "의 입력 선택지는"},
      {"input.read_only", "{" + input + R"(,"read_only":{"state":"s"}})", "input.read_only는 blocks "},
      {"input.label", "{" + input + R"(,"label":"이름"})", "input.label은 blocks "},
      {"select.disabled", R"({"type":"select","value":{"state":"s"},"options":[],"on_change":{"set_state":"s"},"disabled":true})", edition18},
      {"toggle.disabled", R"({"type":"toggle","value":{"state":"s"},"label":"t","on_change":{"set_state":"s"},"disabled":true})", edition18},
      {"stack.place", "{" + stack + R"(,"place":"center"})", edition18},
      {"stack.align", "{" + stack + R"(,"align":"center"})", edition19},
      {"canvas.loading", R"({"type":"canvas","surface":"main","loading":true})", edition19},
      {"when.min_width", "{" + when + R"(,"min_width":300})", edition19},
      {"when.max_width", "{" + when + R"(,"max_width":300})", edition19},
      {"chat.footer", R"({"type":"chat","footer":{"type":"text","value":"f"}})", "client.channels, chat.client와 chat.footer는"},
      {"section.menu", "{" + section + R"(,"menu":[]})", section_edit},
      {"section.editing", "{" + section + R"(,"editing":true})", section_edit},
      {"section.on_edit", "{" + section + R"(,"on_edit":{"set_state":"s"}})", section_edit},
      {"section.on_edit_cancel", "{" + section + R"(,"on_edit_cancel":{"set_state":"s"}})", section_edit},
  };
  const auto kinds = kinds_by_tag(std::make_index_sequence<std::variant_size_v<qv::def::BlockVariant>>());
  // Every field whose edition a check of its own compares, as kind.key.
  std::set<std::string> checked_apart;
  // The expected set comes from the descriptions themselves, so a field newly marked checked_apart
  // enters it without an edit here.
  for (const auto& [tag, d] : kinds) {
    for (const qv::codec::FieldDesc& f : d->fields) {
      if (f.checked_apart) checked_apart.insert(tag + "." + std::string(f.key));
    }
  }
  std::set<std::string> covered;
  for (const auto& [field, block, line] : cases) {
    covered.insert(field);
    // The part before the dot is the tag used to find the kind, and the rest is the field's key:
    // "tree.on_check" gives "tree" and "on_check".
    const std::size_t dot = field.find('.');
    const std::string kind = field.substr(0, dot);
    const std::string key = field.substr(dot + 1);
    // The edition the field carries, read from its description.
    ASSERT_TRUE(kinds.count(kind)) << field;
    const qv::codec::TypeDesc* d = kinds.at(kind);
    // find_field gives an index, and a negative one means there is no such field. The assertion
    // after it must come before the cast to size_t, which would turn a negative index into a huge
    // one.
    const int i = d->find_field(key);
    ASSERT_GE(i, 0) << field;
    const std::uint32_t edition = d->fields[static_cast<std::size_t>(i)].edition;
    // The loop below also loads the definition at edition - 1. An edition of 0 would wrap around
    // in unsigned arithmetic, and 1 would ask for block set 0.
    ASSERT_GT(edition, 1u) << field;
    const std::string n = std::to_string(edition);
    // Both sides of the boundary are tried. For a field at 60, the line must appear at 59 and be
    // gone at 60, which catches a gate that is off by one in either direction.
    for (std::uint32_t blocks : {edition - 1, edition}) {
      // The files module and the permission f are there for the rows whose root names that
      // permission, and the state key s for the bindings and set_state actions.
      std::string text = R"({"id":"app","name":"A","requires":{"blocks":)" + std::to_string(blocks) +
                         R"(,"modules":{"files":1}},"permissions":[{"module":"files","id":"f","label":"F","scope":"pc","access":"read"}],)" +
                         R"("state":{"s":""},"ui":{"type":"stack","direction":"row","children":[)" + block + "]}}";
      auto r = qv::validation::load_app_definition(text);
      std::string got = r ? std::string("ok") : qv::core_error_to_json(r.error());
      const bool lined = got.find(line) != std::string::npos;
      // Only this gate's line decides. The definition may still fail at either edition for another
      // reason without affecting the comparison.
      EXPECT_EQ(lined, blocks < edition) << field << " at " << blocks << "\n" << got;
      if (lined) {
        // The line names the edition the field carries, whatever form it takes.
        const std::string tail = got.substr(got.find(line) + line.size(), 40);
        // Two forms are accepted. Most lines go on with a space, the number and "판"; the space
        // keeps 4 from matching inside 54. Lines that end in "blocks " are followed directly by
        // the number and a space, so there the tail must begin with it. The tail is cut to 40
        // bytes so that a number much further on in the result does not count.
        EXPECT_TRUE(tail.find(" " + n + "판") != std::string::npos || tail.rfind(n + " ", 0) == 0)
            << field << ": " << tail;
      }
    }
  }
  // Equality works in both directions. A field marked checked_apart without a row fails, and so
  // does a row whose field no longer carries the mark.
  EXPECT_EQ(covered, checked_apart);
}

// Declared ahead because reach and reach_shape call each other.
void reach(const qv::codec::TypeDesc* d, std::set<const qv::codec::TypeDesc*>& seen);

void reach_shape(const qv::codec::Shape* s, std::set<const qv::codec::TypeDesc*>& seen) {
  // Shapes can be nested, and one without a description may still lead to one through inner, so
  // the walk goes on to the end of the chain. Only descriptions are recorded in seen, so each
  // chain of inner shapes has to end by itself.
  for (; s != nullptr; s = s->inner ? s->inner() : nullptr) {
    if (s->desc) reach(s->desc(), seen);
  }
}

// Every description reachable from one: its records' fields, the values they hold and the variants of
// its unions.
void reach(const qv::codec::TypeDesc* d, std::set<const qv::codec::TypeDesc*>& seen) {
  // The description is recorded before its fields are visited. This is what ends the recursion
  // when descriptions refer back to each other, and it keeps one that is shared by many fields
  // from being walked again.
  if (d == nullptr || !seen.insert(d).second) return;
  for (const qv::codec::FieldDesc& f : d->fields) {
    // A field can lead on through its type, its shape or both, and either may be absent, so each
    // is tested before it is called.
    if (f.type) reach(f.type(), seen);
    if (f.shape) reach_shape(f.shape(), seen);
  }
  for (const qv::codec::VariantDesc& v : d->variants) {
    if (v.body) reach(v.body(), seen);
    if (v.shape) reach_shape(v.shape(), seen);
  }
}

// The edition of a note that opens a description and names that edition alone: "(N판) ", "(블록 세트
// N판) " or "(계약 N판) " (0: none, or a note that names module editions too).
std::uint32_t edition_alone(std::string_view doc) {
  // Unlike noted_edition, this also accepts the "계약" opening, and the note must close right after
  // the number.
  for (std::string_view open : {"(블록 세트 ", "(계약 ", "("}) {
    if (doc.substr(0, open.size()) != open) continue;
    std::string_view rest = doc.substr(open.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // "판) " is 5 bytes in UTF-8: 3 for the syllable and 2 for the parenthesis and the space.
    // "(14판) " gives 14, while a note that continues after "판" with a comma and a module edition
    // gives 0.
    if (digits > 0 && rest.substr(digits, 5) == "판) ") return static_cast<std::uint32_t>(std::atoi(std::string(rest.substr(0, digits)).c_str()));
  }
  return 0;
}

// A field's edition stands in one place: the note that opens its description is written from it, so
// no field notes an edition it does not carry; and no record or field names an edition past the one
// this shell takes.
TEST(BlockEdition, EveryFieldCarriesTheEditionItNotesAndThisShellTakesIt) {
  std::set<const qv::codec::TypeDesc*> seen;
  reach(&qv_describe(static_cast<const qv::def::AppDefinition*>(nullptr)), seen);
  // The second walk shares the same set, so it adds only what the first one did not reach.
  reach(&qv_describe(static_cast<const qv::def::RawBlock*>(nullptr)), seen);
  // The checks below run once for each description found, so a walk that stopped early would let
  // them pass with almost nothing examined. The floor of 100 guards against that.
  ASSERT_GT(seen.size(), 100u);
  std::uint32_t newest = 0;
  std::string newest_at;
  for (const qv::codec::TypeDesc* d : seen) {
    EXPECT_LE(d->edition, qv::validation::kSupportedBlockSet) << d->name;
    for (const qv::codec::FieldDesc& f : d->fields) {
      // The two must be equal in both directions: a field with an edition must open with its note,
      // and a field without one must not. A field with no text has nowhere to put a note, so 0 is
      // expected there whatever edition it carries.
      EXPECT_EQ(edition_alone(f.doc), f.doc.empty() ? 0u : f.edition) << d->name << "." << f.key << ": " << f.doc;
      if (f.edition > newest) {
        // The place is kept along with the number so that the single comparison after the loop can
        // name the field that went too far.
        newest = f.edition;
        newest_at = d->name + "." + f.key;
      }
    }
  }
  EXPECT_LE(newest, qv::validation::kSupportedBlockSet) << newest_at;
  // The supported set handed out at run time must state the same block set as the constant that
  // the limits above are compared with.
  EXPECT_EQ(qv::validation::current_supported().blocks, qv::validation::kSupportedBlockSet);
}

}  // namespace
