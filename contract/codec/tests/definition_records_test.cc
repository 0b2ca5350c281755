// Reading definition-like records: blocks and declarations named by a tag key, whose variants are
// read from buffered content taken over (owned), and untagged alternatives that read the same
// buffered value in place (borrowed). Key matching with aliases, presence in both forms, the order
// in which problems are reported, and where a tag may be given by its index.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/test_util.h"

namespace qv::codec::definition_rules {
namespace {

using testing::via_content;
using testing::via_content_ref;
using testing::via_text;
using testing::via_value;

// ---- small described types ---------------------------------------------------------------------

enum class Access : std::uint8_t { Read, ReadWrite };
enum class Scope : std::uint8_t { Folder, Any };
enum class Place : std::uint8_t { Home, Docs };
enum class Layout : std::uint8_t { Rows, Grid, Icons };
// Has no enumerators, so that reading it can reach the "there are no variants" wording, which the
// other enumerations cannot give.
enum class Nothing : std::uint8_t {};
// The pointer parameter is unnamed and never read: its type alone selects the overload. The
// description is a function-local static, built on the first call and valid until the program
// ends, so returning a reference is fine. Names are listed in enumerator order, which ties "read"
// to Read and "readwrite" to ReadWrite; keep both lists in step.
const TypeDesc& qv_describe(const Access*) {
  static const TypeDesc d = Enumeration<Access>("Access", {"read", "readwrite"}).build();
  return d;
}
const TypeDesc& qv_describe(const Scope*) {
  static const TypeDesc d = Enumeration<Scope>("Scope", {"folder", "any"}).build();
  return d;
}
const TypeDesc& qv_describe(const Place*) {
  static const TypeDesc d = Enumeration<Place>("Place", {"home", "docs"}).build();
  return d;
}
// Three names rather than two, which changes how a failure lists them: "expected one of `rows`,
// `grid`, `icons`" here, but "expected `read` or `readwrite`" for Access.
const TypeDesc& qv_describe(const Layout*) {
  static const TypeDesc d = Enumeration<Layout>("Layout", {"rows", "grid", "icons"}).build();
  return d;
}
const TypeDesc& qv_describe(const Nothing*) {
  static const TypeDesc d = Enumeration<Nothing>("Nothing", {}).build();
  return d;
}

// A declaration union tagged under "module".
struct Files {
  std::string id;
  // The initializer does not make the key optional. Its description carries no
  // Presence::Defaulted, so an input without `access` fails with "missing field `access`".
  Access access = Access::Read;
  std::string label;
  Scope scope = Scope::Folder;
  std::optional<Place> default_folder;
  friend bool operator==(const Files&, const Files&) = default;
};
struct Http {
  std::string url;
  friend bool operator==(const Http&, const Http&) = default;
};
// The order of the field calls is the order of elements in the array form and of the names in the
// unknown-field message. The two names given to variant_of come out in messages as "struct variant
// Decl::Files". Both defaulted fields stand last, so an array may stop after the label; a required
// field added behind them would make those short arrays fail.
const TypeDesc& qv_describe(const Files*) {
  static const TypeDesc d = Record<Files>::variant_of("Decl", "Files")
                                .field<&Files::id>("id")
                                .field<&Files::access>("access")
                                .field<&Files::label>("label")
                                .field<&Files::scope>("scope", {.presence = Presence::Defaulted})
                                .field<&Files::default_folder>("default_folder", {.presence = Presence::Defaulted})
                                .build();
  return d;
}
const TypeDesc& qv_describe(const Http*) {
  static const TypeDesc d = Record<Http>::variant_of("Decl", "Http").field<&Http::url>("url").build();
  return d;
}
struct Decl : std::variant<Files, Http> {
  using variant::variant;
};
// Variants are registered in the order of the std::variant alternatives. The tag value picks one:
// "files" gives a Files and "http" an Http, and these two names are also what an unknown tag is
// answered with.
const TypeDesc& qv_describe(const Decl*) {
  static const TypeDesc d =
      Union<Decl>("Decl").internally_tagged("module").variant<Files>("files").variant<Http>("http").build();
  return d;
}

// A block union tagged under "type": blocks hold child blocks.
struct Text {
  std::optional<std::string> id;  // optional fields before the first required one
  bool grouped = false;
  std::string body;
  std::vector<std::uint32_t> points;  // alias "markers"
  std::optional<std::uint32_t> current;
  Layout layout = Layout::Rows;
  friend bool operator==(const Text&, const Text&) = default;
};
// Declared ahead because Stack and Block contain each other. std::vector may be a member while its
// element type is still incomplete, but Block has to be complete before the vector's own members
// are used.
struct Block;
struct Stack {
  std::vector<Block> children;
  // Declared but not defaulted here: comparing the children needs a complete Block, so the
  // definition waits until after that type.
  friend bool operator==(const Stack&, const Stack&);
};
struct Chat {
  friend bool operator==(const Chat&, const Chat&) = default;
};
// The field order matters to the array tests: `id` and `grouped` may be absent but stand before
// the required `body`, so `body` is element 2 counted from 0. `points` spells out its options
// instead of taking kDef because it also needs the alias. Both of its names fill the same member,
// and both are listed when an unknown key is refused.
const TypeDesc& qv_describe(const Text*) {
  constexpr FieldOpts kDef{.presence = Presence::Defaulted};
  static const TypeDesc d = Record<Text>::variant_of("Block", "Text")
                                .field<&Text::id>("id", kDef)
                                .field<&Text::grouped>("grouped", kDef)
                                .field<&Text::body>("body")
                                .field<&Text::points>("points", {.presence = Presence::Defaulted, .aliases = {"markers"}})
                                .field<&Text::current>("current", kDef)
                                .field<&Text::layout>("layout", kDef)
                                .build();
  return d;
}
const TypeDesc& qv_describe(const Stack*);
const TypeDesc& qv_describe(const Chat*) {
  static const TypeDesc d = Record<Chat>::variant_of("Block", "Chat").build();
  return d;
}
// The order of the alternatives gives Text index 0, Stack 1 and Chat 2. The tests rely on it
// twice: for std::variant's index() and for tags given as numbers.
struct Block : std::variant<Text, Stack, Chat> {
  using variant::variant;
};
// Comparison recurses: the vector compares its Blocks one by one, std::variant compares the
// alternatives they hold, and a nested Stack comes back here. It ends at stacks whose children are
// empty.
bool operator==(const Stack& a, const Stack& b) { return a.children == b.children; }
const TypeDesc& qv_describe(const Stack*) {
  static const TypeDesc d =
      Record<Stack>::variant_of("Block", "Stack").field<&Stack::children>("children").build();
  return d;
}
// "paragraph" is a second name for the text variant, not a variant of its own. Tag indexes count
// variants, so there are three of them, 0 to 2, although four names are accepted.
const TypeDesc& qv_describe(const Block*) {
  static const TypeDesc d = Union<Block>("Block")
                                .internally_tagged("type")
                                .variant<Text>({"text", {"paragraph"}})
                                .variant<Stack>("stack")
                                .variant<Chat>("chat")
                                .build();
  return d;
}

// A plain record, a record without fields, and one that holds an enumeration.
struct Ref {
  std::string state;
  friend bool operator==(const Ref&, const Ref&) = default;
};
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};
struct Want {
  Access access = Access::Read;
  friend bool operator==(const Want&, const Want&) = default;
};
const TypeDesc& qv_describe(const Ref*) {
  static const TypeDesc d = Record<Ref>("Ref").field<&Ref::state>("state").build();
  return d;
}
const TypeDesc& qv_describe(const Empty*) {
  static const TypeDesc d = Record<Empty>("Empty").build();
  return d;
}
const TypeDesc& qv_describe(const Want*) {
  static const TypeDesc d = Record<Want>("Want").field<&Want::access>("access").build();
  return d;
}

// Untagged: a declaration, else a wanted access; both tried on the same buffered value.
struct Grant : std::variant<Decl, Want> {
  using variant::variant;
};
// Alternatives are tried in the order listed, so an input is offered to Decl before Want. When
// both refuse it, their own messages are dropped for one that names only the union.
const TypeDesc& qv_describe(const Grant*) {
  static const TypeDesc d = Union<Grant>("Grant").untagged().variant<Decl>("decl").variant<Want>("want").build();
  return d;
}

// ---- helpers -----------------------------------------------------------------------------------

struct Case {
  std::string input;
  std::string expected;  // "" when the read succeeds
};

// Buffered content taken over by the reader.
template <class T>
void expect_owned(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Puts the input into the failure output; without it a failing row could not be told from the
    // others, since they share the same assertion line.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(via_content<T>(c.input), c.expected);
  }
}
// Straight from JSON text, the position cut off (positions are checked elsewhere).
template <class T>
std::string text_message(const std::string& input) {
  std::string t = via_text<T>(input);
  // Searching from the end cuts at the last " at line ", so the same words quoted earlier in a
  // message would stay. A successful read has no such suffix, and its empty string is returned
  // unchanged.
  auto at = t.rfind(" at line ");
  return at == std::string::npos ? t : t.substr(0, at);
}
template <class T>
void expect_text(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_message<T>(c.input), c.expected);
  }
}

const char* kFilesKeys = "one of `id`, `access`, `label`, `scope`, `default_folder`";

// ---- records ----------------------------------------------------------------------------------

TEST(RecordForms, WorkedRecordOfOneField) {
  // Array lengths are worded in two ways. Too few elements name the record and its full size, as
  // with [] and "invalid length 0, expected struct Ref with 1 element". Too many give the count
  // found against the count wanted: ["a","b"] has 2 where 1 is expected.
  const std::vector<Case> cases = {
      {R"({"state":"open"})", ""},
      {R"(["open"])", ""},
      {"{}", "missing field `state`"},
      {"[]", "invalid length 0, expected struct Ref with 1 element"},
      {R"(["a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"state":"a","x":1})", "unknown field `x`, expected `state`"},
      {R"({"state":"a","state":"b"})", "duplicate field `state`"},
      {R"({"state":null})", "invalid type: null, expected a string"},
      {R"("a")", R"(invalid type: string "a", expected struct Ref)"},
      {"null", "invalid type: null, expected struct Ref"},
      {"true", "invalid type: boolean `true`, expected struct Ref"},
      // Problems come in document order: an unknown key before a missing field, a repeated key
      // before its second value is looked at.
      {R"({"x":1})", "unknown field `x`, expected `state`"},
      {R"({"state":"a","state":5})", "duplicate field `state`"},
      {R"({"state":5,"x":1})", "invalid type: integer `5`, expected a string"},
  };
  // The whole table has to hold for both ways of reading buffered content, owned here and in place
  // in the loop below, so a row on which they differ does not belong in it.
  expect_owned<Ref>(cases);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(via_content_ref<Ref>(c.input), c.expected);
  }
  // The object and the array form must lead to equal records, not merely both succeed.
  Ref a, b;
  ASSERT_EQ(via_content<Ref>(R"({"state":"open"})", &a), "");
  ASSERT_EQ(via_content<Ref>(R"(["open"])", &b), "");
  EXPECT_EQ(a, b);
}

// With no fields, both {} and [] are complete, while any key or element is too much. As a tagged
// variant the array still needs its tag, but the tag is not counted: ["chat",1] reports length 1,
// not 2. For an enumeration without names the message concerns the name, also when it comes as the
// key of an object.
TEST(RecordForms, RecordsWithoutFields) {
  expect_owned<Empty>({
      {"{}", ""},
      {"[]", ""},
      {R"({"x":1})", "unknown field `x`, there are no fields"},
      {"[1]", "invalid length 1, expected 0 elements in sequence"},
  });
  expect_text<Block>({
      {R"({"type":"chat"})", ""},
      {R"(["chat"])", ""},
      {R"({"type":"chat","x":1})", "unknown field `x`, there are no fields"},
      {R"(["chat",1])", "invalid length 1, expected 0 elements in sequence"},
  });
  expect_owned<Nothing>({
      {R"("x")", "unknown variant `x`, there are no variants"},
      {R"({"x":null})", "unknown variant `x`, there are no variants"},
  });
}

// Lengths are counted after the tag. ["files","docs","read"] leaves two elements, so the label is
// missing and the message says length 2. It names all 5 fields as expected, although 3 would be
// enough. With a 7 after "home" there are six elements for five fields, hence "invalid length 6".
TEST(RecordForms, ArrayFormCountsPositionsAndDefaults) {
  expect_text<Decl>({
      {R"(["files","docs","read","Documents"])", ""},
      {R"(["files","docs","read","Documents","any"])", ""},
      {R"(["files","docs","read","Documents","any","home"])", ""},
      {R"(["files","docs","read"])", "invalid length 2, expected struct variant Decl::Files with 5 elements"},
      {R"(["files","docs","read","Documents","any","home",7])", "invalid length 6, expected 5 elements in sequence"},
      // Surplus elements are counted only after every field was read.
      {R"(["files","docs","write","Documents","any","home",7])",
       "unknown variant `write`, expected `read` or `readwrite`"},
  });
  // Defaulted fields before the first required one: the position of that field, not the count of
  // the elements present.
  for (const char* input : {R"(["text"])", R"(["text",null])", R"(["text",null,true])"}) {
    SCOPED_TRACE(input);
    // After the tag the three inputs hold 0, 1 and 2 elements, yet each reports 2: the absent `id`
    // and `grouped` take their defaults, and reading stops at `body`, which is position 2.
    EXPECT_EQ(text_message<Block>(input), "invalid length 2, expected struct variant Block::Text with 6 elements");
  }
  Block b;
  // An array cannot skip an element, so null stands in for the absent id to reach `grouped` and
  // `body`. The three fields after them are left off and keep their defaults.
  ASSERT_EQ(via_text<Block>(R"(["text",null,true,"hi"])", &b), "");
  EXPECT_EQ(std::get<Text>(b), (Text{std::nullopt, true, "hi", {}, std::nullopt, Layout::Rows}));
  Decl d1, d2;
  ASSERT_EQ(via_text<Decl>(R"({"module":"files","id":"docs","access":"read","label":"Documents"})", &d1), "");
  ASSERT_EQ(via_text<Decl>(R"(["files","docs","read","Documents"])", &d2), "");
  EXPECT_EQ(d1, d2);
  // Equality alone would also hold if both forms filled in the same wrong default, so the defaults
  // are checked by value.
  EXPECT_EQ(std::get<Files>(d1).scope, Scope::Folder);
  EXPECT_EQ(std::get<Files>(d1).default_folder, std::nullopt);
}

TEST(RecordForms, KeysNullsAndAliases) {
  // The alias `markers` is listed beside `points`, so the message shows seven names for six
  // fields.
  const std::string unknown_text = "unknown field `rows`, expected one of `id`, `grouped`, `body`, `markers`, "
                                   "`points`, `current`, `layout`";
  // Being allowed to be absent and being allowed to be null are separate rules. `current` is a
  // std::optional and takes null, while `grouped`, `layout` and `points` may be left out but
  // refuse null. The tag may follow other keys, as in the second row. Numbers fail in two ways: -1
  // is an integer outside u32 and so an invalid value, while 3.0 is floating point and so an
  // invalid type, even though it is whole.
  expect_text<Block>({
      {R"({"type":"text","body":"a","markers":[1]})", ""},
      {R"({"body":"a","type":"text"})", ""},
      {R"({"type":"paragraph","body":"a"})", ""},
      {R"({"type":"text","body":"a","rows":1})", unknown_text},
      // A repeated field is named by its own key, whichever name was used; null fills the slot too.
      {R"({"type":"text","body":"a","markers":[],"points":[]})", "duplicate field `points`"},
      {R"({"type":"text","body":"a","points":[],"markers":[]})", "duplicate field `points`"},
      {R"({"type":"text","body":"a","current":null,"current":1})", "duplicate field `current`"},
      {R"({"type":"text","body":"a","current":null})", ""},
      {R"({"type":"text","body":"a","grouped":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"text","body":"a","layout":null})", "invalid type: null, expected string or map"},
      {R"({"type":"text","body":"a","points":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"text","body":"a","current":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"text","body":"a","current":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"type":"text"})", "missing field `body`"},
      {R"({"type":"text","x":1})", "unknown field `x`, expected one of `id`, `grouped`, `body`, `markers`, "
                                   "`points`, `current`, `layout`"},
      {R"({"module":"files","id":"a","label":"b"})", "missing field `type`"},
  });
  // A missing field is reported only once the keys present have been read: with `mode` in the
  // input the unknown key is named, although `access` is missing too. `scope` shows again that a
  // default covers absence but not null, whereas the optional `default_folder` takes null.
  expect_text<Decl>({
      {R"({"module":"files","id":"a","label":"b"})", "missing field `access`"},
      {R"({"module":"files","id":"a","label":"b","mode":1})", std::string("unknown field `mode`, expected ") + kFilesKeys},
      {R"({"module":"files","id":"a","access":"read","label":"b","scope":null})",
       "invalid type: null, expected string or map"},
      {R"({"module":"files","id":"a","access":"read","label":"b","default_folder":null})", ""},
  });
}

// ---- enumerations -----------------------------------------------------------------------------

TEST(EnumerationForms, OwnedAndInPlace) {
  // Rows on which the owning and the in-place reader agree. The name is checked before its value,
  // so {"bogus":5} complains about the name and not about the 5. An object must hold exactly one
  // key: none and two give the same message. Names are matched with their case, so "Read" is
  // unknown.
  const std::vector<Case> common = {
      {R"({"access":"read"})", ""},
      {R"({"access":{"read":null}})", ""},
      {R"({"access":{"read":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"access":{"read":[]}})", "invalid type: sequence, expected unit"},
      {R"({"access":{}})", "invalid value: map, expected map with a single key"},
      {R"({"access":{"read":null,"readwrite":null}})", "invalid value: map, expected map with a single key"},
      {R"({"access":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"access":null})", "invalid type: null, expected string or map"},
      {R"({"access":{"bogus":5}})", "unknown variant `bogus`, expected `read` or `readwrite`"},
      {R"({"access":"Read"})", "unknown variant `Read`, expected `read` or `readwrite`"},
  };
  for (const auto& c : common) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(via_content<Want>(c.input), c.expected);
    EXPECT_EQ(via_content_ref<Want>(c.input), c.expected);
  }
  // An empty object as the name's value: taken for null only by a reader that owns the content.
  EXPECT_EQ(via_content<Want>(R"({"access":{"read":{}}})"), "");
  EXPECT_EQ(via_content_ref<Want>(R"({"access":{"read":{}}})"), "invalid type: map, expected unit");
  // A tagged variant owns what it reads, from text and from a parsed value alike...
  const char* files = R"({"module":"files","id":"a","access":{"readwrite":{}},"label":"b"})";
  Decl d;
  EXPECT_EQ(via_text<Decl>(files, &d), "");
  EXPECT_EQ(std::get<Files>(d).access, Access::ReadWrite);
  EXPECT_EQ(via_value<Decl>(files), "");
  // ...also when the union is tried inside an untagged alternative, while an alternative read in
  // place refuses it.
  Grant g;
  // The input carries a `module` tag, so Decl, the first alternative, takes it and the index is 0.
  EXPECT_EQ(via_text<Grant>(files, &g), "");
  EXPECT_EQ(g.index(), 0u);
  // Decl fails for lack of a `module` tag. Want then reads the same buffered value in place, where
  // {} does not pass for null, so no alternative is left. With null instead of {}, the next read
  // succeeds as Want, index 1.
  EXPECT_EQ(text_message<Grant>(R"({"access":{"read":{}}})"), "data did not match any variant of untagged enum Grant");
  EXPECT_EQ(via_text<Grant>(R"({"access":{"read":null}})", &g), "");
  EXPECT_EQ(g.index(), 1u);
}

// ---- tags -------------------------------------------------------------------------------------

TEST(Tags, ByNameFromTextByIndexInsideBufferedValues) {
  // At the top level the tag has to be a name: 0 is refused although it would be a valid index. In
  // the array form the tag is the first element, so [] lacks `module` just as an object without
  // that key does. The last row shows that the tag may come after the variant's own fields.
  expect_text<Decl>({
      {R"({"id":"a"})", "missing field `module`"},
      {"[]", "missing field `module`"},
      {R"("files")", R"(invalid type: string "files", expected internally tagged enum Decl)"},
      {R"({"module":"files","module":"http"})", "duplicate field `module`"},
      {R"({"module":"File"})", "unknown variant `File`, expected `files` or `http`"},
      {R"({"module":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"url":"u","module":"http"})", ""},
  });
  // A child block is part of its parent's buffered value: its tag may be an index.
  expect_text<Block>({
      {R"({"type":1,"children":[]})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"stack","children":[{"type":0,"body":"a"},{"type":2},["stack",[]]]})", ""},
      {R"({"type":"stack","children":[{"type":3}]})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"type":"stack","children":[{"type":-1}]})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":"stack","children":[{"body":"a"}]})", "missing field `type`"},
      {R"({"type":"stack","children":[{"type":"text","type":"text","body":"a"}]})", "duplicate field `type`"},
  });
  Block b;
  ASSERT_EQ(via_text<Block>(R"({"type":"stack","children":[{"type":0,"body":"a"},{"type":2}]})", &b), "");
  // Refers into b, so it holds only while b keeps this Stack.
  const auto& kids = std::get<Stack>(b).children;
  // Must be an ASSERT: the lines below index two children, which would be out of bounds if fewer
  // had been read.
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(std::get<Text>(kids[0]).body, "a");
  // Tag 2 chose Chat, the third variant, so the tag's index and the std::variant index agree.
  EXPECT_EQ(kids[1].index(), 2u);
}

// Repeats the enumeration forms one level down. {"grid":{}} succeeds because a tagged variant owns
// the content it reads, while {"grid":1} still fails, since 1 is neither null nor an empty object.
TEST(Tags, LayoutEnumerationInsideAVariant) {
  expect_text<Block>({
      {R"({"type":"text","body":"a","layout":"columns"})", "unknown variant `columns`, expected one of `rows`, `grid`, `icons`"},
      {R"({"type":"text","body":"a","layout":{"grid":null}})", ""},
      {R"({"type":"text","body":"a","layout":{"grid":{}}})", ""},
      {R"({"type":"text","body":"a","layout":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":"text","body":"a","layout":{"grid":1}})", "invalid type: integer `1`, expected unit"},
  });
}

}  // namespace
}  // namespace qv::codec::definition_rules
