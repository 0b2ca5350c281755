// Reading UI blocks: the dispatcher's tag rules and, per family of kinds, the failure texts of
// missing, unknown and repeated fields, wrong value kinds, and positional forms too short or long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/definition/block.h"
#include "contract/definition/tests/block_test_helpers.h"

namespace qv::def {
namespace {

using testing::From;
using testing::read_from;

// Both members are bare pointers, so the text behind them must live until expect_cases returns. A
// message put together inside the braces of that call does, because temporaries last to the end of
// the full expression. Storing such a list in a variable first would leave its pointers dangling.
struct Case {
  const char* json;
  const char* error;  // "" when the block reads
};

// Every case is read as a child block (buffered content) and, where the text holds no repeated
// key and no numeric tag, also as a root block (JSON value) and from JSON text: the texts agree.
void expect_cases(const std::vector<Case>& cases) {
  // The three forms agree only on texts without a repeated key or a non-negative integer as a tag,
  // so such cases belong in the tests that name a form explicitly. A parsed value keeps just the
  // last of two equal keys, and an integer tag is an index in buffered content only.
  for (const auto& c : cases) {
    for (From from : {From::Content, From::Value, From::Text}) {
      // A new block for every read, so a result cannot carry over from the previous form or case.
      RawBlock raw;
      auto err = read_from(from, c.json, raw);
      // Names the form and the JSON in any failure below. The trace ends with the loop body, so it
      // never labels a later case.
      SCOPED_TRACE(std::string(testing::from_name(from)) + ": " + c.json);
      if (*c.error == 0) {
        // Comparing with nullopt, instead of only testing for a value, lets a failure print the
        // unexpected error text.
        EXPECT_EQ(err, std::nullopt);
      } else {
        // Must be fatal, because the next line dereferences the optional. It returns from
        // expect_cases, so the cases after it in the same list are not run, while the calling test
        // goes on.
        ASSERT_TRUE(err.has_value());
        // The whole text has to match, including the order of the names in "expected one of".
        // Adding, renaming or moving a field of a kind therefore changes expectations in this
        // file.
        EXPECT_EQ(*err, c.error);
      }
    }
  }
}

// The order matters twice: it is the order of the names in the message, and it gives each kind its
// index. The list has 50 names for 48 indexes, because `interactive_html` shares 8 with `sandbox`
// and `thread` shares 26 with `feed`. Counting that way, `split` is 11, `text` is 27 and `keypad`
// is 47, the numbers used by the tests below. A new name put anywhere but at the end shifts every
// index after it.
const char* kAllTags =
    "one of `repeat`, `when`, `dialog`, `tour`, `anchor`, `progress`, `canvas`, `timeline`, "
    "`interactive_html`, `sandbox`, `slider`, `color`, `split`, `tree`, `folder`, `markdown`, `html_view`, "
    "`chat`, `web_view`, `explorer`, `stack`, `tabs`, `toolbar`, `section`, `list`, `table`, `properties`, "
    "`feed`, `thread`, `text`, `input`, `textarea`, `select`, `toggle`, `notice`, `button`, `code`, `image`, "
    "`media`, `metrics`, `button_grid`, `chart`, `map`, `file_tree`, `markdown_editor`, `markdown_view`, "
    "`code_editor`, `code_view`, `agent_chat`, `keypad`";

// A block is an object with a "type" member or an array whose first element is the tag. An empty
// object and an empty array both lack the tag and give the same message, while a string, null or
// number is refused as a whole, before any tag is looked for.
TEST(BlockTag, ShapesAndNames) {
  std::string unknown = std::string("unknown variant `Text`, expected ") + kAllTags;
  // The leading space is part of the name: tags are compared as they are, without trimming, just
  // as `Text` above is refused for its capital letter.
  std::string blank = std::string("unknown variant ` split`, expected ") + kAllTags;
  // The tag need not come first. In {"value": 1, "type": "text"} the value is met before the kind
  // is known, so it has to be kept until the tag is found. In the array form the elements after
  // the tag fill the fields in their reading order: ["text", null, null, 1] sets "on_click" and
  // "on_double_click" to null and "value" to 1, and the two defaulted fields after it may be
  // missing.
  expect_cases({
      {R"({})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"("text")", "invalid type: string \"text\", expected internally tagged enum RawBlock"},
      {R"(null)", "invalid type: null, expected internally tagged enum RawBlock"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum RawBlock"},
      {R"({"type": "Text", "value": 1})", unknown.c_str()},
      {R"({"type": " split"})", blank.c_str()},
      {R"({"type": true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"type": -1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type": 2.0})", "invalid type: floating point `2.0`, expected variant identifier"},
      {R"({"type": null})", "invalid type: null, expected variant identifier"},
      {R"({"value": 1, "type": "text"})", ""},
      {R"({"value": 1, "type": "text", "style": "meta"})", ""},
      {R"(["text", null, null, 1])", ""},
  });
}

// Whether an integer works as a tag depends on how the block is read, not on the block itself. The
// same text is refused as a parsed value and accepted as buffered content.
TEST(BlockTag, NumericTagsOnlyInsideAnotherBlock) {
  // One variable takes the result of each read in turn, so every check of its kind has to stand
  // right after the read it belongs to.
  RawBlock raw;
  // At the root (a JSON value) an integer never names a kind.
  EXPECT_EQ(read_from(From::Value, R"({"type": 11, "direction": "row", "children": []})", raw),
            "invalid type: integer `11`, expected variant identifier");
  // As a child, an integer below 48 is the kind's index.
  ASSERT_EQ(read_from(From::Content, R"({"type": 11, "direction": "row", "children": []})", raw), std::nullopt);
  // Index 11 is `split`, counting the names in kAllTags with `interactive_html` and `sandbox` as
  // one.
  EXPECT_TRUE(std::holds_alternative<SplitBlock>(raw));
  // The root goes through the parsed value and needs its name, but its child is buffered first, so
  // 27 is accepted one level down. The check is fatal because std::get below throws when the block
  // is not an anchor.
  ASSERT_EQ(read_from(From::Value, R"({"type": "anchor", "id": "a", "child": {"type": 27, "value": "x"}})", raw),
            std::nullopt);
  EXPECT_TRUE(std::holds_alternative<TextBlock>(*std::get<AnchorBlock>(raw).child));
  // 48 is the first index out of range, since the 48 kinds run from 0 to 47. The message speaks of
  // a variant index here and not of a variant identifier, as it does for the refused integer at
  // the root.
  EXPECT_EQ(read_from(From::Value, R"({"type": "anchor", "id": "a", "child": {"type": 48}})", raw),
            "invalid value: integer `48`, expected variant index 0 <= i < 48");
  // The array form takes an index as well: 47 is the tag, then come columns 1, an empty list of
  // buttons and the press action.
  EXPECT_EQ(read_from(From::Value, R"({"type": "anchor", "id": "a", "child": [47, 1, [], {"client": "k"}]})", raw),
            std::nullopt);
  // 47 is `keypad`, yet the result is a ButtonGridBlock. That kind has its own tag and index but
  // is turned into a button grid when read.
  EXPECT_TRUE(std::holds_alternative<ButtonGridBlock>(*std::get<AnchorBlock>(raw).child));
}

// What happens to a repeated key is settled before the block reader sees it in one form and by the
// block reader in the others, so these texts cannot go through expect_cases.
TEST(BlockTag, RepeatedKeysOfTheText) {
  RawBlock raw;
  // Buffered content and JSON text keep repeated keys; a parsed value keeps the last one.
  for (From from : {From::Content, From::Text}) {
    // The tag counts as a field of its own here: a second "type" is refused even though it names
    // the same kind.
    EXPECT_EQ(read_from(from, R"({"type": "text", "type": "text", "value": 1})", raw), "duplicate field `type`");
    // The first "file" is null, the same value the field has when absent. The repeat is still
    // noticed, so the reader has to remember that a key was seen and cannot go by whether the
    // field holds something.
    EXPECT_EQ(read_from(from, R"({"type": "markdown", "file": null, "file": null})", raw), "duplicate field `file`");
    // The two uses of "commit" are separated by other fields and the first is null; neither hides
    // the repeat.
    EXPECT_EQ(read_from(from, R"({"type": "input", "commit": null, "value": 1, "on_change": {"set_state": "a"},
                                  "commit": "blur"})", raw),
              "duplicate field `commit`");
    // `min_height` is a second spelling of `height`, so the two fill the same field and count as a
    // repeat. The message gives the field's main name, not the spelling that was met second.
    EXPECT_EQ(read_from(from, R"({"type": "sandbox", "height": null, "min_height": 3})", raw),
              "duplicate field `height`");
    // The same rule with the second spelling first: `markers` fills the field, and the `points`
    // after it is the repeat.
    EXPECT_EQ(read_from(from, R"({"type": "map", "markers": [], "points": []})", raw), "duplicate field `points`");
  }
  // Parsing has already dropped the first "file" by the time the block is read, so no repeat is
  // left to report.
  EXPECT_EQ(read_from(From::Value, R"({"type": "markdown", "file": null, "file": null})", raw), std::nullopt);
}

// Two names that share an index give equal blocks, so nothing after reading can tell which of them
// the definition used.
TEST(BlockTag, AliasesReadTheSameKind) {
  RawBlock a, b;
  // Both reads are fatal checks, because comparing two blocks that failed to read could succeed
  // and prove nothing.
  ASSERT_EQ(read_from(From::Value, R"({"type": "interactive_html", "asset": "page"})", a), std::nullopt);
  ASSERT_EQ(read_from(From::Value, R"({"type": "sandbox", "asset": "page"})", b), std::nullopt);
  EXPECT_EQ(a, b);
  ASSERT_EQ(read_from(From::Value, R"({"type": "thread", "entries": []})", a), std::nullopt);
  ASSERT_EQ(read_from(From::Value, R"({"type": "feed", "entries": []})", b), std::nullopt);
  EXPECT_EQ(a, b);
  // The messages are shared too: an unknown field under the alias lists the fields of `sandbox` or
  // `feed`. Second spellings of a field, such as `min_height`, are listed along with the main
  // ones.
  expect_cases({
      {R"({"type": "interactive_html", "x": 1})",
       "unknown field `x`, expected one of `asset`, `file`, `document`, `value`, `title`, `height`, `min_height`, "
       "`state_keys`, `storage_entries`"},
      {R"({"type": "thread", "title": 1, "entries": []})",
       "unknown field `title`, expected one of `entries`, `grouped`, `format`, `follow`, `columns`, `copy`, "
       "`collapsible`, `selected`, `on_select`, `item_menu`"},
  });
}

// Sets out the rules for arrays that later tests rely on. When an array is too short, the number
// in the message is the zero-based place of the first field that must be given, not the count of
// elements. ["repeat", [], "id", null, "row", null] holds five fields, but the next three may be
// missing, so the error is at `template`, place 8. When an array is too long, the number is the
// count of elements after the tag: 10 where 9 fit.
TEST(BlockKinds, RepeatDialogTourAnchor) {
  // With several fields missing, the one that comes first in the kind's order is named, so a
  // dialog with only "open" reports `title` and not `child`. A null "items" or "title" is a value
  // and counts as given. Fields with a default, such as "layout", "virtual" and "danger", refuse
  // null, while optional ones, such as a tour's "labels", take it. "follow_pause_ms" is held to
  // the u32 range: 4294967295 reads and one more does not.
  expect_cases({
      {R"({"type": "repeat", "items": null, "key": "id", "template": {"type": "agent_chat"}})", ""},
      {R"({"type": "repeat", "key": "id", "items": []})", "missing field `template`"},
      {R"({"type": "repeat", "key": "id"})", "missing field `items`"},
      {R"({"type": "repeat", "items": [], "key": "id", "layout": null, "template": ["agent_chat"]})",
       "invalid type: null, expected string or map"},
      {R"({"type": "repeat", "items": [], "key": "id", "virtual": null, "template": ["agent_chat"]})",
       "invalid type: null, expected a boolean"},
      {R"({"type": "repeat", "items": [], "key": "id", "follow_pause_ms": 4294967295, "template": ["agent_chat"]})", ""},
      {R"({"type": "repeat", "items": [], "key": "id", "follow_pause_ms": 4294967296, "template": ["agent_chat"]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type": "repeat", "items": [], "key": "id", "follow_pause_ms": -1, "template": ["agent_chat"]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type": "repeat", "items": [], "key": "id", "grid": {"columns": "auto"}, "template": ["agent_chat"]})", ""},
      {R"({"type": "repeat", "items": [], "key": "id", "grid": {"columns": {"auto": {}}}, "template": ["agent_chat"]})",
       "data did not match any variant of untagged enum RepeatColumns"},
      {R"({"type": "repeat", "items": [], "key": "id", "columns": 3, "template": ["agent_chat"]})",
       "unknown field `columns`, expected one of `items`, `key`, `gap`, `layout`, `grid`, `virtual`, `follow_key`, "
       "`follow_pause_ms`, `template`"},
      {R"({"type": "repeat", "items": [], "key": "id", "template": {"type": "nope"}})",
       (std::string("unknown variant `nope`, expected ") + kAllTags).c_str()},
      {R"(["repeat", [], "id", null, "row", null, false, null, null, ["agent_chat"]])", ""},
      {R"(["repeat", [], "id", null, "row", null])",
       "invalid length 8, expected struct variant RawBlock::Repeat with 9 elements"},
      {R"(["repeat", []])", "invalid length 1, expected struct variant RawBlock::Repeat with 9 elements"},
      {R"(["repeat"])", "invalid length 0, expected struct variant RawBlock::Repeat with 9 elements"},
      {R"(["repeat", [], "id", null, "row", null, false, null, null, ["agent_chat"], 1])",
       "invalid length 10, expected 9 elements in sequence"},
      {R"({"type": "dialog", "open": false, "title": null, "child": ["agent_chat"], "on_close": {"set_state": "o"}})", ""},
      {R"({"type": "dialog", "open": false, "title": "t", "child": ["agent_chat"], "on_confirm": {"set_state": "o"}})",
       "missing field `on_close`"},
      {R"({"type": "dialog", "open": false})", "missing field `title`"},
      {R"({"type": "dialog", "open": 1, "title": 1, "danger": null, "child": ["agent_chat"], "on_close": {"set_state": "o"}})",
       "invalid type: null, expected a boolean"},
      {R"(["dialog", 1, 2, 3])", "invalid length 7, expected struct variant RawBlock::Dialog with 9 elements"},
      {R"(["dialog", 1, 2, 3, 4, {"set_state": "a"}, 6, false, ["agent_chat"]])",
       "invalid length 8, expected struct variant RawBlock::Dialog with 9 elements"},
      {R"(["dialog", 1, 2, 3, 4, {"set_state": "a"}, 6, false, ["agent_chat"], {"set_state": "a"}, 10])",
       "invalid length 10, expected 9 elements in sequence"},
      {R"({"type": "dialog", "open": 1, "title": 1, "child": ["agent_chat"], "on_close": "close"})",
       "data did not match any variant of untagged enum Actions"},
      {R"({"type": "tour", "open": 1, "step": 1, "steps": [], "labels": null, "on_step": {"set_state": "s"},
           "on_close": {"set_state": "s"}})", ""},
      {R"(["tour", 1, 2, []])", "invalid length 4, expected struct variant RawBlock::Tour with 6 elements"},
      {R"(["tour", 1, 2])", "invalid length 2, expected struct variant RawBlock::Tour with 6 elements"},
      {R"({"type": "tour", "open": 1, "step": 1, "steps": {}, "on_step": {"set_state": "s"}, "on_close": {"set_state": "s"}})",
       "invalid type: map, expected a sequence"},
      {R"({"type": "tour", "open": 1, "step": 1, "steps": [{"key": "a", "title": 1, "body": 2}],
           "on_step": {"set_state": "s"}, "on_close": {"set_state": "s"}})",
       "missing field `target`"},
      {R"({"type": "tour", "open": 1, "step": 1, "steps": [], "labels": {"back": "x"},
           "on_step": {"set_state": "s"}, "on_close": {"set_state": "s"}})",
       "unknown field `back`, expected one of `previous`, `next`, `done`, `skip`"},
      {R"({"type": "anchor", "id": "a", "name": "b", "child": ["agent_chat"]})",
       "unknown field `name`, expected `id` or `child`"},
      {R"({"type": "anchor", "id": 5, "child": ["agent_chat"]})", "invalid type: integer `5`, expected a string"},
      {R"({"type": "anchor", "id": "a", "child": {"id": "x"}})", "missing field `type`"},
      {R"({"type": "anchor", "id": "a", "child": null})",
       "invalid type: null, expected internally tagged enum RawBlock"},
      {R"(["anchor", "a"])", "invalid length 1, expected struct variant RawBlock::Anchor with 2 elements"},
      {R"(["anchor", "a", ["agent_chat"], 1])", "invalid length 3, expected 2 elements in sequence"},
  });
}

TEST(BlockKinds, ProgressCanvasTimelineSandboxSliderColor) {
  // A null in an array is judged like a null in an object. ["canvas", "s", null, null, null, "d"]
  // fails at its fourth field, "fit", which has a default and takes no null; leaving it out is
  // fine only at the end of the array. For the timeline, "tracks" is at place 9, so five nulls
  // give "invalid length 9". For the slider, four given fields stop at `min`, place 5, because
  // "show_value" before it has a default, and six stop at `max`, place 6.
  expect_cases({
      {R"({"type": "progress", "value": 1, "max": 100.0, "label_position": null, "warning_at": null})", ""},
      {R"({"type": "progress", "value": 1})", "missing field `max`"},
      {R"({"type": "progress"})", "missing field `value`"},
      {R"({"type": "progress", "value": 1, "max": "100"})", "invalid type: string \"100\", expected f64"},
      {R"({"type": "progress", "value": 1, "max": 1, "segments": 4.0})",
       "invalid type: floating point `4.0`, expected u32"},
      {R"({"type": "progress", "value": 1, "max": 1, "segments": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type": "progress", "value": 1, "max": 1, "label_position": "left"})",
       "unknown variant `left`, expected one of `inline`, `top`, `hidden`"},
      {R"(["progress", 1, 100])", ""},
      {R"(["progress", 1])", "invalid length 1, expected struct variant RawBlock::Progress with 8 elements"},
      {R"(["progress", 1, 2, null, null, null, null, null, null, 9])",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"type": "canvas", "surface": "s", "fit": null})", "invalid type: null, expected string or map"},
      {R"({"type": "canvas", "surface": "s", "width": 3})",
       "unknown field `width`, expected one of `surface`, `loading`, `aspect_ratio`, `fit`, `description`, `on_pointer`"},
      {R"({"type": "canvas"})", "missing field `surface`"},
      {R"(["canvas", "s", null, null, null, "d"])", "invalid type: null, expected string or map"},
      {R"({"type": "timeline", "tracks": null, "markers": null, "today": null})", ""},
      {R"({"type": "timeline", "read_only": null, "tracks": 1})", "invalid type: null, expected a boolean"},
      {R"({"type": "timeline", "tracks": 1, "read_only": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"type": "timeline", "lanes": "stack", "tracks": 1})",
       "unknown variant `stack`, expected one of `single`, `pack`, `each`"},
      {R"({"type": "timeline", "scale": "dates"})", "missing field `tracks`"},
      {R"({"type": "timeline", "tracks": 1, "zoom": 2})",
       "unknown field `zoom`, expected one of `scale`, `lanes`, `today`, `off_days`, `viewport`, `on_viewport`, "
       "`controls`, `duration`, `position`, `tracks`, `markers`, `ticks`, `selection`, `snap`, `read_only`, "
       "`on_seek`, `on_select`, `on_edit`"},
      {R"(["timeline", null, null, null, null, null, null, null, null, null, []])", ""},
      {R"(["timeline", null, null, null, null, null])",
       "invalid length 9, expected struct variant RawBlock::Timeline with 18 elements"},
      {R"(["timeline", null, null, null, null, null, null, null, null, null, [], null, null, null, null, false,
           null, null, null, 1])",
       "invalid length 19, expected 18 elements in sequence"},
      {R"({"type": "sandbox"})", ""},
      {R"(["sandbox"])", ""},
      {R"({"type": "sandbox", "asset": "a", "value": "<p>"})", ""},
      {R"({"type": "sandbox", "height": 70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"type": "sandbox", "height": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"type": "sandbox", "height": 300.0})", "invalid type: floating point `300.0`, expected u16"},
      {R"({"type": "sandbox", "state_keys": null})", "invalid type: null, expected a sequence"},
      {R"(["sandbox", null, null, null, null, null, null, [], [], 1])",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"type": "slider", "value": 1, "on_change": {"set_state": "v"}, "min": 0, "max": 10})", ""},
      {R"({"type": "slider", "value": 1, "on_change": {"set_state": "v"}, "min": 0})", "missing field `max`"},
      {R"({"type": "slider", "on_change": {"set_state": "v"}, "min": 0})", "missing field `value`"},
      {R"({"type": "slider", "value": 1, "on_change": {"set_state": "v"}, "min": null, "max": 1})",
       "invalid type: null, expected f64"},
      {R"({"type": "slider", "value": 1, "on_change": {"set_state": "v"}, "min": 0, "max": 1, "show_value": null})",
       "invalid type: null, expected a boolean"},
      {R"(["slider", 1, {"set_state": "v"}, null, "top"])",
       "invalid length 5, expected struct variant RawBlock::Slider with 8 elements"},
      {R"(["slider", 1, {"set_state": "v"}, null, "top", true, 0])",
       "invalid length 6, expected struct variant RawBlock::Slider with 8 elements"},
      {R"(["slider", 1, {"set_state": "v"}, null, "top", true, 0, 1])", ""},
      {R"(["slider", 1, {"set_state": "v"}, null, "top", true, 0, 1, 0.5, 9])",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"type": "color", "value": "#fff", "on_change": {"set_state": "c"}, "max": 1})",
       "unknown field `max`, expected one of `value`, `on_change`, `label`, `label_position`, `disabled`"},
      {R"(["color", "#fff"])", "invalid length 1, expected struct variant RawBlock::Color with 5 elements"},
      {R"(["color", "#fff", {"set_state": "c"}])", ""},
  });
}

// Options with fixed names also read as an object with one key, whose value must be null or an
// empty object: {"row": null} and {"row": {}} both mean "row", {"row": 1} fails on the value and
// {} fails for want of a key. "fill" takes several shapes instead, and when none fits the message
// names only the type, StackFill, and not what was wrong with 1.5 or "last".
TEST(BlockKinds, LayoutBlocks) {
  // ["when"] and ["when", {...}] give the same "invalid length 4": the four fields before `child`
  // may be missing, so the child at place 4 is the first one missed in both. A split stops at 3
  // when only the direction is given, since "column_below" and "sizes" are optional. Tabs have an
  // array form of their own, ["b", ["agent_chat"]], but no tag, so the message speaks of struct
  // Tab with 2 elements.
  expect_cases({
      {R"({"type": "split", "direction": "row", "children": []})", ""},
      {R"(["split", "column", null, null, []])", ""},
      {R"(["split", "row"])", "invalid length 3, expected struct variant RawBlock::Split with 4 elements"},
      {R"(["split"])", "invalid length 0, expected struct variant RawBlock::Split with 4 elements"},
      {R"({"type": "split", "children": []})", "missing field `direction`"},
      {R"({"type": "split", "direction": "row"})", "missing field `children`"},
      {R"({"type": "split", "direction": "diagonal", "children": []})",
       "unknown variant `diagonal`, expected `row` or `column`"},
      {R"({"type": "split", "direction": {"row": null}, "children": []})", ""},
      {R"({"type": "split", "direction": {"row": {}}, "children": []})", ""},
      {R"({"type": "split", "direction": {"row": 1}, "children": []})", "invalid type: integer `1`, expected unit"},
      {R"({"type": "split", "direction": {}, "children": []})",
       "invalid value: map, expected map with a single key"},
      {R"({"type": "split", "direction": null, "children": []})", "invalid type: null, expected string or map"},
      {R"({"type": "split", "direction": "row", "children": null})", "invalid type: null, expected a sequence"},
      {R"({"type": "split", "direction": "row", "children": [{"type": "text"}]})", "missing field `value`"},
      {R"({"type": "stack", "direction": "column", "children": [], "gap": "none", "fill": [], "place": "center"})", ""},
      {R"({"type": "stack", "direction": "column", "children": [], "gap": null})",
       "invalid type: null, expected string or map"},
      {R"({"type": "stack", "direction": "column", "children": [], "gap": "huge"})",
       "unknown variant `huge`, expected one of `none`, `small`, `medium`, `large`"},
      {R"({"type": "stack", "direction": "column", "children": [], "place": "left"})",
       "unknown variant `left`, expected `center`"},
      {R"({"type": "stack", "direction": "column", "children": [], "fill": 1.5})",
       "data did not match any variant of untagged enum StackFill"},
      {R"({"type": "stack", "direction": "column", "children": [], "fill": "last"})",
       "data did not match any variant of untagged enum StackFill"},
      {R"({"type": "stack", "direction": "column", "children": [], "wrap": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type": "stack", "direction": "column", "children": [], "middle": 1})",
       "unknown field `middle`, expected one of `direction`, `scroll_reset`, `gap`, `fill`, `wrap`, `place`, "
       "`align`, `children`"},
      {R"(["stack", "row", null, "small"])", "invalid length 7, expected struct variant RawBlock::Stack with 8 elements"},
      {R"({"type": "tabs", "tabs": [{"label": "a", "child": ["agent_chat"]}, ["b", ["agent_chat"]]]})", ""},
      {R"({"type": "tabs", "tabs": [{"label": "a"}]})", "missing field `child`"},
      {R"({"type": "tabs", "tabs": [["a"]]})", "invalid length 1, expected struct Tab with 2 elements"},
      {R"({"type": "tabs", "tabs": ["a"]})", "invalid type: string \"a\", expected struct Tab"},
      {R"({"type": "tabs", "tabs": [], "header": null})", "invalid type: null, expected a boolean"},
      {R"({"type": "tabs", "tabs": [], "selected": "tab"})", "invalid type: string \"tab\", expected struct StateRef"},
      {R"(["tabs"])", "invalid length 0, expected struct variant RawBlock::Tabs with 6 elements"},
      {R"(["tabs", [], true, false, false, null, null, 7])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"type": "when", "child": ["agent_chat"]})", ""},
      {R"({"type": "when", "value": null, "child": ["agent_chat"]})", ""},
      {R"({"type": "when", "min_width": 600.5, "child": ["agent_chat"]})",
       "invalid type: floating point `600.5`, expected u32"},
      {R"({"type": "when", "min_width": -1, "child": ["agent_chat"]})", "invalid value: integer `-1`, expected u32"},
      {R"({"type": "when", "width_scope": "window", "child": ["agent_chat"]})",
       "unknown variant `window`, expected `container`"},
      {R"(["when", {"type": "text", "value": "x"}])",
       "invalid length 4, expected struct variant RawBlock::When with 5 elements"},
      {R"(["when"])", "invalid length 4, expected struct variant RawBlock::When with 5 elements"},
  });
}

// `keypad` and `button_grid` end up as the same block but are read as separate kinds, so a length
// error names RawBlock::Keypad or RawBlock::ButtonGrid according to the tag. "columns" is a u8:
// 255 reads and 256 does not. Zero reads as well, so code that uses the column count cannot take
// it to be positive.
TEST(BlockKinds, GridChartMap) {
  // ["chart"] and ["chart", "line"] report the same place 1: "kind" has a default, so `series` is
  // the first field missed with or without it. A chart's "selected" may be a plain string such as
  // "2024", while a map's must be a state reference. For the map, `markers` alone satisfies the
  // required field, and when both spellings are missing the message says `points`.
  expect_cases({
      {R"({"type": "button_grid", "columns": 0, "buttons": [], "on_press": {"set_state": "k"}})", ""},
      {R"({"type": "button_grid", "columns": 255, "buttons": [], "on_press": {"set_state": "k"}})", ""},
      {R"({"type": "button_grid", "columns": 256, "buttons": [], "on_press": {"set_state": "k"}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"type": "button_grid", "columns": 2.5, "buttons": [], "on_press": {"set_state": "k"}})",
       "invalid type: floating point `2.5`, expected u8"},
      {R"({"type": "button_grid"})", "missing field `columns`"},
      {R"({"type": "keypad", "label": 1})", "unknown field `label`, expected one of `columns`, `buttons`, `on_press`"},
      {R"(["keypad", 3, []])", "invalid length 2, expected struct variant RawBlock::Keypad with 3 elements"},
      {R"(["button_grid", 3])", "invalid length 1, expected struct variant RawBlock::ButtonGrid with 3 elements"},
      {R"({"type": "chart", "series": []})", ""},
      {R"({"type": "chart", "series": [], "kind": "pie"})",
       "unknown variant `pie`, expected one of `line`, `bar`, `area`, `candlestick`"},
      {R"({"type": "chart", "series": [], "kind": {"bar": null}, "selected": "2024"})", ""},
      {R"({"type": "chart", "series": [], "stacked": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"type": "chart", "series": [], "height": "huge"})",
       "unknown variant `huge`, expected one of `compact`, `medium`, `tall`"},
      {R"({"type": "chart", "series": [], "number_format": {"style": "money"}})",
       "unknown variant `money`, expected one of `decimal`, `currency`, `percent`"},
      {R"(["chart", "line"])", "invalid length 1, expected struct variant RawBlock::Chart with 8 elements"},
      {R"(["chart"])", "invalid length 1, expected struct variant RawBlock::Chart with 8 elements"},
      {R"({"type": "map", "markers": []})", ""},
      {R"({"type": "map"})", "missing field `points`"},
      {R"({"type": "map", "points": [], "selected": "x"})", "invalid type: string \"x\", expected struct StateRef"},
      {R"({"type": "map", "points": [], "zoom": 3})",
       "unknown field `zoom`, expected one of `markers`, `points`, `selected`, `on_select`, `height`"},
      {R"(["map", []])", ""},
      {R"(["map"])", "invalid length 0, expected struct variant RawBlock::Map with 4 elements"},
  });
}

// A tree has no required field, so ["tree"] reads, and only an array with more than 14 elements
// after the tag is too long. `file_tree` is stricter and asks for `root`, `selected` and
// `on_select`, reported in that order. Its array form has a field between the first two that may
// be missing, which is why ["file_tree", ["docs"]] fails at place 2 and not 1. Null does not stand
// in for any of the three.
TEST(BlockKinds, TreeFolderExplorer) {
  // Kept apart from the cases because the list is long. The call site puts the text in front of
  // it, and the list has to follow the order in which the tree's fields are read.
  const char* tree_keys =
      "one of `items`, `root`, `extensions`, `by`, `image_shape`, `selected`, `on_select`, `on_check`, "
      "`default_expanded`, `item_menu`, `on_edit`, `on_edit_cancel`, `on_move`, `empty_text`";
  // A folder's root has its own check with two messages. Anything but an object is refused by the
  // first, which includes the array ["docs"] that `file_tree` accepts for its root. An object must
  // then hold exactly one of "permission" and "entry": none, both, another key, or a permission of
  // 3 lead to the second message. With the field absent altogether, the usual "missing field" text
  // is given.
  expect_cases({
      {R"({"type": "tree"})", ""},
      {R"(["tree"])", ""},
      {R"({"type": "tree", "items": null, "empty_text": null, "by": {"path": null}, "image_shape": null})", ""},
      {R"({"type": "tree", "header": true})", (std::string("unknown field `header`, expected ") + tree_keys).c_str()},
      {R"({"type": "tree", "by": "depth"})", "unknown variant `depth`, expected `children` or `path`"},
      {R"({"type": "tree", "by": null})", "invalid type: null, expected string or map"},
      {R"({"type": "tree", "image_shape": "hex"})", "unknown variant `hex`, expected `square` or `circle`"},
      {R"({"type": "tree", "default_expanded": null})", "invalid type: null, expected a boolean"},
      {R"({"type": "tree", "extensions": null})", "invalid type: null, expected a sequence"},
      {R"({"type": "tree", "extensions": ["md", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"type": "tree", "item_menu": [{"label": "a"}]})", "missing field `on_select`"},
      {R"(["tree", null, null, [], "children", null, null, null, null, false, null, null, null, null, null, 15])",
       "invalid length 15, expected 14 elements in sequence"},
      {R"({"type": "file_tree", "root": ["docs"], "selected": ["f"], "on_select": ["f"]})", ""},
      {R"({"type": "file_tree"})", "missing field `root`"},
      {R"({"type": "file_tree", "root": ["docs"]})", "missing field `selected`"},
      {R"({"type": "file_tree", "root": ["docs"], "selected": ["f"]})", "missing field `on_select`"},
      {R"({"type": "file_tree", "root": null, "selected": ["f"], "on_select": ["f"]})",
       "invalid type: null, expected struct FolderRef"},
      {R"({"type": "file_tree", "root": ["docs"], "selected": null, "on_select": ["f"]})",
       "invalid type: null, expected struct StateRef"},
      {R"({"type": "file_tree", "root": ["docs"], "selected": ["f"], "on_select": null})",
       "invalid type: null, expected struct SetState"},
      {R"(["file_tree"])", "invalid length 0, expected struct variant RawBlock::FileTree with 4 elements"},
      {R"(["file_tree", ["docs"]])", "invalid length 2, expected struct variant RawBlock::FileTree with 4 elements"},
      {R"(["file_tree", ["docs"], [], ["f"]])",
       "invalid length 3, expected struct variant RawBlock::FileTree with 4 elements"},
      {R"({"type": "folder", "root": {"entry": "docs"}})", ""},
      {R"(["folder", {"permission": "p"}])", ""},
      {R"(["folder"])", "invalid length 0, expected struct variant RawBlock::Folder with 6 elements"},
      {R"({"type": "folder"})", "missing field `root`"},
      {R"({"type": "folder", "root": "docs"})", "folder root는 객체여야 합니다"},
      {R"({"type": "folder", "root": ["docs"]})", "folder root는 객체여야 합니다"},
      {R"({"type": "folder", "root": null})", "folder root는 객체여야 합니다"},
      {R"({"type": "folder", "root": {}})", "folder root는 permission 또는 entry 하나만 가져야 합니다"},
      {R"({"type": "folder", "root": {"permission": "p", "entry": "e"}})",
       "folder root는 permission 또는 entry 하나만 가져야 합니다"},
      {R"({"type": "folder", "root": {"folder": "p"}})", "folder root는 permission 또는 entry 하나만 가져야 합니다"},
      {R"({"type": "folder", "root": {"permission": 3}})", "folder root는 permission 또는 entry 하나만 가져야 합니다"},
      {R"({"type": "folder", "root": {"entry": "e"}, "header": null})", "invalid type: null, expected a boolean"},
      {R"({"type": "explorer", "root": {"permission": "p"}})", ""},
      {R"({"type": "explorer"})", "missing field `root`"},
      {R"({"type": "explorer", "root": {"permission": "p"}, "view": {"state": "v", "mode": 1}})",
       "unknown field `mode`, expected `state`"},
      {R"(["explorer"])", "invalid length 0, expected struct variant RawBlock::Explorer with 5 elements"},
  });
}

// The narrower kinds are not other names for the wide ones. `code` reads with no field at all,
// while `code_editor` needs a "file" and refuses null for it. `markdown` takes "read_only", but
// `markdown_editor` accepts only a file or a document, and `markdown_view` adds "value" but not
// "read_only". A definition changed from one to the other can therefore stop reading.
TEST(BlockKinds, DocumentAndCodeBlocks) {
  // Languages are a closed list, and a name outside it is an error and does not fall back to
  // `plain`.
  const char* languages =
      "one of `plain`, `json`, `yaml`, `toml`, `javascript`, `typescript`, `python`, `rust`, `css`, `html`, "
      "`sql`, `shell`, `xml`, `markdown`";
  // A fault inside a "document" or "file" comes through without the path that led to it. Where the
  // inner value may have several shapes, the text names only the type: StringOrStateRef for "doc":
  // 3 and PathValue for "path": 3. "wrap" may be null in both `code` and `code_editor`, while
  // "read_only" and "follow" are plain flags, and a null "read_only" is refused.
  expect_cases({
      {R"({"type": "markdown"})", ""},
      {R"(["markdown"])", ""},
      {R"({"type": "markdown", "value": null, "read_only": true})", ""},
      {R"({"type": "markdown", "read_only": null})", "invalid type: null, expected a boolean"},
      {R"({"type": "markdown", "text": "x"})",
       "unknown field `text`, expected one of `file`, `document`, `value`, `read_only`"},
      {R"(["markdown", null, null, null, false, 5])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"type": "markdown", "document": {"entry": "e", "doc": {"state": "d"}}})", ""},
      {R"({"type": "markdown", "document": {"entry": "e", "doc": 3}})",
       "data did not match any variant of untagged enum StringOrStateRef"},
      {R"({"type": "markdown", "file": {"permission": "p", "path": 3}})",
       "data did not match any variant of untagged enum PathValue"},
      {R"({"type": "html_view", "document": {"entry": "e"}})", ""},
      {R"({"type": "html_view", "on_select_doc": "doc"})", "invalid type: string \"doc\", expected struct SetState"},
      {R"({"type": "code_editor", "file": {"permission": "p", "path": "a.py"}, "wrap": null})", ""},
      {R"({"type": "code_editor"})", "missing field `file`"},
      {R"({"type": "code_editor", "file": null})", "invalid type: null, expected struct FileRef"},
      {R"(["code_editor"])", "invalid length 0, expected struct variant RawBlock::CodeEditor with 3 elements"},
      {R"({"type": "code_view", "language": "cobol"})", (std::string("unknown variant `cobol`, expected ") + languages).c_str()},
      {R"({"type": "code_view", "language": {"json": null}})", ""},
      {R"({"type": "code_view", "language": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"type": "code", "wrap": null, "follow": true})", ""},
      {R"({"type": "code", "read_only": null})", "invalid type: null, expected a boolean"},
      {R"({"type": "code", "lines": 1})",
       "unknown field `lines`, expected one of `value`, `file`, `language`, `read_only`, `follow`, `wrap`"},
      {R"({"type": "markdown_editor", "value": "x"})", "unknown field `value`, expected `file` or `document`"},
      {R"({"type": "markdown_view", "read_only": true})",
       "unknown field `read_only`, expected one of `file`, `document`, `value`"},
  });
}

// `agent_chat` has no fields, so one more key gives "there are no fields" and one more element
// gives "expected 0 elements". It has nothing that could be missing, which makes ["agent_chat"]
// the filler wherever another test needs a valid child.
TEST(BlockKinds, ChatAndWebView) {
  // A chat's client needs its four names together, but a wrong value is reported before a missing
  // one: {"channel": 1} complains about the integer, although three fields are absent. A fault in
  // the footer is reported in the footer block's own words, here `columns` of a button grid. A URL
  // is a string or a state reference, and the object for "on_navigate" refuses any key besides
  // `set_state`.
  expect_cases({
      {R"({"type": "chat"})", ""},
      {R"({"type": "chat", "footer": null, "input_header": null})", ""},
      {R"(["chat", null, null, null, null, 5])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"type": "chat", "footer": {"type": "button_grid", "buttons": [], "on_press": {"set_state": "k"}}})",
       "missing field `columns`"},
      {R"({"type": "chat", "client": {"channel": "c", "on_send": "s", "on_cancel": "x"}})",
       "missing field `on_attachment`"},
      {R"({"type": "chat", "client": {"channel": 1}})", "invalid type: integer `1`, expected a string"},
      {R"({"type": "agent_chat"})", ""},
      {R"(["agent_chat"])", ""},
      {R"({"type": "agent_chat", "client": {}})", "unknown field `client`, there are no fields"},
      {R"(["agent_chat", null])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type": "web_view", "url": "https://example.org"})", ""},
      {R"({"type": "web_view", "url": {"state": "u"}})", ""},
      {R"({"type": "web_view", "url": 5})", "data did not match any variant of untagged enum UrlValue"},
      {R"({"type": "web_view"})", "missing field `url`"},
      {R"({"type": "web_view", "url": "u", "on_navigate": "u"})", "invalid type: string \"u\", expected struct SetState"},
      {R"({"type": "web_view", "url": "u", "on_navigate": {"set_state": "u", "x": 1}})",
       "unknown field `x`, expected `set_state`"},
      {R"(["web_view"])", "invalid length 0, expected struct variant RawBlock::WebView with 3 elements"},
  });
}

// Several long arrays here end just before a required field. The section's array holds 10 fields
// and needs `child` at place 10, and ["section", "t"] gives the same number because everything
// between may be missing. ["text", null] stops at place 2, `value`, since both click fields before
// it are optional. ["table", [], []] is complete, as the fields after "columns" have defaults or
// are optional.
TEST(BlockKinds, ContainersAndCollections) {
  // This is the reading order, with `disabled` right after `selected`. The written order of a list
  // has it at the end, so this list cannot be copied from the member order tests.
  const char* list_keys =
      "one of `items`, `layout`, `item_width`, `image_shape`, `grouped`, `select_on_focus`, `selection`, "
      "`current`, `selected`, `disabled`, `on_select`, `on_activate`, `on_remove`, `group_actions`, `item_menu`";
  // One message covers every value of "columns" that is neither an array nor a binding: a string,
  // null, a number, or an object such as {"label": "x"}. A `parent_item` binding is accepted too,
  // although the message does not name it.
  const char* columns_shape = "table.columns는 열 배열이거나 state, expr, client, item 바인딩이어야 합니다";
  // Once "columns" is an array, the columns report their own faults, such as a missing `field`. A
  // column array that is too long is worded differently from the other parts: "expected fewer
  // elements in array", with 7 given where 6 fit. The item menu case reaches two levels down: the
  // entry's four elements are label, action, danger and confirm, and it is the confirm, itself an
  // array of 4 where 3 fit, that fails.
  expect_cases({
      {R"({"type": "toolbar", "start": []})", ""},
      {R"({"type": "toolbar", "end": []})", "missing field `start`"},
      {R"({"type": "toolbar", "start": [], "end": null})", "invalid type: null, expected a sequence"},
      {R"({"type": "toolbar", "start": [], "middle": []})", "unknown field `middle`, expected `start` or `end`"},
      {R"({"type": "toolbar", "start": [{"label": "x"}]})", "missing field `type`"},
      {R"(["toolbar"])", "invalid length 0, expected struct variant RawBlock::Toolbar with 2 elements"},
      {R"(["toolbar", [], [], []])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type": "section", "title": "t", "child": ["agent_chat"], "actions": null})", ""},
      {R"({"type": "section"})", "missing field `title`"},
      {R"({"type": "section", "title": "t"})", "missing field `child`"},
      {R"({"type": "section", "title": "t", "collapsed": "yes", "child": ["agent_chat"]})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"(["section", "t", null, false, true, null, null, null, null, null, null])",
       "invalid length 10, expected struct variant RawBlock::Section with 11 elements"},
      {R"(["section", "t"])", "invalid length 10, expected struct variant RawBlock::Section with 11 elements"},
      {R"({"type": "list", "items": {"state": "rows"}})", ""},
      {R"({"type": "list", "items": [], "layout": "cards"})",
       "unknown variant `cards`, expected one of `rows`, `grid`, `icons`"},
      {R"({"type": "list", "items": [], "layout": null})", "invalid type: null, expected string or map"},
      {R"({"type": "list", "items": [], "grouped": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"type": "list", "items": [], "title": "x"})", (std::string("unknown field `title`, expected ") + list_keys).c_str()},
      {R"({"type": "list", "items": [], "group_actions": [{"key": "k", "label": "l"}]})", "missing field `on_click`"},
      {R"({"type": "list", "items": [], "item_menu": [["a", {"set_state": "s"}, null, ["t", null, null, 4]]]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"(["list"])", "invalid length 0, expected struct variant RawBlock::List with 15 elements"},
      {R"({"type": "table", "rows": [], "columns": {"state": "cols"}})", ""},
      {R"({"type": "table", "rows": [], "columns": []})", ""},
      {R"({"type": "table", "rows": [], "columns": {"parent_item": "cols"}})", ""},
      {R"({"type": "table", "rows": [], "columns": "name"})", columns_shape},
      {R"({"type": "table", "rows": [], "columns": null})", columns_shape},
      {R"({"type": "table", "rows": [], "columns": 3})", columns_shape},
      {R"({"type": "table", "rows": [], "columns": {"label": "x"}})", columns_shape},
      {R"({"type": "table", "rows": [], "columns": [{"label": "x"}]})", "missing field `field`"},
      {R"({"type": "table", "rows": [], "columns": [["a", "b", "fill", "text", null, null, 7]]})",
       "invalid length 7, expected fewer elements in array"},
      {R"({"type": "table"})", "missing field `rows`"},
      {R"({"type": "table", "rows": []})", "missing field `columns`"},
      {R"({"type": "table", "rows": [], "columns": [], "sort": null, "selection": "cell", "row_header": "name"})", ""},
      {R"({"type": "table", "rows": [], "columns": [], "sort": {"desc": true}})", "missing field `field`"},
      {R"(["table", []])", "invalid length 1, expected struct variant RawBlock::Table with 8 elements"},
      {R"(["table", [], []])", ""},
      {R"({"type": "properties", "fields": []})", ""},
      {R"({"type": "properties"})", "missing field `fields`"},
      {R"({"type": "properties", "fields": [], "layout": "columns"})", "unknown variant `columns`, expected `rows`"},
      {R"({"type": "properties", "fields": [{"label": "a"}]})", "missing field `value`"},
      {R"({"type": "properties", "fields": [{"label": "a", "value": 1, "hint": 2}]})",
       "unknown field `hint`, expected one of `label`, `value`, `format`"},
      {R"({"type": "properties", "fields": [{"label": "a", "value": 1, "format": null}]})",
       "invalid type: null, expected string or map"},
      {R"(["properties"])", "invalid length 0, expected struct variant RawBlock::Properties with 2 elements"},
      {R"({"type": "feed", "entries": [], "grouped": null})", "invalid type: null, expected a boolean"},
      {R"({"type": "feed", "entries": [], "format": "html"})", "unknown variant `html`, expected `plain` or `markdown`"},
      {R"({"type": "feed", "entries": [], "selected": "current_file"})",
       "invalid type: string \"current_file\", expected struct StateRef"},
      {R"(["feed"])", "invalid length 0, expected struct variant RawBlock::Feed with 10 elements"},
      {R"({"type": "text", "value": 1, "format": "time", "style": "meta"})", ""},
      {R"({"type": "text", "value": 1, "style": "caption"})",
       "unknown variant `caption`, expected one of `body`, `title`, `meta`"},
      {R"({"type": "text", "value": 1, "format": null})", "invalid type: null, expected string or map"},
      {R"({"type": "text"})", "missing field `value`"},
      {R"(["text", null])", "invalid length 2, expected struct variant RawBlock::Text with 5 elements"},
      {R"(["text", "click"])", "data did not match any variant of untagged enum Actions"},
      {R"(["text", null, null, 1, "plain", "body", 6])", "invalid length 6, expected 5 elements in sequence"},
  });
}

// An input's array form is long because its optional fields come first. `value` is at place 12 and
// `on_change` at place 13, so twelve nulls report 12, twelve nulls and a value report 13, and
// adding the action makes the block complete. The nulls must be accepted by the first twelve
// fields for this to work, so a field with a default that refuses null cannot be put among them
// without breaking that form.
TEST(BlockKinds, InputsAndControls) {
  // `spin` leads the reading order here, though it is written after `disabled`. The order also
  // fixes the places used by the array cases below.
  const char* input_keys =
      "one of `spin`, `options`, `options_only`, `read_only`, `disabled`, `min`, `max`, `step`, `format`, "
      "`commit`, `focus`, `on_cancel`, `value`, `on_change`, `label`, `label_position`, `kind`, `multiline`, "
      "`rows`, `max_rows`, `columns`, `placeholder`, `on_submit`";
  // For a button, "pressed" comes first and is optional, so ["button"] fails at place 1, `label`.
  // Given null and a label, the next four fields may be missing and the error moves to `on_click`,
  // place 6. An input's "rows" and "max_rows" are u8 and its "columns" u16, so 70000 columns are
  // refused while 0 is read. `textarea` has a shorter list of its own and refuses "multiline" even
  // when it is true.
  expect_cases({
      {R"({"type": "input", "value": {"state": "q"}, "on_change": {"set_state": "q"}, "spin": null, "commit": null})", ""},
      {R"({"type": "input"})", "missing field `value`"},
      {R"({"type": "input", "value": 1})", "missing field `on_change`"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "multiline": null})",
       "invalid type: null, expected a boolean"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "columns": 70000})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "columns": 0})", ""},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "rows": -1})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "max_rows": 1.0})",
       "invalid type: floating point `1.0`, expected u8"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "kind": "password"})",
       "unknown variant `password`, expected one of `text`, `search`, `number`, `date`, `time`"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "kind": {"date": null}})", ""},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "kind": null})",
       "invalid type: null, expected string or map"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "commit": "change"})",
       "unknown variant `change`, expected one of `debounce`, `blur`, `submit`"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "format": {"kind": "decimal"}})",
       "missing field `digits`"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "format": ["decimal", 2]})", ""},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "format": {"kind": "fixed", "digits": 2}})",
       "unknown variant `fixed`, expected `decimal`"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "q"}, "maxlength": 3})",
       (std::string("unknown field `maxlength`, expected ") + input_keys).c_str()},
      {R"(["input", null, null, null, null, null, null, null, null, null, null, null, null])",
       "invalid length 12, expected struct variant RawBlock::Input with 23 elements"},
      {R"(["input", null, null, null, null, null, null, null, null, null, null, null, null, 1])",
       "invalid length 13, expected struct variant RawBlock::Input with 23 elements"},
      {R"(["input", null, null, null, null, null, null, null, null, null, null, null, null, 1, {"set_state": "q"}])",
       ""},
      {R"({"type": "textarea", "value": 1, "on_change": {"set_state": "q"}, "multiline": true})",
       "unknown field `multiline`, expected one of `value`, `on_change`, `label`, `kind`, `rows`, `placeholder`, "
       "`on_submit`"},
      {R"(["textarea", 1])", "invalid length 1, expected struct variant RawBlock::Textarea with 7 elements"},
      {R"({"type": "select", "value": 1, "on_change": {"set_state": "m"}, "options": null})", ""},
      {R"({"type": "select", "value": 1, "on_change": {"set_state": "m"}})", "missing field `options`"},
      {R"({"type": "select"})", "missing field `value`"},
      {R"({"type": "select", "value": 1, "on_change": {"set_state": "m"}, "options": [], "style": "radio"})",
       "unknown variant `radio`, expected `dropdown` or `segmented`"},
      {R"({"type": "select", "value": 1, "on_change": {"set_state": "m"}, "options": [], "style": null})",
       "invalid type: null, expected string or map"},
      {R"({"type": "select", "value": 1, "on_change": {"set_state": "m"}, "options": [], "style": {"segmented": {}}})",
       ""},
      {R"({"type": "select", "value": 1, "on_change": {"set_state": "m"}, "options": [], "multiple": true})",
       "unknown field `multiple`, expected one of `value`, `on_change`, `options`, `label`, `label_position`, "
       "`style`, `placeholder`, `disabled`"},
      {R"(["select", 1, {"set_state": "m"}])",
       "invalid length 2, expected struct variant RawBlock::Select with 8 elements"},
      {R"({"type": "toggle", "value": 1, "on_change": {"set_state": "d"}})", "missing field `label`"},
      {R"({"type": "toggle", "value": 1, "on_change": {"set_state": "d"}, "label": "l", "options": 1})",
       "unknown field `options`, expected one of `value`, `on_change`, `label`, `disabled`"},
      {R"(["toggle", 1, {"set_state": "d"}])", "invalid length 2, expected struct variant RawBlock::Toggle with 4 elements"},
      {R"(["toggle", 1, {"set_state": "d"}, "l"])", ""},
      {R"(["toggle", 1, {"set_state": "d"}, "l", null, 5])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"type": "notice", "message": "m"})", ""},
      {R"({"type": "notice", "kind": "error"})", "missing field `message`"},
      {R"({"type": "notice", "message": "m", "kind": "warning"})",
       "unknown variant `warning`, expected one of `info`, `error`, `loading`"},
      {R"({"type": "notice", "message": "m", "actions": null})", "invalid type: null, expected a sequence"},
      {R"({"type": "notice", "message": "m", "actions": [{"label": "a"}]})", "missing field `on_click`"},
      {R"({"type": "notice", "message": "m", "actions": [["a", {"set_state": "s"}, 3]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"type": "notice", "message": "m", "title": "t"})",
       "unknown field `title`, expected one of `message`, `error_id`, `kind`, `actions`"},
      {R"(["notice", "m"])", ""},
      {R"({"type": "button", "label": "b", "on_click": {"set_state": "s"}, "variant": null, "preview": null})", ""},
      {R"({"type": "button"})", "missing field `label`"},
      {R"({"type": "button", "label": "b"})", "missing field `on_click`"},
      {R"({"type": "button", "label": "b", "on_click": {"set_state": "s"}, "icon_only": null})",
       "invalid type: null, expected a boolean"},
      {R"({"type": "button", "label": "b", "on_click": {"set_state": "s"}, "confirm": {"body": "x"}})",
       "missing field `title`"},
      {R"({"type": "button", "label": "b", "on_click": {"set_state": "s"}, "preview": {"type": "canvas"}})",
       "missing field `surface`"},
      {R"(["button"])", "invalid length 1, expected struct variant RawBlock::Button with 11 elements"},
      {R"(["button", null, "b"])", "invalid length 6, expected struct variant RawBlock::Button with 11 elements"},
      {R"({"type": "image", "src": {"item": "icon"}, "fit": {"cover": null}})", ""},
      {R"({"type": "image"})", "missing field `src`"},
      {R"({"type": "image", "src": 1, "fit": "fill"})", "unknown variant `fill`, expected `contain` or `cover`"},
      {R"({"type": "image", "src": 1, "fit": null})", "invalid type: null, expected string or map"},
      {R"(["image"])", "invalid length 0, expected struct variant RawBlock::Image with 3 elements"},
      {R"({"type": "media", "src": 1, "kind": null})", ""},
      {R"({"type": "media", "src": 1, "kind": "text"})", "unknown variant `text`, expected `audio` or `video`"},
      {R"(["media"])", "invalid length 0, expected struct variant RawBlock::Media with 3 elements"},
      {R"({"type": "metrics", "items": [], "columns": null})", ""},
      {R"({"type": "metrics", "items": [], "columns": -1})", "invalid value: integer `-1`, expected u32"},
      {R"(["metrics"])", "invalid length 0, expected struct variant RawBlock::Metrics with 2 elements"},
      {R"(["metrics", [], 2, 3])", "invalid length 3, expected 2 elements in sequence"},
  });
}

// Of two faults in one object, the one met first in the object's order is reported; a missing
// field only when every present entry read.
TEST(BlockReading, FirstFaultInDocumentOrder) {
  // The first two cases hold the same two faults in opposite order and give different messages.
  // Neither mentions the missing `children`, because absence is checked only after the last entry.
  // In the anchor the child comes first, so its unknown field is reported and "id": 3 is never
  // reached. The last case shows that this holds through nesting: the stack's eight fields and the
  // text inside it read, then ["image"] fails at place 0, and that message comes out unchanged
  // through the stack and the tab.
  expect_cases({
      {R"({"type": "split", "gap": 1, "direction": 5})", "unknown field `gap`, expected one of `direction`, `column_below`, `sizes`, `children`"},
      {R"({"type": "split", "direction": 5, "gap": 1})", "invalid type: integer `5`, expected string or map"},
      {R"({"type": "anchor", "child": {"type": "text", "value": 1, "x": 2}, "id": 3})",
       "unknown field `x`, expected one of `on_click`, `on_double_click`, `value`, `format`, `style`"},
      {R"({"type": "tabs", "tabs": [{"label": "a", "child": ["stack", "row", null, "small", null, null, null, null,
           [["text", null, null, 1], ["image"]]]}]})",
       "invalid length 0, expected struct variant RawBlock::Image with 3 elements"},
  });
}

}  // namespace
}  // namespace qv::def
