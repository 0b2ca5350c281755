// Reading the text, editor, view and control kinds of UI blocks: defaults of left-out keys, null
// as none against null refused, enumeration names and their object form, numbers out of range,
// keys of other kinds refused, repeated keys, and positional forms that end early or run long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/definition/block.h"
#include "contract/definition/tests/block_test_helpers.h"

namespace qv::def {
namespace {

using testing::From;
using testing::read_from;

// The members are std::string because the tests below build some inputs and messages by joining
// shared pieces.
struct Case {
  std::string json;
  std::string error;  // "" when the block reads
};

// Read from a parsed value, buffered content and JSON text: the texts agree.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // One expected message serves three sources, so a case belongs here only if they word the
    // failure alike. Repeated keys and over-long arrays go through expect_content_and_text or a
    // direct read instead.
    for (From from : {From::Value, From::Content, From::Text}) {
      // A new block for each read keeps the result of one source from reaching the next.
      RawBlock raw;
      auto err = read_from(from, c.json, raw);
      SCOPED_TRACE(std::string(testing::from_name(from)) + ": " + c.json);
      if (c.error.empty()) {
        EXPECT_EQ(err, std::nullopt);
      } else {
        // Guards the dereference below. Being fatal, it also leaves this function, so the cases
        // after an unexpected success are not run, whereas a wrong message lets them continue.
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(*err, c.error);
      }
    }
  }
}

// Cases only JSON text and buffered content can hold (a repeated key), or whose over-long arrays are
// worded by buffered content.
void expect_content_and_text(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // A parsed value is left out because it keeps one member per key and so has no repetition to
    // report.
    for (From from : {From::Content, From::Text}) {
      RawBlock raw;
      auto err = read_from(from, c.json, raw);
      SCOPED_TRACE(std::string(testing::from_name(from)) + ": " + c.json);
      // Each case here must fail, so an empty error text does not mean success as it does in
      // expect_cases.
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(*err, c.error);
    }
  }
}

// The tail of the unknown-language message, shared by the code kinds. It fixes the order of the
// names as well as their spelling, and matching is by exact case: JSON and Python are refused.
const char* kLanguages =
    "one of `plain`, `json`, `yaml`, `toml`, `javascript`, `typescript`, `python`, `rust`, `css`, `html`, "
    "`sql`, `shell`, `xml`, `markdown`";

// Null is accepted where a member may be none, such as value, language and wrap, and refused for
// plain booleans such as read_only and follow, which can be left out but not nulled. Each kind
// takes only its own keys: code_editor refuses read_only although code has it.
TEST(BlockKindFields, EditorsAndViews) {
  // code_editor requires a file, so the cases about its other members include this one and are not
  // stopped by the missing member.
  const std::string file = R"("file":{"permission":"docs","path":"a.json"})";
  // Positional slots differ between similar kinds. In markdown the second slot takes the document,
  // so {"entry":"notes"} reads there, while in html_view the same slot takes a record of
  // permission and path and refuses entry. An enumeration name may also be given as an object with
  // a null payload, as in {"json":null}.
  expect_cases({
      {R"({"type":"markdown_view"})", ""},
      {R"(["markdown_view"])", ""},
      {R"({"type":"markdown_view","value":null})", ""},
      {R"({"type":"code_editor"})", "missing field `file`"},
      {R"(["code_editor"])", "invalid length 0, expected struct variant RawBlock::CodeEditor with 3 elements"},
      {R"({"type":"code_editor",)" + file + R"(,"language":"cobol"})", std::string("unknown variant `cobol`, expected ") + kLanguages},
      {R"({"type":"code_editor",)" + file + R"(,"language":"JSON"})", std::string("unknown variant `JSON`, expected ") + kLanguages},
      {R"({"type":"code_editor",)" + file + R"(,"language":{"json":null}})", ""},
      {R"({"type":"code_editor",)" + file + R"(,"read_only":true})",
       "unknown field `read_only`, expected one of `file`, `language`, `wrap`"},
      {R"({"type":"code_view","follow":null})", "invalid type: null, expected a boolean"},
      {R"(["code_view",null,null,"python",true])", ""},
      {R"({"type":"agent_chat"})", ""},
      {R"(["agent_chat"])", ""},
      {R"({"type":"agent_chat","title":"x"})", "unknown field `title`, there are no fields"},
      {R"({"type":"markdown"})", ""},
      {R"({"type":"markdown","file":null,"document":null,"value":null})", ""},
      {R"({"type":"markdown","read_only":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"markdown","selected_doc":{"state":"doc"}})",
       "unknown field `selected_doc`, expected one of `file`, `document`, `value`, `read_only`"},
      {R"(["markdown",null,{"entry":"notes"}])", ""},
      {R"(["html_view",null,{"entry":"notes"}])", "unknown field `entry`, expected `permission` or `path`"},
      {R"({"type":"html_view"})", ""},
      {R"({"type":"html_view","document":{"entry":"notes"},"selected_doc":{"state":"doc"},"on_select_doc":{"set_state":"doc"}})", ""},
      {R"({"type":"html_view","on_select_doc":null})", ""},
      {R"({"type":"code"})", ""},
      {R"(["code"])", ""},
      {R"({"type":"code","language":"Python"})", std::string("unknown variant `Python`, expected ") + kLanguages},
      {R"({"type":"code","language":"py"})", std::string("unknown variant `py`, expected ") + kLanguages},
      {R"({"type":"code","language":null,"wrap":null})", ""},
      {R"({"type":"code","read_only":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"code","file":{"permission":"docs"}})", "missing field `path`"},
      {R"({"type":"code","file":{"permission":"docs","path":{"state":"p"}}})", ""},
      {R"({"type":"code","file":{"permission":"docs","path":5}})", "data did not match any variant of untagged enum PathValue"},
  });
  // A repeated key is refused even when both values are equal, as the html_view case shows.
  expect_content_and_text({
      {R"({"type":"markdown_view","value":"a","value":"b"})", "duplicate field `value`"},
      {R"({"type":"html_view","value":"a","value":"a"})", "duplicate field `value`"},
  });
  RawBlock raw;
  // The tag is not counted: two elements follow agent_chat, and the kind has no fields. Read
  // directly because the wording belongs to buffered content.
  EXPECT_EQ(read_from(From::Content, R"(["agent_chat",1,2])", raw), "invalid length 2, expected 0 elements in sequence");
}

TEST(BlockKindFields, WhenConditionsAndTheOrderOfChecks) {
  // child is the one required member of when, so it is joined to the cases meant to get past that
  // check.
  const std::string child = R"("child":{"type":"agent_chat"})";
  // For an array that ends early, the length in the message is the index of the first required
  // slot left unfilled, not the number of elements given. ["when",{"state":"x"},100] gives two
  // elements, the slots at index 2 and 3 fall back to their defaults, and child at index 4 is
  // missing, hence "invalid length 4". Widths are whole numbers, so 640.0 is refused although it
  // has no fraction.
  expect_cases({
      {R"({"type":"when",)" + child + "}", ""},
      {R"({"type":"when","value":null,)" + child + "}", ""},
      {R"({"type":"when","min_width":640})", "missing field `child`"},
      {R"({"type":"when","min_width":640.0,)" + child + "}", "invalid type: floating point `640.0`, expected u32"},
      {R"({"type":"when","min_width":null,"width_scope":{"container":null},)" + child + "}", ""},
      {R"({"type":"when","width_scope":"window",)" + child + "}", "unknown variant `window`, expected `container`"},
      // Members are taken in document order: a bad child before an unknown key is the child's fault.
      {R"({"type":"when","child":5,"color":1})", "invalid type: integer `5`, expected internally tagged enum RawBlock"},
      {R"({"type":"when","color":1,"child":5})",
       "unknown field `color`, expected one of `value`, `min_width`, `max_width`, `width_scope`, `child`"},
      {R"({"type":"when","color":1})",
       "unknown field `color`, expected one of `value`, `min_width`, `max_width`, `width_scope`, `child`"},
      {R"(["when",{"state":"x"},100])", "invalid length 4, expected struct variant RawBlock::When with 5 elements"},
      {R"(["when",null,null,null,null,{"type":"agent_chat"}])", ""},
  });
  // The same child twice is still a repetition; the values are not compared.
  expect_content_and_text({
      {R"({"type":"when",)" + child + "," + child + "}", "duplicate field `child`"},
  });
  RawBlock raw;
  // The first five elements are a valid when block. Only the sixth is too many, and it is refused
  // rather than ignored.
  EXPECT_EQ(read_from(From::Content, R"(["when",null,null,null,null,{"type":"agent_chat"},1])", raw),
            "invalid length 6, expected 5 elements in sequence");
  // A null value is a literal null condition, not an absent one.
  ASSERT_EQ(read_from(From::Value, R"({"type":"when","value":null,)" + child + "}", raw), std::nullopt);
  EXPECT_TRUE(std::get<WhenBlock>(raw).value.has_value());
  ASSERT_EQ(read_from(From::Value, R"({"type":"when",)" + child + "}", raw), std::nullopt);
  // raw held the block with the null value just before, so this also shows that a read replaces
  // the earlier block entirely instead of filling in around it.
  EXPECT_FALSE(std::get<WhenBlock>(raw).value.has_value());
}

// The members of a chat are optional, so it reads with none, with nulls in each slot, and with
// further chats nested in its footer.
TEST(BlockKindFields, ChatWebViewExplorer) {
  // A url is either text or a state reference, the latter also as the array ["u"]. When neither
  // fits, the error names only UrlValue: the extra key in {"state":"u","x":1} is not mentioned,
  // unlike for a reference read on its own. Keys match by exact case, so URL is unknown.
  expect_cases({
      {R"({"type":"chat"})", ""},
      {R"(["chat"])", ""},
      {R"(["chat",null,null,null,null])", ""},
      {R"({"type":"chat","footer":{"type":"chat","footer":{"type":"chat"}}})", ""},
      {R"({"type":"web_view","url":"https://example.org"})", ""},
      {R"({"type":"web_view","url":{"state":"u"}})", ""},
      {R"({"type":"web_view","url":["u"]})", ""},
      {R"({"type":"web_view","url":{"state":"u","x":1}})", "data did not match any variant of untagged enum UrlValue"},
      {R"({"type":"web_view","url":[]})", "data did not match any variant of untagged enum UrlValue"},
      {R"({"type":"web_view","url":null})", "data did not match any variant of untagged enum UrlValue"},
      {R"({"type":"web_view","url":"u","address_bar":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"web_view","URL":"u"})", "unknown field `URL`, expected one of `url`, `on_navigate`, `address_bar`"},
      {R"(["explorer",{"permission":"p"}])", ""},
      {R"(["explorer"])", "invalid length 0, expected struct variant RawBlock::Explorer with 5 elements"},
  });
  // Both view members are valid and equal, so the repetition alone is the fault.
  expect_content_and_text({
      {R"({"type":"explorer","root":{"permission":"p"},"view":{"state":"v"},"view":{"state":"v"}})", "duplicate field `view`"},
  });
}

// thread reads with the same entries as feed. The format names belong to the kind, however: time
// is accepted by text and refused by feed.
TEST(BlockKindFields, FeedAndText) {
  // A value slot takes null as a literal, so {"type":"text","value":null} reads while leaving
  // value out is an error. selected is a state reference and not a slot, so the plain string "s"
  // is refused there instead of becoming a literal. A style in object form may carry null as its
  // payload but not the number 1.
  expect_cases({
      {R"({"type":"feed","entries":[]})", ""},
      {R"({"type":"thread","entries":[]})", ""},
      {R"(["feed",[]])", ""},
      {R"(["feed"])", "invalid length 0, expected struct variant RawBlock::Feed with 10 elements"},
      {R"({"type":"feed","entries":[],"grouped":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"feed","entries":[],"grouped":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"feed","entries":[],"format":"time"})", "unknown variant `time`, expected `plain` or `markdown`"},
      {R"({"type":"feed","entries":[],"selected":{"state":"s"}})", ""},
      {R"({"type":"feed","entries":[],"selected":null})", ""},
      {R"({"type":"feed","entries":[],"selected":"s"})", R"(invalid type: string "s", expected struct StateRef)"},
      {R"({"type":"feed","entries":[],"selected":{"state":"s","x":1}})", "unknown field `x`, expected `state`"},
      {R"({"type":"text","value":1,"format":"time"})", ""},
      {R"({"type":"text","value":null})", ""},
      {R"({"type":"text"})", "missing field `value`"},
      {R"(["text",null,null,1])", ""},
      {R"(["text",null,null])", "invalid length 2, expected struct variant RawBlock::Text with 5 elements"},
      {R"({"type":"text","value":1,"style":{"title":null}})", ""},
      {R"({"type":"text","value":1,"style":{"title":1}})", "invalid type: integer `1`, expected unit"},
  });
  // An empty list is a valid on_click, so the error can only come from the second key.
  expect_content_and_text({
      {R"({"type":"text","value":1,"on_click":[],"on_click":[]})", "duplicate field `on_click`"},
  });
  RawBlock raw;
  // Only the start is compared, since the message goes on with the list of tags. If the read
  // succeeded, value_or gives an empty string, rfind finds nothing at position 0 and the check
  // fails.
  EXPECT_EQ(read_from(From::Content, R"({"type":"Thread","entries":[]})", raw).value_or("").rfind("unknown variant `Thread`", 0), 0u);
  // Buffered content also takes an empty object as the payload of a name without data, where the
  // number 1 is refused.
  EXPECT_EQ(read_from(From::Content, R"({"type":"text","value":1,"style":{"title":{}}})", raw), std::nullopt);
}

// Rows are an 8-bit number: 256 is one past the largest value, 255, and is refused rather than
// wrapped. textarea has no multiline key, because folding it into an input sets that flag. In
// short arrays the reported length again points at the missing slot: ["button"] lacks the label at
// index 1, and ["button",null,"b"] has it but lacks on_click at index 6.
TEST(BlockKindFields, FormControls) {
  // What null does depends on the type of the member. Value slots such as options, label and
  // variant keep it as a literal, optional ones such as rows, confirm and preview read it as none,
  // and enumerations, lists and actions refuse it even where the key may be left out, as style,
  // kind and a notice's actions show. A required slot still has to be present: a toggle reads with
  // a null label but not without one.
  expect_cases({
      {R"({"type":"textarea","value":1,"on_change":[]})", ""},
      {R"({"type":"textarea","value":1,"on_change":[],"multiline":true})",
       "unknown field `multiline`, expected one of `value`, `on_change`, `label`, `kind`, `rows`, `placeholder`, `on_submit`"},
      {R"({"type":"textarea","value":1,"on_change":[],"rows":256})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"textarea","value":1,"on_change":[],"rows":null})", ""},
      {R"(["textarea",1,[]])", ""},
      {R"({"type":"select","value":1,"on_change":[],"options":[]})", ""},
      {R"({"type":"select","value":1,"on_change":[]})", "missing field `options`"},
      {R"({"type":"select","value":1,"on_change":[],"options":null})", ""},
      {R"({"type":"select","value":1,"on_change":[],"options":[],"style":{"segmented":null}})", ""},
      {R"({"type":"select","value":1,"on_change":[],"options":[],"style":null})", "invalid type: null, expected string or map"},
      {R"({"type":"select","value":1,"on_change":[],"options":[],"style":"list"})",
       "unknown variant `list`, expected `dropdown` or `segmented`"},
      {R"({"type":"select","value":1,"on_change":[],"options":[],"label_position":"left"})",
       "unknown variant `left`, expected one of `inline`, `top`, `hidden`"},
      {R"(["select",1,[]])", "invalid length 2, expected struct variant RawBlock::Select with 8 elements"},
      {R"({"type":"toggle","value":true,"on_change":[],"label":"L","disabled":null})", ""},
      {R"({"type":"toggle","value":true,"on_change":[]})", "missing field `label`"},
      {R"({"type":"toggle","value":true,"on_change":[],"label":null})", ""},
      {R"({"type":"toggle","value":true,"on_change":null,"label":"L"})", "data did not match any variant of untagged enum Actions"},
      {R"(["toggle",true,[]])", "invalid length 2, expected struct variant RawBlock::Toggle with 4 elements"},
      {R"({"type":"notice","message":"m"})", ""},
      {R"(["notice","m"])", ""},
      {R"({"type":"notice","message":"m","kind":"warning"})", "unknown variant `warning`, expected one of `info`, `error`, `loading`"},
      {R"({"type":"notice","message":"m","kind":"Info"})", "unknown variant `Info`, expected one of `info`, `error`, `loading`"},
      {R"({"type":"notice","message":"m","kind":{"error":null}})", ""},
      {R"({"type":"notice","message":"m","kind":null})", "invalid type: null, expected string or map"},
      {R"({"type":"notice","message":"m","actions":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"notice","message":"m","actions":[{"label":"a","on_click":[]},{"label":"b"}]})", "missing field `on_click`"},
      {R"({"type":"button","label":"b","on_click":[]})", ""},
      {R"({"type":"button","label":"b","on_click":[],"variant":null})", ""},
      {R"(["button"])", "invalid length 1, expected struct variant RawBlock::Button with 11 elements"},
      {R"(["button",null,"b"])", "invalid length 6, expected struct variant RawBlock::Button with 11 elements"},
      {R"({"type":"button","label":"b","on_click":[],"icon_only":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"type":"button","label":"b","on_click":[],"confirm":{"body":"x"}})", "missing field `title`"},
      {R"({"type":"button","label":"b","on_click":[],"confirm":null,"preview":null})", ""},
      {R"({"type":"button","label":"b","on_click":[],"confirm":{"title":"t","cancel":"c"}})",
       "unknown field `cancel`, expected one of `title`, `body`, `ok`"},
  });
}

// An enumeration with a default, such as fit, may be left out but not set to null, and each kind
// has its own names: media takes audio or video and refuses image.
TEST(BlockKindFields, MediaAndMetrics) {
  // The two columns members differ in width. In metrics it is 32 bits, so 4294967296 is one past
  // the largest value, and in keypad it is 8 bits, so 256 is. Nothing is converted to fit: -1, 2.0
  // and "3" are each refused. Zero columns read without an error, so code that divides by the
  // count cannot rely on the reader to exclude it.
  expect_cases({
      {R"({"type":"image","src":"x"})", ""},
      {R"({"type":"image","src":"x","fit":{"cover":null}})", ""},
      {R"({"type":"image","src":"x","fit":null})", "invalid type: null, expected string or map"},
      {R"({"type":"image","src":"x","fit":"fill"})", "unknown variant `fill`, expected `contain` or `cover`"},
      {R"(["image"])", "invalid length 0, expected struct variant RawBlock::Image with 3 elements"},
      {R"({"type":"media","src":"x"})", ""},
      {R"({"type":"media","src":"x","kind":"image"})", "unknown variant `image`, expected `audio` or `video`"},
      {R"(["media"])", "invalid length 0, expected struct variant RawBlock::Media with 3 elements"},
      {R"({"type":"metrics","items":[],"columns":0})", ""},
      {R"({"type":"metrics","items":[],"columns":null})", ""},
      {R"({"type":"metrics","items":[],"columns":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"metrics","items":[],"columns":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"metrics","items":[],"columns":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"type":"metrics","items":[],"columns":"3"})", R"(invalid type: string "3", expected u32)"},
      {R"({"type":"metrics","items":null})", ""},
      {R"({"type":"metrics"})", "missing field `items`"},
      {R"(["metrics"])", "invalid length 0, expected struct variant RawBlock::Metrics with 2 elements"},
      {R"({"type":"keypad","columns":256,"buttons":[],"on_press":[]})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"keypad","columns":3.0,"buttons":[],"on_press":[]})", "invalid type: floating point `3.0`, expected u8"},
      {R"({"type":"keypad","columns":3,"buttons":null,"on_press":[]})", ""},
      {R"({"type":"keypad","columns":3,"buttons":null})", "missing field `on_press`"},
      {R"(["keypad",3])", "invalid length 1, expected struct variant RawBlock::Keypad with 3 elements"},
  });
  // A null counts as a first occurrence: src is already taken when the second one arrives, so the
  // later value does not replace it.
  expect_content_and_text({
      {R"({"type":"image","src":null,"src":"x"})", "duplicate field `src`"},
  });
  RawBlock raw;
  // The three elements after the tag fill the keypad's slots, and the fourth is refused. The count
  // in the message leaves out the tag.
  EXPECT_EQ(read_from(From::Content, R"(["keypad",3,[],[],4])", raw), "invalid length 4, expected 3 elements in sequence");
  // The empty-object payload is accepted for a select's style too, so it is not peculiar to the
  // style of text.
  EXPECT_EQ(read_from(From::Content, R"({"type":"select","value":1,"on_change":[],"options":[],"style":{"segmented":{}}})", raw),
            std::nullopt);
}

}  // namespace
}  // namespace qv::def
