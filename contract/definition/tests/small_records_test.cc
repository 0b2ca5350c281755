// The small records held by blocks and sources: object and positional forms, strictness,
// defaults and the reader's texts, from every source of JSON; each success is shown as the
// record written back.
#include <gtest/gtest.h>

#include <vector>

#include "contract/definition/actions.h"
#include "contract/definition/chat_client.h"
#include "contract/definition/confirm.h"
#include "contract/definition/declarations.h"
#include "contract/definition/document_ref.h"
#include "contract/definition/file_ref.h"
#include "contract/definition/folder_ref.h"
#include "contract/definition/input_format.h"
#include "contract/definition/item_menu_entry.h"
#include "contract/definition/notice_action.h"
#include "contract/definition/number_format.h"
#include "contract/definition/property_field.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/sort_order.h"
#include "contract/definition/tests/read_helpers.h"
#include "contract/definition/tour_step.h"

namespace qv::def {
namespace {

using testing::from_content;
using testing::from_value;

// One input; `content` is what buffered content gives (the way blocks hand these records over).
// A parsed value and JSON text give the same unless `value` / `text` say otherwise.
struct Case {
  // Handed unchanged to all three readers, so a row is one input with up to three expected
  // outcomes.
  const char* json;
  // Either "= " followed by the record written back, or the bare error message. It is also the
  // fallback for the two members below, so a row with two strings demands the same outcome from
  // every reader.
  const char* content;
  // Null means the same as `content`. Rows are filled by position, so a third string lands here; a
  // row that differs only for JSON text has to put nullptr in this place first, as the
  // `"notation":null` row of NumberFormat does.
  const char* value = nullptr;
  // Null falls back to `content`, not to `value`. A repeated-key row with three strings therefore
  // says that JSON text refuses the repetition just as buffered content does, and that only the
  // parsed value accepts it.
  const char* text = nullptr;
};

// JSON text read in document order; the message without its position.
template <class T>
std::string from_text_message(std::string_view text) {
  // The braces value-initialise the record, so plain members do not start out indeterminate. After
  // a failed read `v` is not looked at again, whatever was filled in before the fault.
  T v{};
  auto r = codec::from_text(text, v);
  // The "= " prefix keeps a success apart from an error message in one string, which lets a table
  // column hold either. Only `message` is taken, because a position in the text would make the
  // result differ from what the other two readers report for the same fault.
  return r ? "= " + codec::to_text(v) : r.error().message;
}

// JSON text refuses an over-long positional form at the first extra element.
constexpr const char* kTrailing = "trailing characters";
// JSON text refuses an enumeration that is neither a name nor an object as a syntax error.
constexpr const char* kTextEnumKind = "expected value";

// Runs every row through buffered content, a parsed value and JSON text, then reads the written
// form of the successful rows again. T has to be both readable and writable by the codec, since a
// success is compared through its written text and not member by member.
template <class T>
void check(const std::vector<Case>& cases) {
  // The checks inside are EXPECT, not ASSERT, so one wrong row does not hide the rows after it.
  // Each failure prints the input, which is what identifies the row, as the cases have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(from_content<T>(c.json), c.content) << "content: " << c.json;
    // The parsed value has a column of its own mainly because of repeated keys: by the time the
    // record is read, only the last member of that name is left. For `{"state":"a","state":"a"}`
    // content reports a duplicate while the value reads as `{"state":"a"}`.
    EXPECT_EQ(from_value<T>(c.json), c.value ? c.value : c.content) << "value: " << c.json;
    EXPECT_EQ(from_text_message<T>(c.json), c.text ? c.text : c.content) << "text: " << c.json;
    // What is written reads back as the same record.
    std::string_view written(c.content);
    // Decided by the content column alone. A row that content refuses but a parsed value accepts,
    // such as a repeated key, is not read a second time.
    if (written.substr(0, 2) == "= ") {
      // Dropping the two characters of the prefix leaves plain JSON. This makes the written form a
      // fixed point: `["a"]` is written as `{"state":"a"}`, and reading that must give
      // `{"state":"a"}` again, with members in the same order and defaults spelled out.
      EXPECT_EQ(from_content<T>(written.substr(2)), c.content) << "written: " << written;
      // Compared with `content` even where the row has its own `text`, because those differences
      // come from the original input. The written form has no repeated keys or extra elements, so
      // both readers have to agree on it.
      EXPECT_EQ(from_text_message<T>(written.substr(2)), c.content) << "written: " << written;
    }
  }
}

// Records with one or two members, used to pin the rules that the later tables rely on: which
// kinds of JSON are accepted, how keys are matched, and how lengths are reported.
TEST(ReadingRule, FormsKeysAndLengths) {
  // Keys match exactly, so `State` and ` state` are unknown fields. In
  // `{"state":null,"state":"a"}` content and text stop at the null before they meet the second
  // key, while the parsed value holds just the last member and succeeds. A scalar in place of the
  // record is reported with its kind and value.
  check<StateRef>({
      {R"({"state":"a"})", R"(= {"state":"a"})"},
      {R"(["a"])", R"(= {"state":"a"})"},
      {R"({"state":""})", R"(= {"state":""})"},
      {R"("a")", R"(invalid type: string "a", expected struct StateRef)"},
      {"null", "invalid type: null, expected struct StateRef"},
      {"true", "invalid type: boolean `true`, expected struct StateRef"},
      {"-5", "invalid type: integer `-5`, expected struct StateRef"},
      {"1.5", "invalid type: floating point `1.5`, expected struct StateRef"},
      {R"({"state":"a","value":1})", "unknown field `value`, expected `state`"},
      {R"({"State":"a"})", "unknown field `State`, expected `state`"},
      {R"({" state":"a"})", "unknown field ` state`, expected `state`"},
      {R"({"state":"a","state":"a"})", "duplicate field `state`", R"(= {"state":"a"})"},
      {R"({"state":null,"state":"a"})", "invalid type: null, expected a string", R"(= {"state":"a"})"},
      {"{}", "missing field `state`"},
      {R"({"state":3})", "invalid type: integer `3`, expected a string"},
  });
  // The one over-long row shows all three wordings. For `["a","b"]` content gives the full length
  // and the count it wanted, a parsed value gives the full length and asks for fewer elements, and
  // text stops at the second element, so it has no length to report. An array that is too short
  // reads alike everywhere and names the struct.
  check<SetState>({
      {R"({"set_state":"picked"})", R"(= {"set_state":"picked"})"},
      {"[]", "invalid length 0, expected struct SetState with 1 element"},
      {R"(["a","b"])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array", kTrailing},
      {R"({"set_state":3})", "invalid type: integer `3`, expected a string"},
  });
  // An empty object and an empty array fail differently for the same record: the object names the
  // missing member, the array can only give its length.
  check<FolderRef>({
      {R"({"permission":"docs"})", R"(= {"permission":"docs"})"},
      {"{}", "missing field `permission`"},
      {"[]", "invalid length 0, expected struct FolderRef with 1 element"},
  });
  // `path` is a string or a state reference. When neither fits, the union's message replaces the
  // inner cause, so `5`, `{"state":1}` and a state reference with an extra key all give one text.
  // Members are written in the record's own order, so input that starts with `path` still comes
  // out with `permission` first.
  check<FileRef>({
      {R"({"permission":"notes","path":{"state":"current_file"}})",
       R"(= {"permission":"notes","path":{"state":"current_file"}})"},
      {R"({"permission":"notes","path":"state.json"})", R"(= {"permission":"notes","path":"state.json"})"},
      {R"(["notes","a.md"])", R"(= {"permission":"notes","path":"a.md"})"},
      {R"({"path":"","permission":""})", R"(= {"permission":"","path":""})"},
      {R"({"permission":"notes"})", "missing field `path`"},
      {R"({"path":"state.json"})", "missing field `permission`"},
      {R"({"permission":"notes","path":5})", "data did not match any variant of untagged enum PathValue"},
      {R"({"permission":"notes","path":{"state":1}})", "data did not match any variant of untagged enum PathValue"},
      {R"({"permission":"notes","path":{"state":"a","x":1}})",
       "data did not match any variant of untagged enum PathValue"},
      {R"(["notes"])", "invalid length 1, expected struct FileRef with 2 elements"},
      {R"(["notes","a",1])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array", kTrailing},
      {R"({"x":1})", "unknown field `x`, expected `permission` or `path`"},
  });
}

// The three records here contrast the ways a member can be absent: optional (`doc`, `item_width`),
// defaulted (`desc`) and required (`entry`, `columns`, `field`).
TEST(DocumentGridSort, FieldsDefaultsAndUnions) {
  constexpr const char* kDocMismatch = "data did not match any variant of untagged enum StringOrStateRef";
  // For the optional `doc`, null and absence are the same and neither is written. A repeated key
  // is still refused when the first value was null, so presence is tracked apart from the value.
  // An array may stop after `entry`, yet the length message counts both members. `[1]` fails on
  // the type of its first element, not on the length.
  check<DocumentRef>({
      {R"({"entry":"notes"})", R"(= {"entry":"notes"})"},
      {R"({"entry":"notes","doc":null})", R"(= {"entry":"notes"})"},
      {R"({"entry":"notes","doc":"index"})", R"(= {"entry":"notes","doc":"index"})"},
      {R"({"doc":{"state":"current"},"entry":"notes"})", R"(= {"entry":"notes","doc":{"state":"current"}})"},
      {R"({"entry":"notes","doc":5})", kDocMismatch},
      {R"({"entry":"notes","doc":{}})", kDocMismatch},
      {R"({"doc":"index"})", "missing field `entry`"},
      {R"({"entry":"n","Entry":"m"})", "unknown field `Entry`, expected `entry` or `doc`"},
      {R"({"x":1})", "unknown field `x`, expected `entry` or `doc`"},
      {R"(["notes"])", R"(= {"entry":"notes"})"},
      {R"(["notes",null])", R"(= {"entry":"notes"})"},
      {R"(["notes",{"state":"s"}])", R"(= {"entry":"notes","doc":{"state":"s"}})"},
      {"[]", "invalid length 0, expected struct DocumentRef with 2 elements"},
      {R"(["notes","index",1])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array", kTrailing},
      {R"({"entry":"n","doc":null,"doc":"index"})", "duplicate field `doc`", R"(= {"entry":"n","doc":"index"})"},
      {R"({"entry":"n","entry":"n"})", "duplicate field `entry`", R"(= {"entry":"n"})"},
      {"[1]", "invalid type: integer `1`, expected a string"},
  });
  // Shared by every refused value of `columns`, since the union does not say which alternative
  // came close: out of range, fractional, misspelt and null all look the same.
  constexpr const char* kColumnsMismatch = "data did not match any variant of untagged enum RepeatColumns";
  // A number must be a whole u32 written as an integer: 4294967295 is the largest accepted,
  // 4294967296 and `2.0` are refused. The name may also come as `{"auto":null}` and is written
  // back as `"auto"`. `item_width` is a plain enumeration, so its error does list the valid names.
  // In the last row the parsed value keeps the later null, which leaves `item_width` out.
  check<RepeatGrid>({
      {R"({"columns":3})", R"(= {"columns":3})"},
      {R"({"columns":0})", R"(= {"columns":0})"},
      {R"({"columns":4294967295})", R"(= {"columns":4294967295})"},
      {R"({"columns":"auto","item_width":"small"})", R"(= {"columns":"auto","item_width":"small"})"},
      {R"({"columns":{"auto":null}})", R"(= {"columns":"auto"})"},
      {R"({"columns":{"auto":{}}})", kColumnsMismatch},
      {R"({"columns":2.0})", kColumnsMismatch},
      {R"({"columns":-1})", kColumnsMismatch},
      {R"({"columns":4294967296})", kColumnsMismatch},
      {R"({"columns":"two"})", kColumnsMismatch},
      {R"({"columns":"Auto"})", kColumnsMismatch},
      {R"({"columns":null})", kColumnsMismatch},
      {R"({"columns":2,"item_width":null})", R"(= {"columns":2})"},
      {R"({"columns":2,"item_width":{"large":null}})", R"(= {"columns":2,"item_width":"large"})"},
      {R"({"columns":2,"item_width":"huge"})", "unknown variant `huge`, expected one of `small`, `medium`, `large`"},
      {R"({"item_width":"small"})", "missing field `columns`"},
      {R"({"cols":2})", "unknown field `cols`, expected `columns` or `item_width`"},
      {"[]", "invalid length 0, expected struct RepeatGrid with 2 elements"},
      {R"(["auto","medium"])", R"(= {"columns":"auto","item_width":"medium"})"},
      {R"([1,null,3])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array", kTrailing},
      {R"({"columns":1,"columns":1})", "duplicate field `columns`", R"(= {"columns":1})"},
      {R"({"columns":1,"item_width":"small","item_width":null})", "duplicate field `item_width`",
       R"(= {"columns":1})"},
  });
  // `desc` has a default and is not optional: left out it reads as false and is then written, but
  // null is an error. This is the reverse of `doc` in DocumentRef, so changing a member from one
  // kind to the other alters both the accepted input and the written form.
  check<SortSpec>({
      {R"({"field":"name"})", R"(= {"field":"name","desc":false})"},
      {R"({"field":"name","desc":true})", R"(= {"field":"name","desc":true})"},
      {R"(["name"])", R"(= {"field":"name","desc":false})"},
      {R"(["name",true])", R"(= {"field":"name","desc":true})"},
      {R"({"field":"name","desc":null})", "invalid type: null, expected a boolean"},
      {R"({"field":"name","desc":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"field":"name","desc":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"desc":true})", "missing field `field`"},
      {R"({"field":"a","field":"a"})", "duplicate field `field`", R"(= {"field":"a","desc":false})"},
      {R"({"field":"a","desc":false,"desc":true})", "duplicate field `desc`", R"(= {"field":"a","desc":true})"},
      {R"({"x":1})", "unknown field `x`, expected `field` or `desc`"},
      // The first fault in document order ends the reading; a repeated key fails before its value is read.
      {R"({"field":"a","field":5})", "duplicate field `field`", "invalid type: integer `5`, expected a string"},
      {R"({"field":5,"x":1})", "invalid type: integer `5`, expected a string"},
      {R"({"x":1,"field":5})", "unknown field `x`, expected `field` or `desc`"},
      {"[]", "invalid length 0, expected struct SortSpec with 2 elements"},
      {R"(["a",true,1])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array", kTrailing},
  });
}

// Two records with four members each, one with all of them required and one with none, which gives
// opposite answers for `{}`, `[]` and null.
TEST(TourRecords, StepsAndLabels) {
  // `title` and `body` must be present but may be null, and the null is kept and written. Missing
  // members are reported in the record's order, not the input's: with `target` and `body` given,
  // `key` is named before `title`. In `{"key":"a","key":"a"}` the parsed value has a single `key`,
  // so its first complaint is the missing `target`.
  check<TourStep>({
      {R"({"key":"start","target":"toolbar","title":"Hello","body":"Hello"})",
       R"(= {"key":"start","target":"toolbar","title":"Hello","body":"Hello"})"},
      {R"(["start","toolbar",{"state":"t"},null])", R"(= {"key":"start","target":"toolbar","title":{"state":"t"},"body":null})"},
      {R"({"key":"start","target":"toolbar","title":"Hello"})", "missing field `body`"},
      {R"({"target":"toolbar","body":"b"})", "missing field `key`"},
      {"[]", "invalid length 0, expected struct TourStep with 4 elements"},
      {R"(["start","toolbar","Hello"])", "invalid length 3, expected struct TourStep with 4 elements"},
      {R"(["a","b","c","d","e"])", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array", kTrailing},
      {R"({"key":"a","step":1})", "unknown field `step`, expected one of `key`, `target`, `title`, `body`"},
      {R"({"key":"a","key":"a"})", "duplicate field `key`", "missing field `target`"},
      {R"({"key":"a","target":1})", "invalid type: integer `1`, expected a string"},
  });
  // Null counts as absent here, so in an array it serves to skip a place: `["Back",null,"Done"]`
  // sets `previous` and `done` and leaves `next` out. The values are not limited to strings, as
  // `"previous":1` is kept as a number.
  check<TourLabels>({
      {"{}", "= {}"},
      {"[]", "= {}"},
      {R"({"next":null})", "= {}"},
      {R"({"next":"Go"})", R"(= {"next":"Go"})"},
      {R"({"skip":{"state":"s"},"previous":1})", R"(= {"previous":1,"skip":{"state":"s"}})"},
      {R"(["Back",null,"Done"])", R"(= {"previous":"Back","done":"Done"})"},
      {R"({"close":"x"})", "unknown field `close`, expected one of `previous`, `next`, `done`, `skip`"},
      {R"([1,2,3,4,5])", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array", kTrailing},
      {R"({"done":null,"done":"x"})", "duplicate field `done`", R"(= {"done":"x"})"},
      {R"("labels")", R"(invalid type: string "labels", expected struct TourLabels)"},
  });
}

// These records carry actions, given as one action or a list of them. The form that was read is
// the form written, so a single action is not wrapped in a list.
TEST(MenuRecords, EntriesConfirmationsAndNoticeActions) {
  // `danger` has three states: absent or null is left out, while an explicit false is kept and
  // written. `label` takes only a string, so a state reference is refused. A fault inside
  // `confirm` surfaces with its own message, missing `title`, whereas a bad `on_select` gives only
  // the union's text. Two array elements are enough, as the last two members are optional.
  check<ItemMenuEntry>({
      {R"({"label":"Delete","on_select":{"client":"remove"}})",
       R"(= {"label":"Delete","on_select":{"client":"remove"}})"},
      {R"({"label":"Delete","on_select":[{"client":"remove"}],"danger":true,"confirm":{"title":"Delete?"}})",
       R"(= {"label":"Delete","on_select":[{"client":"remove"}],"danger":true,"confirm":{"title":"Delete?"}})"},
      {R"({"label":"Delete","on_select":[],"danger":null,"confirm":null})", R"(= {"label":"Delete","on_select":[]})"},
      {R"({"label":"Delete","on_select":[],"danger":false})", R"(= {"label":"Delete","on_select":[],"danger":false})"},
      {R"({"label":"Delete","on_select":[],"danger":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"label":"Delete"})", "missing field `on_select`"},
      {R"({"label":{"state":"x"},"on_select":[]})", "invalid type: map, expected a string"},
      {R"(["Delete",{"client":"remove"}])", R"(= {"label":"Delete","on_select":{"client":"remove"}})"},
      {R"(["Delete"])", "invalid length 1, expected struct ItemMenuEntry with 4 elements"},
      {"[]", "invalid length 0, expected struct ItemMenuEntry with 4 elements"},
      {R"(["a",[],null,null,1])", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array", kTrailing},
      {R"({"label":"a","on_select":[],"confirm":{"ok":"Yes"}})", "missing field `title`"},
      {R"({"label":"a","on_select":5})", "data did not match any variant of untagged enum Actions"},
      {R"({"text":"a"})", "unknown field `text`, expected one of `label`, `on_select`, `danger`, `confirm`"},
  });
  // Only `title` is required. `body` also takes an expression and keeps it as given, while `ok`
  // has to be a string.
  check<Confirm>({
      {R"({"title":"Sure?","ok":"Yes"})", R"(= {"title":"Sure?","ok":"Yes"})"},
      {R"(["Sure?"])", R"(= {"title":"Sure?"})"},
      {R"(["Sure?",{"expr":"$count"},"Go"])", R"(= {"title":"Sure?","body":{"expr":"$count"},"ok":"Go"})"},
      {R"({"title":"Sure?","body":null,"ok":null})", R"(= {"title":"Sure?"})"},
      {R"({"title":"Sure?","ok":1})", "invalid type: integer `1`, expected a string"},
      {R"({"ok":"Yes"})", "missing field `title`"},
      {R"({"title":"Sure?","cancel":"No"})", "unknown field `cancel`, expected one of `title`, `body`, `ok`"},
      {"[]", "invalid length 0, expected struct Confirm with 3 elements"},
      {R"(["a",null,null,null])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array", kTrailing},
  });
  // Unlike the label of a menu entry, this one may be a state reference. Both members are
  // required, so an array must have exactly two elements. The order and kinds of the listed
  // actions survive the round trip.
  check<NoticeAction>({
      {R"({"label":{"state":"caption"},"on_click":[{"client":"a"},{"set_state":"b"}]})",
       R"(= {"label":{"state":"caption"},"on_click":[{"client":"a"},{"set_state":"b"}]})"},
      {R"({"label":"Retry"})", "missing field `on_click`"},
      {R"({"on_click":[]})", "missing field `label`"},
      {R"(["Retry"])", "invalid length 1, expected struct NoticeAction with 2 elements"},
      {R"(["Retry",[],1])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array", kTrailing},
      {R"({"label":"a","on_click":[],"x":1})", "unknown field `x`, expected `label` or `on_click`"},
  });
}

// Both records hold a digit count read as a u8, so the limits are tried on each: 255 passes and
// 256 does not.
TEST(NumberFormats, InputAndChartFormats) {
  // An integer outside 0 to 255 is an invalid value, but any floating point number is an invalid
  // type, even the whole `2.0`. With nothing given, `kind` is reported first. The enumeration has
  // one name, so its message names it without "one of".
  check<InputFormat>({
      {R"({"kind":"decimal","digits":2})", R"(= {"kind":"decimal","digits":2})"},
      {R"(["decimal",255])", R"(= {"kind":"decimal","digits":255})"},
      {R"({"kind":{"decimal":null},"digits":0})", R"(= {"kind":"decimal","digits":0})"},
      {R"({"kind":"decimal"})", "missing field `digits`"},
      {R"({"digits":2})", "missing field `kind`"},
      {"{}", "missing field `kind`"},
      {R"({"kind":"decimal","digits":256})", "invalid value: integer `256`, expected u8"},
      {R"({"kind":"decimal","digits":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"kind":"decimal","digits":2.5})", "invalid type: floating point `2.5`, expected u8"},
      {R"({"kind":"decimal","digits":2.0})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"kind":"integer","digits":2})", "unknown variant `integer`, expected `decimal`"},
      {R"(["decimal"])", "invalid length 1, expected struct InputFormat with 2 elements"},
      {R"(["decimal",1,2])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array", kTrailing},
  });
  // The two defaulted members are written even when the input is empty; `currency` and
  // `maximum_fraction_digits` are optional and stay out.
  constexpr const char* kDefaultFormat = R"(= {"notation":"standard","style":"decimal"})";
  // The reader does not relate members to each other: `"style":"currency"` without a `currency` is
  // accepted. Null is refused for the defaulted `notation` but means absent for the optional
  // members. For that null, JSON text reports a syntax error where the other two readers describe
  // the type.
  check<NumberFormat>({
      {"{}", kDefaultFormat},
      {"[]", kDefaultFormat},
      {R"({"style":"currency","currency":"USD","maximum_fraction_digits":0})",
       R"(= {"notation":"standard","style":"currency","currency":"USD","maximum_fraction_digits":0})"},
      {R"({"notation":"compact"})", R"(= {"notation":"compact","style":"decimal"})"},
      {R"({"style":"currency"})", R"(= {"notation":"standard","style":"currency"})"},
      {R"({"maximum_fraction_digits":9})", R"(= {"notation":"standard","style":"decimal","maximum_fraction_digits":9})"},
      {R"({"notation":null})", "invalid type: null, expected string or map", nullptr, kTextEnumKind},
      {R"({"currency":null,"maximum_fraction_digits":null})", kDefaultFormat},
      {R"({"maximum_fraction_digits":256})", "invalid value: integer `256`, expected u8"},
      {R"({"maximum_fraction_digits":2.0})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"maximum_fraction_digits":255})", R"(= {"notation":"standard","style":"decimal","maximum_fraction_digits":255})"},
      {R"({"style":"percent","format":"x"})",
       "unknown field `format`, expected one of `notation`, `style`, `currency`, `maximum_fraction_digits`"},
      {R"({"style":"Percent"})", "unknown variant `Percent`, expected one of `decimal`, `currency`, `percent`"},
      {R"({"notation":"long"})", "unknown variant `long`, expected `standard` or `compact`"},
      {R"(["compact","percent","EUR",1,2])", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array", kTrailing},
      {R"(["compact","percent"])", R"(= {"notation":"compact","style":"percent"})"},
  });
}

TEST(BlockLinks, PropertyFieldsGroupActionsAndChatClient) {
  // `value` must be present but may be null, as in `["Size",null,"swatches"]`, which keeps the
  // null. `format` falls back to `text` and is written out, so the shortest valid array has two
  // elements and comes back with three members.
  check<PropertyField>({
      {R"({"label":"Size","value":{"expr":"$item.file"}})", R"(= {"label":"Size","value":{"expr":"$item.file"},"format":"text"})"},
      {R"(["Size",3])", R"(= {"label":"Size","value":3,"format":"text"})"},
      {R"(["Size",null,"swatches"])", R"(= {"label":"Size","value":null,"format":"swatches"})"},
      {R"({"label":"Size","value":3,"format":null})", "invalid type: null, expected string or map", nullptr,
       kTextEnumKind},
      {R"({"label":"Size","value":3,"format":"bytes"})",
       "unknown variant `bytes`, expected one of `text`, `markdown`, `badge`, `date`, `code`, `swatches`"},
      {R"({"label":"Size"})", "missing field `value`"},
      {R"({"value":3})", "missing field `label`"},
      {R"({"label":"Size","value":3,"style":"bold"})", "unknown field `style`, expected one of `label`, `value`, `format`"},
      {R"(["a",1,"text",4])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array", kTrailing},
      {R"(["a"])", "invalid length 1, expected struct PropertyField with 3 elements"},
  });
  // In `{"key":"retry","x":1}` the unknown key is reported although `label` and `on_click` are
  // absent too, because missing members are judged only after the whole object has been read.
  check<GroupAction>({
      {R"({"key":"retry","label":"Retry","on_click":{"client":"retry"}})",
       R"(= {"key":"retry","label":"Retry","on_click":{"client":"retry"}})"},
      {R"(["retry","Retry",[{"client":"retry"}]])", R"(= {"key":"retry","label":"Retry","on_click":[{"client":"retry"}]})"},
      {R"({"key":"retry","label":"Retry"})", "missing field `on_click`"},
      {R"(["retry","Retry"])", "invalid length 2, expected struct GroupAction with 3 elements"},
      {R"({"key":"retry","x":1})", "unknown field `x`, expected one of `key`, `label`, `on_click`"},
  });
  // All four names are required strings, so a shorter array is refused. For the same reason as
  // above, the null `on_send` is reported before the two absent members.
  check<ChatClient>({
      {R"({"channel":"chat","on_send":"send","on_cancel":"cancel","on_attachment":"attach"})",
       R"(= {"channel":"chat","on_send":"send","on_cancel":"cancel","on_attachment":"attach"})"},
      {R"(["chat","send","cancel","attach"])",
       R"(= {"channel":"chat","on_send":"send","on_cancel":"cancel","on_attachment":"attach"})"},
      {R"({"channel":"chat","on_send":"send","on_cancel":"cancel"})", "missing field `on_attachment`"},
      {R"(["chat","send","cancel"])", "invalid length 3, expected struct ChatClient with 4 elements"},
      {R"({"channel":"chat","on_send":null})", "invalid type: null, expected a string"},
      {R"({"chanel":"chat"})",
       "unknown field `chanel`, expected one of `channel`, `on_send`, `on_cancel`, `on_attachment`"},
  });
}

TEST(RequestSourceParts, PagingAndWatches) {
  // `items` is a defaulted string: it may be left out, and is written all the same, but null is an
  // error. `param` and `next` have no default, so an array needs at least those two.
  check<PageDecl>({
      {R"({"param":"cursor","next":"nextCursor","items":"items"})",
       R"(= {"param":"cursor","next":"nextCursor","items":"items"})"},
      {R"({"param":"cursor","next":"nextCursor"})", R"(= {"param":"cursor","next":"nextCursor","items":""})"},
      {R"(["cursor","nextCursor"])", R"(= {"param":"cursor","next":"nextCursor","items":""})"},
      {R"({"param":"cursor","next":"nextCursor","items":null})", "invalid type: null, expected a string"},
      {R"({"param":"cursor"})", "missing field `next`"},
      {R"(["a","b","c","d"])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array", kTrailing},
      {R"({"param":"a","page":1})", "unknown field `page`, expected one of `param`, `next`, `items`"},
  });
  // `on` is required but may be an empty list, and a lone object is not taken for a list, unlike
  // the action members above. `coalesce_secs` is an optional u32 in which 0 stays distinct from
  // absent. A fault in a nested rule is reported with that rule's own field names, `event` or
  // `where`.
  check<WatchDecl>({
      {R"({"stream":"events","on":[]})", R"(= {"stream":"events","on":[]})"},
      {R"({"stream":"events","on":[],"coalesce_secs":null})", R"(= {"stream":"events","on":[]})"},
      {R"({"stream":"events","on":[],"coalesce_secs":0})", R"(= {"stream":"events","on":[],"coalesce_secs":0})"},
      {R"({"stream":"events","on":[],"coalesce_secs":4294967295})",
       R"(= {"stream":"events","on":[],"coalesce_secs":4294967295})"},
      {R"({"stream":"events","on":[],"coalesce_secs":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"stream":"events","on":[],"coalesce_secs":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"stream":"events","on":[],"coalesce_secs":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"stream":"events","on":[{"event":"message"}]})", R"(= {"stream":"events","on":[{"event":"message"}]})"},
      {R"({"stream":"events","on":[{"event":"message","extra":1}]})", "unknown field `extra`, expected `event` or `where`"},
      {R"({"stream":"events","on":{}})", "invalid type: map, expected a sequence"},
      {R"({"on":[]})", "missing field `stream`"},
      {R"({"stream":"events"})", "missing field `on`"},
      {R"(["events",[],5])", R"(= {"stream":"events","on":[],"coalesce_secs":5})"},
      {R"(["events",[],5,6])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array", kTrailing},
      {R"({"stream":"a","x":1})", "unknown field `x`, expected one of `stream`, `on`, `coalesce_secs`"},
  });
  // `where` is a map whose keys come from the input, so the strict record rules do not apply to
  // them. A repeated key is accepted by all three readers and the last value wins: `{"a":1,"a":2}`
  // becomes `{"a":2}`. Keys are written in sorted order, `a` before `b` whatever the input had. An
  // empty map is kept and written, while null means no map at all.
  check<WatchRule>({
      {R"({"event":"message","where":{"b":{"state":"x"},"a":1}})",
       R"(= {"event":"message","where":{"a":1,"b":{"state":"x"}}})"},
      {R"({"event":"message","where":{"a":1,"a":2}})", R"(= {"event":"message","where":{"a":2}})"},
      {R"({"event":"message","where":{}})", R"(= {"event":"message","where":{}})"},
      {R"({"event":"message","where":null})", R"(= {"event":"message"})"},
      {R"({"event":"message","where":[]})", "invalid type: sequence, expected a map"},
      {R"(["message"])", R"(= {"event":"message"})"},
      {"[]", "invalid length 0, expected struct WatchRule with 2 elements"},
  });
}

}  // namespace
}  // namespace qv::def
