// Reading block kinds from buffered content: the record of one variant read from what is left of a
// tagged value (owned content), and the same through the tagged union from every source. The
// messages carry no position from content; through text they do, so text rows compare the message.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/test_util.h"

namespace qv::codec::source_rules_content {

// Pins down the exact messages a variant's record and its tagged union give when read. Each type
// pairs with a static descriptor, and tables of input and expected message drive the reads, an
// empty message meaning the read succeeded. The record alone is read from owned content in object
// and array form. The union takes the same kinds of input through owned content, borrowed content,
// a parsed value and text, whose results must agree once the text position is cut off. Where
// sources differ, as on number tags and repeated keys, the checks stand outside the shared tables.
enum class Scope : std::uint8_t { Container };
// The pointer parameter has no name and is not read; its type alone selects the overload. The
// static descriptor is built on the first call and the same object is returned afterwards.
const TypeDesc& qv_describe(const Scope*) {
  static const TypeDesc d = Enumeration<Scope>("Scope", {"container"}).build();
  return d;
}
// Three names make the unknown-variant message read "expected one of ...", while the single name
// of Scope gives just "expected `container`".
enum class Tone : std::uint8_t { Info, Warn, Error };
const TypeDesc& qv_describe(const Tone*) {
  static const TypeDesc d = Enumeration<Tone>("Tone", {"info", "warn", "error"}).build();
  return d;
}

// Five fields: four that may be left out (the first takes null as a value), then a required one.
struct Gate {
  // Two kinds of empty must stay apart here: a key left out gives no value, while an explicit null
  // gives an engaged optional that holds a JSON null.
  std::optional<json::Value> value;
  std::optional<std::uint32_t> min_width;
  std::optional<std::uint32_t> max_width;
  std::optional<Scope> width_scope;
  // The only field without a default. It stands last, at index 4, which is where the "invalid
  // length 4" of the short arrays comes from.
  std::string child;
};
const TypeDesc& qv_describe(const Gate*) {
  // The two names given to variant_of appear in messages as "struct variant Panel::Gate". The
  // order of the field calls is also the order of the array form and of the key list in kGateKeys,
  // so moving one changes the expected texts.
  static const TypeDesc d =
      Record<Gate>::variant_of("Panel", "Gate")
          .field<&Gate::value>("value", {.presence = Presence::Defaulted, .null_is_value = true})
          .field<&Gate::min_width>("min_width", {.presence = Presence::Defaulted})
          .field<&Gate::max_width>("max_width", {.presence = Presence::Defaulted})
          .field<&Gate::width_scope>("width_scope", {.presence = Presence::Defaulted})
          .field<&Gate::child>("child")
          .build();
  return d;
}

// One field of each recurring kind.
struct Note {
  std::string text;
  bool bold = false;
  // Bounds the accepted integers to 0 through 255: the tests read 255 and refuse 256 and -5.
  std::uint8_t level = 0;
  std::vector<std::string> lines;
  Tone tone = Tone::Info;
};
// Only `text` is required. Defaulted lets the other keys be left out but does not make null
// acceptable: `"bold":null` is still a type error.
const TypeDesc& qv_describe(const Note*) {
  static const TypeDesc d = Record<Note>::variant_of("Panel", "Note")
                                .field<&Note::text>("text")
                                .field<&Note::bold>("bold", {.presence = Presence::Defaulted})
                                .field<&Note::level>("level", {.presence = Presence::Defaulted})
                                .field<&Note::lines>("lines", {.presence = Presence::Defaulted})
                                .field<&Note::tone>("tone", {.presence = Presence::Defaulted})
                                .build();
  return d;
}

// A record of exactly one field, which brings out the singular wording "1 element" in length
// messages.
struct Mark {
  std::string id;
};
const TypeDesc& qv_describe(const Mark*) {
  static const TypeDesc d = Record<Mark>::variant_of("Panel", "Mark").field<&Mark::id>("id").build();
  return d;
}

// With no fields at all, `[]` and a bare tag are complete records, and an extra key is answered
// with "there are no fields" in place of a list.
struct Rule {};
const TypeDesc& qv_describe(const Rule*) {
  static const TypeDesc d = Record<Rule>::variant_of("Panel", "Rule").build();
  return d;
}

// A struct of its own gives the union a distinct type for qv_describe to overload on, while
// std::get still works through the base. Gate is the first alternative, so a default-constructed
// Panel holds a Gate.
struct Panel : std::variant<Gate, Note, Mark, Rule> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Panel*) {
  // `memo` is a second spelling of `note`, not a fifth variant: the index range in messages stays
  // 0 <= i < 4. In the list of expected names it is printed before `note`.
  static const TypeDesc d = Union<Panel>("Panel")
                                .internally_tagged("type")
                                .variant<Gate>("gate")
                                .variant<Note>({"note", {"memo"}})
                                .variant<Mark>("mark")
                                .variant<Rule>("rule")
                                .build();
  return d;
}

using testing::via_content;
using testing::via_content_ref;
using testing::via_text;
using testing::via_value;

// Cuts the text from the first " at line " on. When that is absent, find returns npos and substr
// keeps the whole string, so an empty result stays empty.
std::string message_of(std::string e) { return e.substr(0, e.find(" at line ")); }

// One input with the whole message it must give; an empty `expected` means the read has to
// succeed.
struct Row {
  std::string input;
  std::string expected;
};

// A variant's record read from owned content, as a tagged union hands it over.
template <class T>
void run_owned(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    // All rows share one check, so the trace is what tells which input failed. EXPECT rather than
    // ASSERT lets the remaining rows run.
    SCOPED_TRACE(r.input);
    EXPECT_EQ(via_content<T>(r.input), r.expected);
  }
}

// The whole tagged value through every source: the same message (text adds a position).
void run_union(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(via_content<Panel>(r.input), r.expected);
    EXPECT_EQ(via_content_ref<Panel>(r.input), r.expected);
    EXPECT_EQ(via_value<Panel>(r.input), r.expected);
    // The full text result is kept because it is used twice: stripped for comparison with the
    // other sources, then whole to see that a position is there.
    std::string t = via_text<Panel>(r.input);
    EXPECT_EQ(message_of(t), r.expected);
    if (!r.expected.empty()) {
      EXPECT_NE(t.find(" at line 1 column "), std::string::npos) << t;
    }
  }
}

// The keys in declaration order, as the unknown-field message lists them. Adding or moving a field
// of Gate means changing this text too.
const char* kGateKeys = "one of `value`, `min_width`, `max_width`, `width_scope`, `child`";

// What is left after the tag may be an object or an array. A scalar or null is refused with a
// message that names the variant's record, even when, like "c", it would suit one of the fields.
TEST(ContentSourceRules, FormOfTheRemainder) {
  run_owned<Gate>({
      {R"({"child":"c"})", ""},
      {R"([null,null,null,null,"c"])", ""},
      {"5", "invalid type: integer `5`, expected struct variant Panel::Gate"},
      {R"("c")", "invalid type: string \"c\", expected struct variant Panel::Gate"},
      {"null", "invalid type: null, expected struct variant Panel::Gate"},
      {"true", "invalid type: boolean `true`, expected struct variant Panel::Gate"},
      {"2.5", "invalid type: floating point `2.5`, expected struct variant Panel::Gate"},
  });
}

TEST(ContentSourceRules, ArrayFormOfTheRemainder) {
  // Too few and too many elements are reported differently. A short array gives the index of the
  // first field that cannot be defaulted: `[]` and a two-element array both say 4, the place of
  // `child`. A long one gives its true length, 6 or 7, but only once the five fields have been
  // read.
  run_owned<Gate>({
      {"[]", "invalid length 4, expected struct variant Panel::Gate with 5 elements"},
      {R"([{"state":"x"},100])", "invalid length 4, expected struct variant Panel::Gate with 5 elements"},
      {R"([null,null,null,null,"c",1])", "invalid length 6, expected 5 elements in sequence"},
      {R"([null,null,null,null,"c",1,2])", "invalid length 7, expected 5 elements in sequence"},
      {R"([null,-1,null,null,"c"])", "invalid value: integer `-1`, expected u32"},
      {R"([null,null,null,null,null])", "invalid type: null, expected a string"},
  });
  run_owned<Mark>({
      {R"(["a","b"])", "invalid length 2, expected 1 element in sequence"},
      {"[]", "invalid length 0, expected struct variant Panel::Mark with 1 element"},
  });
  run_owned<Rule>({
      {"[]", ""},
      {"[1]", "invalid length 1, expected 0 elements in sequence"},
      {R"({"x":1})", "unknown field `x`, there are no fields"},
  });
  // A null element is a value: a literal for `value`, none for the plain optional fields.
  Gate g;
  // ASSERT stops the test here on a failed read, so the checks on `g` below do not look at a
  // record that was not filled.
  ASSERT_EQ(via_content<Gate>(R"([null,null,null,null,"c"])", &g), "");
  ASSERT_TRUE(g.value.has_value());
  EXPECT_TRUE(g.value->is_null());
  EXPECT_FALSE(g.min_width.has_value());
  // One element gives the same 4 as none: `value` takes any JSON, here true, and the next three
  // fields fall back to their defaults before `child` is found missing.
  ASSERT_EQ(via_content<Gate>(R"([])", &g), "invalid length 4, expected struct variant Panel::Gate with 5 elements");
  ASSERT_EQ(via_content<Gate>(R"([true])", &g), "invalid length 4, expected struct variant Panel::Gate with 5 elements");
}

TEST(ContentSourceRules, ObjectFormOfTheRemainder) {
  std::string unknown = std::string("unknown field `color`, expected ") + kGateKeys;
  // Members are judged in input order and missing fields only after the last one. So
  // `{"child":5,"color":1}` reports the 5, while `{"color":1}` reports the unknown key and not the
  // absent `child`. A repeated key is refused before its value is looked at: the second `child`
  // being 5 makes no difference. 640.0 is refused as a float although it is a whole number.
  run_owned<Gate>({
      {R"({"min_width":640})", "missing field `child`"},
      {R"({"min_width":-1,"child":"c"})", "invalid value: integer `-1`, expected u32"},
      {R"({"min_width":640.0,"child":"c"})", "invalid type: floating point `640.0`, expected u32"},
      {R"({"min_width":null,"child":"c"})", ""},
      {R"({"width_scope":"window","child":"c"})", "unknown variant `window`, expected `container`"},
      {R"({"width_scope":{"container":null},"child":"c"})", ""},
      {R"({"width_scope":{"container":{}},"child":"c"})", ""},
      {R"({"child":"c","child":"d"})", "duplicate field `child`"},
      // A key counts as given once met, also when its null left the field none.
      {R"({"min_width":null,"min_width":1,"child":"c"})", "duplicate field `min_width`"},
      {R"({"child":"c","child":5})", "duplicate field `child`"},
      {R"({"color":1,"child":"c"})", unknown},
      {R"({"child":5,"color":1})", "invalid type: integer `5`, expected a string"},
      {R"({"color":1})", unknown},
      {R"({"Child":"c"})", "unknown field `Child`, expected " + std::string(kGateKeys)},
  });
  Gate g;
  ASSERT_EQ(via_content<Gate>(R"({"value":null,"child":"c"})", &g), "");
  ASSERT_TRUE(g.value.has_value());
  EXPECT_TRUE(g.value->is_null());
  // The same `g` held a null in `value` after the read before; leaving the key out must end with
  // no value, not with the earlier one.
  ASSERT_EQ(via_content<Gate>(R"({"child":"c"})", &g), "");
  EXPECT_FALSE(g.value.has_value());
}

TEST(ContentSourceRules, RecurringValueKinds) {
  // Number and string forms are not converted into each other: "3" and 3.0 are both refused for a
  // u8. In a list the first bad element decides, so `["x",1,true]` names the 1 and not the true.
  run_owned<Note>({
      {R"({"text":"a","bold":null})", "invalid type: null, expected a boolean"},
      {R"({"text":"a","bold":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"text":"a","level":256})", "invalid value: integer `256`, expected u8"},
      {R"({"text":"a","level":-5})", "invalid value: integer `-5`, expected u8"},
      {R"({"text":"a","level":3.0})", "invalid type: floating point `3.0`, expected u8"},
      {R"({"text":"a","level":null})", "invalid type: null, expected u8"},
      {R"({"text":"a","level":"3"})", "invalid type: string \"3\", expected u8"},
      {R"({"text":7})", "invalid type: integer `7`, expected a string"},
      {R"({"text":"a","lines":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"text":"a","lines":["x",1,true]})", "invalid type: integer `1`, expected a string"},
      {R"({"text":"a","lines":null})", "invalid type: null, expected a sequence"},
  });
  // Enumerations from content: a name, or an object of one member whose value is null or {}.
  run_owned<Note>({
      {R"({"text":"a","tone":"warn"})", ""},
      {R"({"text":"a","tone":{"warn":null}})", ""},
      {R"({"text":"a","tone":{"warn":{}}})", ""},
      {R"({"text":"a","tone":"Warn"})", "unknown variant `Warn`, expected one of `info`, `warn`, `error`"},
      {R"({"text":"a","tone":{}})", "invalid value: map, expected map with a single key"},
      {R"({"text":"a","tone":{"warn":null,"info":null}})", "invalid value: map, expected map with a single key"},
      {R"({"text":"a","tone":{"warn":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"text":"a","tone":{"warn":{"a":1}}})", "invalid type: map, expected unit"},
      {R"({"text":"a","tone":{"warn":[]}})", "invalid type: sequence, expected unit"},
      {R"({"text":"a","tone":{"pink":null}})", "unknown variant `pink`, expected one of `info`, `warn`, `error`"},
      {R"({"text":"a","tone":null})", "invalid type: null, expected string or map"},
      {R"({"text":"a","tone":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"text":"a","tone":[]})", "invalid type: sequence, expected string or map"},
  });
  Note n;
  // All five fields by position, with 255 as the largest level that fits and the enumeration given
  // by name.
  ASSERT_EQ(via_content<Note>(R"(["t",true,255,["a","b"],"error"])", &n), "");
  EXPECT_EQ(n.level, 255);
  EXPECT_EQ(n.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(n.tone, Tone::Error);
}

TEST(ContentSourceRules, ThroughTheTaggedUnion) {
  std::string unknown = std::string("unknown field `color`, expected ") + kGateKeys;
  // In an object the tag may stand anywhere, in an array it must come first. Lengths count only
  // what follows the tag: `["rule",1]` has two elements but reports 1, and the seven-element gate
  // row reports 6. A missing or unknown tag is reported before any field is considered.
  run_union({
      {R"({"type":"gate","child":"c"})", ""},
      {R"({"child":"c","type":"gate"})", ""},
      {R"(["gate",null,null,null,null,"c"])", ""},
      {R"({"type":"memo","text":"a"})", ""},
      {R"({"type":"rule"})", ""},
      {R"(["rule"])", ""},
      {R"({"type":"gate","min_width":640})", "missing field `child`"},
      {R"({"type":"gate","min_width":-1,"child":"c"})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"gate","min_width":640.0,"child":"c"})", "invalid type: floating point `640.0`, expected u32"},
      {R"({"type":"gate","width_scope":"window","child":"c"})", "unknown variant `window`, expected `container`"},
      {R"({"type":"gate","color":1,"child":"c"})", unknown},
      {R"({"type":"gate","child":5,"color":1})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"gate","color":1})", unknown},
      {R"(["gate"])", "invalid length 4, expected struct variant Panel::Gate with 5 elements"},
      {R"(["gate",{"state":"x"},100])", "invalid length 4, expected struct variant Panel::Gate with 5 elements"},
      {R"(["gate",null,null,null,null,"c",1])", "invalid length 6, expected 5 elements in sequence"},
      {R"(["mark","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["rule",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"rule","x":1})", "unknown field `x`, there are no fields"},
      // Inside a tagged value a name's unit may be written {} as well, whatever the source.
      {R"({"type":"note","text":"a","tone":{"warn":{}}})", ""},
      {R"(["note","a",false,0,[],{"warn":{}}])", ""},
      {R"({"type":"note","text":"a","tone":{"warn":{"x":1}}})", "invalid type: map, expected unit"},
      {R"({"child":"c"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"(["Gate"])", "unknown variant `Gate`, expected one of `gate`, `memo`, `note`, `mark`, `rule`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Panel"},
      {"null", "invalid type: null, expected internally tagged enum Panel"},
  });
  // A number as the tag: refused from text and from a parsed value; buffered content may name the
  // variant by its index.
  EXPECT_EQ(via_value<Panel>(R"({"type":3})"), "invalid type: integer `3`, expected variant identifier");
  // Column 9 is the digit itself in `{"type":3}`: the brace is column 1, the key takes 2 to 7 and
  // the colon is 8.
  EXPECT_EQ(via_text<Panel>(R"({"type":3})"),
            "invalid type: integer `3`, expected variant identifier at line 1 column 9");
  // A number is accepted here as a kind of tag, so 9 fails for its range and not for its type.
  // Four variants give the valid indexes 0 to 3.
  EXPECT_EQ(via_content<Panel>(R"({"type":9})"), "invalid value: integer `9`, expected variant index 0 <= i < 4");
  // A repeated key: only sources that keep repeats can see it.
  for (const char* in : {R"({"type":"gate","child":"c","child":"d"})"}) {
    EXPECT_EQ(via_content<Panel>(in), "duplicate field `child`");
    EXPECT_EQ(via_content_ref<Panel>(in), "duplicate field `child`");
    EXPECT_EQ(message_of(via_text<Panel>(in)), "duplicate field `child`");
    // The parsed value no longer shows that `child` was given twice, so this read succeeds where
    // the other three fail.
    EXPECT_EQ(via_value<Panel>(in), "");
  }
  Panel p;
  ASSERT_EQ(via_value<Panel>(R"({"type":"gate","value":null,"child":"c"})", &p), "");
  // A default Panel already holds a Gate, so the variant alone would prove little; the engaged
  // `value` is what shows that the null was read.
  ASSERT_TRUE(std::get<Gate>(p).value.has_value());
  EXPECT_TRUE(std::get<Gate>(p).value->is_null());
}

}  // namespace qv::codec::source_rules_content
