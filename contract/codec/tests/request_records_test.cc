// Reading request-like records that reach their readers as a parsed value (a request object whose
// operation tag stands among its fields) or as buffered content: tags found anywhere and by index
// where the value is buffered, plain-name enumerations, integer widths, optional values and the
// array form of records, with the exact texts of each source.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/test_util.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::codec::shell_rules {
namespace {

using testing::via_content;
using testing::via_content_ref;
using testing::via_text;
using testing::via_value;

// ---- small described types ---------------------------------------------------------------------

enum class Theme : std::uint8_t { System, Light, Dark };
const TypeDesc& qv_describe(const Theme*) {
  // Position ties a name to its enumerator: "dark" is third and gives Theme::Dark. Error texts
  // list the names in this order too, so a reordering changes both the values read and the
  // expected texts below.
  static const TypeDesc d = Enumeration<Theme>("Theme", {"system", "light", "dark"}).build();
  return d;
}
enum class Transport : std::uint8_t { Websocket };
const TypeDesc& qv_describe(const Transport*) {
  // A single name makes the failure read "expected `websocket`". Two choices are joined by "or",
  // and three or more are introduced by "one of".
  static const TypeDesc d = Enumeration<Transport>("Transport", {"websocket"}).build();
  return d;
}

// An internally tagged union of two record variants.
struct OwnerWindow {
  std::string window_id;
  std::uint32_t version = 0;
  friend bool operator==(const OwnerWindow&, const OwnerWindow&) = default;
};
struct OwnerShell {
  std::uint64_t generation = 0;
  std::string request_id;
  friend bool operator==(const OwnerShell&, const OwnerShell&) = default;
};
const TypeDesc& qv_describe(const OwnerWindow*) {
  // The two names given to variant_of appear in messages, as in "struct variant Owner::Window".
  // The tag value "window" is set apart from them, in the description of Owner.
  static const TypeDesc d = Record<OwnerWindow>::variant_of("Owner", "Window")
                                .field<&OwnerWindow::window_id>("window_id")
                                .field<&OwnerWindow::version>("version")
                                .build();
  return d;
}
const TypeDesc& qv_describe(const OwnerShell*) {
  // The tag "kind" is not listed as a field, because the union takes it out before this record
  // reads the rest. The field order is the order of the array form: in [1,7,"r"] the 1 is the tag,
  // 7 becomes generation and "r" becomes request_id.
  static const TypeDesc d = Record<OwnerShell>::variant_of("Owner", "Shell")
                                .field<&OwnerShell::generation>("generation")
                                .field<&OwnerShell::request_id>("request_id")
                                .build();
  return d;
}
// A type of its own rather than an alias of std::variant, so that it can have its own qv_describe
// overload. The alternatives stand in the same order as the variants in the description, and the
// tests rely on that when they check index().
struct Owner : std::variant<OwnerWindow, OwnerShell> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Owner*) {
  // The order of the variants gives each its number, which buffered content accepts in place of
  // the name: 0 is "window", 1 is "shell", and 2 is out of range. Inserting a variant before
  // another one shifts the numbers that follow.
  static const TypeDesc d = Union<Owner>("Owner")
                                .internally_tagged("kind")
                                .variant<OwnerWindow>("window")
                                .variant<OwnerShell>("shell")
                                .build();
  return d;
}

// A union with variants that carry nothing, tagged under "status".
struct Builtin {
  friend bool operator==(const Builtin&, const Builtin&) = default;
};
struct Personal {
  friend bool operator==(const Personal&, const Personal&) = default;
};
struct StoreOrigin {
  std::string store_id;
  friend bool operator==(const StoreOrigin&, const StoreOrigin&) = default;
};
const TypeDesc& qv_describe(const StoreOrigin*) {
  static const TypeDesc d =
      Record<StoreOrigin>::variant_of("Origin", "Store").field<&StoreOrigin::store_id>("store_id").build();
  return d;
}
struct Origin : std::variant<Builtin, Personal, StoreOrigin> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Origin*) {
  // The unit variants need no description of their own type. In the object form they let other
  // keys pass, while "store" reads its rest as a strict record and refuses a key it does not know.
  static const TypeDesc d = Union<Origin>("Origin")
                                .internally_tagged("status")
                                .unit<Builtin>("builtin")
                                .unit<Personal>("personal")
                                .variant<StoreOrigin>("store")
                                .build();
  return d;
}

// The operations of a request, tagged under "op".
struct ThemeSet {
  Theme theme = Theme::System;
  friend bool operator==(const ThemeSet&, const ThemeSet&) = default;
};
struct Respond {
  Owner owner;
  // As an object key, both absence and null give none. The description sets no default, though, so
  // the array form must still hold an element for it, if just null.
  std::optional<std::uint16_t> code;
  friend bool operator==(const Respond&, const Respond&) = default;
};
struct Comment {
  Origin origin;
  Transport transport = Transport::Websocket;
  friend bool operator==(const Comment&, const Comment&) = default;
};
struct Frame {
  std::uint32_t at = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};
struct Report {
  std::vector<Frame> frames;
  // Being a std::map, it is written back sorted by key, whatever order the input had. The
  // json::Value objects inside it keep their own key order.
  std::map<std::string, json::Value> state;
  friend bool operator==(const Report&, const Report&) = default;
};
const TypeDesc& qv_describe(const ThemeSet*) {
  static const TypeDesc d = Record<ThemeSet>::variant_of("Request", "ThemeSet").field<&ThemeSet::theme>("theme").build();
  return d;
}
const TypeDesc& qv_describe(const Respond*) {
  static const TypeDesc d = Record<Respond>::variant_of("Request", "Respond")
                                .field<&Respond::owner>("owner")
                                .field<&Respond::code>("code")
                                .build();
  return d;
}
const TypeDesc& qv_describe(const Comment*) {
  // An absent "transport" keeps Websocket from the member initializer, so the tests can leave it
  // out. "origin" has no such option and is required.
  static const TypeDesc d = Record<Comment>::variant_of("Request", "Comment")
                                .field<&Comment::origin>("origin")
                                .field<&Comment::transport>("transport", {.presence = Presence::Defaulted})
                                .build();
  return d;
}
const TypeDesc& qv_describe(const Frame*) {
  static const TypeDesc d = Record<Frame>("Frame").field<&Frame::at>("at").build();
  return d;
}
const TypeDesc& qv_describe(const Report*) {
  static const TypeDesc d = Record<Report>::variant_of("Request", "Report")
                                .field<&Report::frames>("frames")
                                .field<&Report::state>("state", {.presence = Presence::Defaulted})
                                .build();
  return d;
}
struct Request : std::variant<ThemeSet, Respond, Comment, Report> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Request*) {
  // A request read from a parsed value must name its operation, but one read from buffered content
  // may give its number, 0 to 3 in this order. The same order shows in the text for an unknown
  // operation.
  static const TypeDesc d = Union<Request>("Request")
                                .internally_tagged("op")
                                .variant<ThemeSet>("theme.set")
                                .variant<Respond>("owner.respond")
                                .variant<Comment>("comment.create")
                                .variant<Report>("report")
                                .build();
  return d;
}

// One field per number width, all defaulted, so that one key at a time can be tried.
struct Widths {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  // A type of its own, so that a failure can say "expected usize" where a std::uint64_t field says
  // "expected u64".
  Usize usize;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  bool flag = false;
  std::string text;
  friend bool operator==(const Widths&, const Widths&) = default;
};
const TypeDesc& qv_describe(const Widths*) {
  // With this option a field may be missing in either form: {} leaves all ten at their initial
  // values, and [1] sets u8 and leaves the other nine. It does not make null acceptable:
  // {"u32":null} still fails.
  constexpr FieldOpts kDef{.presence = Presence::Defaulted};
  static const TypeDesc d = Record<Widths>("Widths")
                                .field<&Widths::u8>("u8", kDef)
                                .field<&Widths::u16>("u16", kDef)
                                .field<&Widths::u32>("u32", kDef)
                                .field<&Widths::u64>("u64", kDef)
                                .field<&Widths::usize>("usize", kDef)
                                .field<&Widths::i32>("i32", kDef)
                                .field<&Widths::i64>("i64", kDef)
                                .field<&Widths::f64>("f64", kDef)
                                .field<&Widths::flag>("flag", kDef)
                                .field<&Widths::text>("text", kDef)
                                .build();
  return d;
}

// An adjacently tagged choice: "by" names how, "value" holds the content.
struct ByIndex {
  std::uint32_t index = 0;
  friend bool operator==(const ByIndex&, const ByIndex&) = default;
};
struct ByText {
  std::string text;
  friend bool operator==(const ByText&, const ByText&) = default;
};
// The variants of Choice are described as plain records, so the names given here are ByIndex and
// ByText alone, without the name of the union before them.
const TypeDesc& qv_describe(const ByIndex*) {
  static const TypeDesc d = Record<ByIndex>("ByIndex").field<&ByIndex::index>("index").build();
  return d;
}
const TypeDesc& qv_describe(const ByText*) {
  static const TypeDesc d = Record<ByText>("ByText").field<&ByText::text>("text").build();
  return d;
}
struct Choice : std::variant<ByIndex, ByText> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Choice*) {
  // The content stands under its own key, so it is not mixed with the tag as in the internally
  // tagged unions above. In the array form the tag comes first and the content second:
  // ["text",{"text":"a"}] and [1,{"text":"a"}] both choose ByText.
  static const TypeDesc d = Union<Choice>("Choice")
                                .adjacently_tagged("by", "value")
                                .variant<ByIndex>("index")
                                .variant<ByText>("text")
                                .build();
  return d;
}

// ---- helpers -----------------------------------------------------------------------------------

// A request arrives as a parsed value; everything inside it is read as buffered content. The same
// input through owned and borrowed buffered content must give the same outcome.
struct Case {
  std::string input;
  // Compared whole, not by prefix. Failures from a parsed value or from buffered content have no
  // line and column at the end, unlike those read from text.
  std::string expected;  // "" when the read succeeds
};

// T occurs in no parameter, so each call has to name it. A failed EXPECT_EQ does not end the loop,
// and the trace tells which input it belongs to, since the cases share the same two checks.
template <class T>
void expect_buffered(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(via_content<T>(c.input), c.expected);
    EXPECT_EQ(via_content_ref<T>(c.input), c.expected);
  }
}

// The input is parsed before it is read, and parsing keeps the last value of a repeated key. Cases
// about repeated keys therefore belong in expect_buffered, where both entries reach the reader.
template <class T>
void expect_request(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(via_value<T>(c.input), c.expected);
  }
}

// ---- the request's own tag ---------------------------------------------------------------------

TEST(RequestTag, FoundAnywhereByNameOnly) {
  const std::string ops = "one of `theme.set`, `owner.respond`, `comment.create`, `report`";
  // In the array form the tag is taken off before the elements are counted: ["theme.set"] leaves 0
  // of 1, and ["theme.set","dark","x"] leaves 2. Too few elements are reported with the name of
  // the variant, too many with the expected count alone. An empty array has no tag to take, so it
  // fails as a missing field and not as a wrong length.
  expect_request<Request>({
      {R"({"op":"theme.set","theme":"dark"})", ""},
      {R"({"theme":"dark","op":"theme.set"})", ""},
      {R"(["theme.set","dark"])", ""},
      {R"(["theme.set"])", "invalid length 0, expected struct variant Request::ThemeSet with 1 element"},
      {R"(["theme.set","dark","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"theme":"dark"})", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"op":0,"theme":"dark"})", "invalid type: integer `0`, expected variant identifier"},
      {R"([0,"dark"])", "invalid type: integer `0`, expected variant identifier"},
      {R"({"op":"theme.get"})", ("unknown variant `theme.get`, expected " + ops)},
      {R"({"op":"Theme.set"})", ("unknown variant `Theme.set`, expected " + ops)},
      {R"("theme.set")", R"(invalid type: string "theme.set", expected internally tagged enum Request)"},
      {"null", "invalid type: null, expected internally tagged enum Request"},
      // Every operation is strict, and the tag is not one of its fields.
      {R"({"op":"theme.set","theme":"dark","mode":1})", "unknown field `mode`, expected `theme`"},
      {R"({"op":"report","frames":[],"theme":"dark"})", "unknown field `theme`, expected `frames` or `state`"},
  });
  // The cases above compare error texts, so the value read is checked here. The tag comes last, so
  // "theme" has to be kept until the operation is known, and Light differs from the initial
  // System, so an untouched field would be noticed.
  Request r;
  ASSERT_EQ(via_value<Request>(R"({"theme":"light","op":"theme.set"})", &r), "");
  EXPECT_EQ(std::get<ThemeSet>(r).theme, Theme::Light);
}

// These inputs go through expect_buffered because a parsed value would already have merged the
// repeated "op". The number 9 also fails differently here: buffered content takes numbers as tags,
// so 9 is an index outside 0 to 3, whereas a parsed value calls an integer tag the wrong type.
TEST(RequestTag, TheTagIsReadBeforeLaterEntries) {
  // Buffered content keeps a repeated tag: the second one is a duplicate even when it names the
  // same operation, and a tag that fails ends the reading before any later entry is looked at.
  expect_buffered<Request>({
      {R"({"op":"theme.set","op":"theme.set","theme":"dark"})", "duplicate field `op`"},
      {R"({"op":"nope","op":"theme.set"})",
       "unknown variant `nope`, expected one of `theme.set`, `owner.respond`, `comment.create`, `report`"},
      {R"({"op":9,"op":"theme.set"})", "invalid value: integer `9`, expected variant index 0 <= i < 4"},
  });
}

// ---- nested tags, read from buffered content ---------------------------------------------------

TEST(NestedTag, ByNameOrIndex) {
  // The outer request is a parsed value, yet the owner inside it accepts a number as its tag. A
  // number that is too large is an invalid value, but -1 and 1.0 are refused by type, as neither
  // can be an index. Lengths again leave out the tag: ["shell",1] has 1 of 2 elements and
  // ["shell",1,"r",2] has 3. "code" is absent throughout, which the object form reads as none.
  expect_request<Request>({
      {R"({"op":"owner.respond","owner":{"kind":"shell","generation":1,"request_id":"r"}})", ""},
      {R"({"op":"owner.respond","owner":{"generation":1,"request_id":"r","kind":"shell"}})", ""},
      {R"({"op":"owner.respond","owner":{"kind":1,"generation":1,"request_id":"r"}})", ""},
      {R"({"op":"owner.respond","owner":[1,7,"r"]})", ""},
      {R"({"op":"owner.respond","owner":{"kind":2}})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"op":"owner.respond","owner":{"kind":-1}})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"op":"owner.respond","owner":{"kind":1.0}})",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"op":"owner.respond","owner":{"kind":true}})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"op":"owner.respond","owner":{"kind":null}})", "invalid type: null, expected variant identifier"},
      {R"({"op":"owner.respond","owner":{"kind":["shell"]}})", "invalid type: sequence, expected variant identifier"},
      {R"({"op":"owner.respond","owner":{"kind":"drag"}})", "unknown variant `drag`, expected `window` or `shell`"},
      {R"({"op":"owner.respond","owner":{"kind":"Shell"}})", "unknown variant `Shell`, expected `window` or `shell`"},
      {R"({"op":"owner.respond","owner":{"generation":1}})", "missing field `kind`"},
      {R"({"op":"owner.respond","owner":[]})", "missing field `kind`"},
      {R"({"op":"owner.respond","owner":"window"})",
       R"(invalid type: string "window", expected internally tagged enum Owner)"},
      {R"({"op":"owner.respond","owner":5})", "invalid type: integer `5`, expected internally tagged enum Owner"},
      // The chosen variant reads the rest as a strict record, in either form.
      {R"({"op":"owner.respond","owner":{"kind":"shell","generation":1}})", "missing field `request_id`"},
      {R"({"op":"owner.respond","owner":{"kind":"shell","generation":1,"request_id":"r","x":0}})",
       "unknown field `x`, expected `generation` or `request_id`"},
      {R"({"op":"owner.respond","owner":["shell",1]})",
       "invalid length 1, expected struct variant Owner::Shell with 2 elements"},
      {R"({"op":"owner.respond","owner":["shell",1,"r",2]})", "invalid length 3, expected 2 elements in sequence"},
  });
  Request r;
  ASSERT_EQ(via_value<Request>(R"({"op":"owner.respond","owner":[1,7,"r"]})", &r), "");
  // A reference into r, so it holds while r is not read into again. The index is asserted before
  // std::get, which would throw if the other alternative were held. std::get works on Owner
  // because it derives from std::variant.
  const Owner& o = std::get<Respond>(r).owner;
  ASSERT_EQ(o.index(), 1u);
  EXPECT_EQ(std::get<OwnerShell>(o).generation, 7u);
  EXPECT_EQ(std::get<OwnerShell>(o).request_id, "r");
}

// Reading from text adds positions, and these show where the reading stopped. Column 14 is the
// closing quote of "drag", before the stray comma and brace. Column 9 in the last case is the }
// that stands where an array element should begin: the entry is not a field of any variant, but
// its syntax is still checked.
TEST(NestedTag, TagFromTextEndsTheReadingAtOnce) {
  // A tag that fails is reported before any later entry is looked at, however malformed.
  EXPECT_EQ(via_text<Owner>(R"({"kind":"drag",})"),
            "unknown variant `drag`, expected `window` or `shell` at line 1 column 14");
  // Column 32 is the closing quote of the second "kind". The text breaks off after the colon that
  // follows, but the duplicate is reported first, so the end of input is not what fails.
  EXPECT_EQ(via_text<Owner>(R"({"x":[1,2],"kind":"shell","kind":)"), "duplicate field `kind` at line 1 column 32");
  // Entries around the tag are held unchecked beyond their syntax.
  EXPECT_EQ(via_text<Owner>(R"({"x":[1,}],"kind":"shell"})"), "expected value at line 1 column 9");
}

// In the second case each field of the window is present and valid, so the repeated tag alone
// makes it fail. In the third the fields of the shell are missing as well, but the duplicate is
// found while the tag is being looked for, before a variant reads its fields. The last case
// chooses the window by its number.
TEST(NestedTag, DuplicateTagInBufferedContent) {
  expect_buffered<Owner>({
      {R"({"kind":"window","window_id":"w","version":1})", ""},
      {R"({"kind":"window","window_id":"w","kind":"window","version":1})", "duplicate field `kind`"},
      {R"({"kind":"shell","kind":"window"})", "duplicate field `kind`"},
      {R"({"kind":0,"window_id":"w","version":1})", ""},
  });
}

// The two forms treat extra data differently for a variant without fields. An object may hold
// other entries, which are dropped, but an array must be empty once its tag is taken off:
// ["personal",1,2] leaves 2 elements where 0 are expected.
TEST(NestedTag, VariantsWithoutFields) {
  expect_buffered<Origin>({
      {R"({"status":"builtin"})", ""},
      {R"({"status":"builtin","x":1,"y":[2]})", ""},
      {R"({"x":{"z":null},"status":"personal"})", ""},
      {R"({"status":0})", ""},
      {R"(["builtin"])", ""},
      {R"(["builtin",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["personal",1,2])", "invalid length 2, expected 0 elements in sequence"},
      {R"({"status":"store","x":1})", "unknown field `x`, expected `store_id`"},
      {R"({"x":1})", "missing field `status`"},
  });
  // The same rules hold for an origin nested in a parsed request: status 0 chooses Builtin and
  // "extra" is dropped, while the array form refuses its surplus 1.
  Request r;
  ASSERT_EQ(via_value<Request>(R"({"op":"comment.create","origin":{"status":0,"extra":true}})", &r), "");
  EXPECT_EQ(std::get<Comment>(r).origin.index(), 0u);
  EXPECT_EQ(via_value<Request>(R"({"op":"comment.create","origin":["builtin",1]})"),
            "invalid length 1, expected 0 elements in sequence");
}

// ---- plain names ------------------------------------------------------------------------------

TEST(PlainNames, StringOrOneKeyMap) {
  const std::string names = "one of `system`, `light`, `dark`";
  // Both helpers below run this list, so it may hold just inputs that give the same outcome from a
  // parsed value and from buffered content. That leaves out a repeated key and a number as "op".
  // An empty map counts as the unit value here, so {"dark":{}} reads, although an enumeration read
  // straight from text refuses it. A map with an entry, such as {"a":1}, is refused, and the outer
  // map must have exactly one key.
  const std::vector<Case> cases = {
      {R"({"op":"theme.set","theme":"dark"})", ""},
      {R"({"op":"theme.set","theme":{"dark":null}})", ""},
      {R"({"op":"theme.set","theme":{"dark":{}}})", ""},
      {R"({"op":"theme.set","theme":{"dark":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"op":"theme.set","theme":{"dark":[]}})", "invalid type: sequence, expected unit"},
      {R"({"op":"theme.set","theme":{"dark":{"a":1}}})", "invalid type: map, expected unit"},
      {R"({"op":"theme.set","theme":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":"theme.set","theme":{"dark":null,"light":null}})",
       "invalid value: map, expected map with a single key"},
      // No index form for plain names.
      {R"({"op":"theme.set","theme":2})", "invalid type: integer `2`, expected string or map"},
      {R"({"op":"theme.set","theme":null})", "invalid type: null, expected string or map"},
      {R"({"op":"theme.set","theme":["dark"]})", "invalid type: sequence, expected string or map"},
      {R"({"op":"theme.set","theme":"blue"})", ("unknown variant `blue`, expected " + names)},
      {R"({"op":"theme.set","theme":"Dark"})", ("unknown variant `Dark`, expected " + names)},
      // The name is looked up before its value.
      {R"({"op":"theme.set","theme":{"blue":5}})", ("unknown variant `blue`, expected " + names)},
      {R"({"op":"comment.create","origin":["builtin"],"transport":"tcp"})",
       "unknown variant `tcp`, expected `websocket`"},
  };
  expect_request<Request>(cases);
  // The same operation read from buffered content, owned or borrowed, gives the same texts.
  expect_buffered<Request>(cases);
  // Confirms that the accepted empty map really selects the name. Dark is not the initial value of
  // the field, so it must come from the input.
  Request r;
  ASSERT_EQ(via_value<Request>(R"({"op":"theme.set","theme":{"dark":{}}})", &r), "");
  EXPECT_EQ(std::get<ThemeSet>(r).theme, Theme::Dark);
}

// ---- numbers, texts, booleans -----------------------------------------------------------------

TEST(Scalars, WidthsAndKinds) {
  // The limits are tried on both sides: 255 fits u8 and 256 does not. An integer outside its
  // field's range is an invalid value as long as 64 bits can hold it, signed or unsigned, as with
  // 9223372036854775808 for i64. One step beyond, 18446744073709551616 and -9223372036854775809
  // fit no 64-bit integer, arrive as floating point and so fail by type. 1e3 is floating point
  // too, although its value is whole. The other way round is allowed: f64 takes the integers 3 and
  // -3.
  expect_buffered<Widths>({
      {R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"usize":0})", ""},
      {R"({"i32":-2147483648,"i64":-9223372036854775808})", ""},
      {R"({"i32":2147483647,"i64":9223372036854775807})", ""},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"u16":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"usize":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      // Floats are refused by every integer width, whole or not.
      {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"u16":1000.0})", "invalid type: floating point `1000.0`, expected u16"},
      {R"({"u32":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"i64":-9223372036854775809})", "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {R"({"u32":null})", "invalid type: null, expected u32"},
      {R"({"u32":"5"})", R"(invalid type: string "5", expected u32)"},
      {R"({"u32":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"u32":[]})", "invalid type: sequence, expected u32"},
      {R"({"u32":{}})", "invalid type: map, expected u32"},
      {R"({"f64":3})", ""},
      {R"({"f64":-3})", ""},
      {R"({"f64":1e300})", ""},
      {R"({"f64":"3"})", R"(invalid type: string "3", expected f64)"},
      {R"({"f64":null})", "invalid type: null, expected f64"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"flag":null})", "invalid type: null, expected a boolean"},
      {R"({"text":1})", "invalid type: integer `1`, expected a string"},
      {R"({"text":{}})", "invalid type: map, expected a string"},
      {R"({"text":"a\"b\\c"})", ""},
      {R"({"u8":"a\"b\\c"})", R"(invalid type: string "a\"b\\c", expected u8)"},
  });
  // Every field has a default: an empty object and an empty array both read.
  for (const char* input : {"{}", "[]", "[1]"}) {
    // Run from buffered content and from text, because both sources must apply the defaults in the
    // same way. "[1]" stops after u8, and the nine missing elements are no error as each has a
    // default.
    SCOPED_TRACE(input);
    EXPECT_EQ(via_content<Widths>(input), "");
    EXPECT_EQ(via_text<Widths>(input), "");
  }
  // The first ten elements each suit their field, with 8.5 for f64, true for flag and "t" for
  // text, so the surplus 0 is the one thing left to refuse. The message counts all 11.
  EXPECT_EQ(via_content<Widths>("[1,2,3,4,5,6,7,8.5,true,\"t\",0]"), "invalid length 11, expected 10 elements in sequence");
  // Checks the values behind two accepted inputs: the integer -3 is converted to -3.0 for the
  // double, and the lowest i64 arrives unchanged.
  Widths w;
  ASSERT_EQ(via_content<Widths>(R"({"f64":-3,"i64":-9223372036854775808})", &w), "");
  EXPECT_EQ(w.f64, -3.0);
  EXPECT_EQ(w.i64, INT64_MIN);
}

TEST(Scalars, OptionalValues) {
  // The owner is given in its array form, with tag "window", window_id "w" and version 1. It is
  // valid in each case that uses it, so the outcome depends on "code" alone.
  const std::string owner = R"("owner":["window","w",1])";
  // A value that is present is read as the u16 itself, so its failures say "expected u16" and do
  // not mention that it is optional. 1000 is accepted, 65536 is one past the range and 1000.0 is
  // the wrong type. In the array form the count after the tag is 1 of 2 until a null fills the
  // place of "code".
  expect_request<Request>({
      {("{\"op\":\"owner.respond\"," + owner + "}"), ""},
      {("{\"op\":\"owner.respond\"," + owner + ",\"code\":null}"), ""},
      {("{\"op\":\"owner.respond\"," + owner + ",\"code\":1000}"), ""},
      {("{\"op\":\"owner.respond\"," + owner + ",\"code\":65536}"),
       "invalid value: integer `65536`, expected u16"},
      {("{\"op\":\"owner.respond\"," + owner + ",\"code\":-1}"), "invalid value: integer `-1`, expected u16"},
      {("{\"op\":\"owner.respond\"," + owner + ",\"code\":1000.0}"),
       "invalid type: floating point `1000.0`, expected u16"},
      // An optional field without a default still needs its element in the array form.
      {R"(["owner.respond",["window","w",1]])",
       "invalid length 1, expected struct variant Request::Respond with 2 elements"},
      {R"(["owner.respond",["window","w",1],null])", ""},
  });
  // The same r is read into twice. It holds 1000 after the first read, so the second check also
  // shows that null replaces an earlier value with none.
  Request r;
  ASSERT_EQ(via_value<Request>("{\"op\":\"owner.respond\"," + owner + ",\"code\":1000}", &r), "");
  EXPECT_EQ(std::get<Respond>(r).code, std::optional<std::uint16_t>(1000));
  ASSERT_EQ(via_value<Request>("{\"op\":\"owner.respond\"," + owner + ",\"code\":null}", &r), "");
  EXPECT_EQ(std::get<Respond>(r).code, std::nullopt);
}

// ---- lists and maps ---------------------------------------------------------------------------

TEST(Containers, ListsOfRecordsAndMapsOfValues) {
  // A list may mix both forms of a record: [{"at":1},[2]] gives frames at 1 and 2. Elements are
  // read in order and the first failure is reported, so -1 is named and the "x" after it is not.
  // "state" may be absent because it has a default, but null is not absence and fails as the wrong
  // type.
  expect_request<Request>({
      {R"({"op":"report","frames":[]})", ""},
      {R"({"op":"report","frames":[{"at":1},[2]]})", ""},
      {R"({"op":"report","frames":null})", "invalid type: null, expected a sequence"},
      {R"({"op":"report","frames":{}})", "invalid type: map, expected a sequence"},
      {R"({"op":"report","frames":[{"at":1},{"at":-1},{"at":"x"}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"op":"report","frames":[{"at":1},"x"]})", R"(invalid type: string "x", expected struct Frame)"},
      {R"({"op":"report","frames":[[]]})", "invalid length 0, expected struct Frame with 1 element"},
      {R"({"op":"report","frames":[],"state":[]})", "invalid type: sequence, expected a map"},
      {R"({"op":"report","frames":[],"state":null})", "invalid type: null, expected a map"},
  });
  Request r;
  ASSERT_EQ(via_value<Request>(R"({"op":"report","frames":[],"state":{"b":{"z":1,"y":[null,1.5]},"a":true}})", &r),
            "");
  // The text shows two orders at once. The map is sorted, so "a" comes before "b" although the
  // input has them the other way round, while the value under "b" keeps "z" before "y". No "op" is
  // written, because the Report is written by itself and the tag belongs to Request.
  EXPECT_EQ(to_text(std::get<Report>(r)), R"({"frames":[],"state":{"a":true,"b":{"z":1,"y":[null,1.5]}}})");
  // Buffered content keeps a repeated key of the map; the later value replaces the earlier one.
  ASSERT_EQ(via_content<Request>(R"({"op":"report","frames":[],"state":{"b":1,"a":2,"b":3}})", &r), "");
  // "a" comes first because the map is sorted. The input goes through buffered content because a
  // parsed value would have dropped the first "b" before the map was read.
  EXPECT_EQ(to_text(std::get<Report>(r).state), R"({"a":2,"b":3})");
}

// ---- an adjacently tagged choice inside buffered content ----------------------------------------

TEST(AdjacentChoice, ObjectTagIsAPlainNameArrayTagMayBeAnIndex) {
  // The form decides how the tag is read. Under "by" it is read like a plain enumeration, so
  // {"text":null} is accepted and 1 fails with "expected string or map". As the first array
  // element it may be a number: 1 chooses ByText, and 2 is out of range for two variants.
  expect_buffered<Choice>({
      {R"({"by":"text","value":{"text":"a"}})", ""},
      {R"({"by":{"text":null},"value":{"text":"a"}})", ""},
      {R"(["text",{"text":"a"}])", ""},
      {R"([1,{"text":"a"}])", ""},
      {R"([2,{"text":"a"}])", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"by":1,"value":{"text":"a"}})", "invalid type: integer `1`, expected string or map"},
      {R"({"by":"name","value":{}})", "unknown variant `name`, expected `index` or `text`"},
  });
}

}  // namespace
}  // namespace qv::codec::shell_rules
