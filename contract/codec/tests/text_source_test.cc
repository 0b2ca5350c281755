// Reading straight from JSON text: the cursor, whitespace, both record forms, keys, nulls, numbers,
// strings, literals, lists, maps, names, tags, nesting and the positions that errors carry.
// Each row is one whole text read into a small record; "" means the read succeeds.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/test_util.h"
#include "platform/json/writer.h"

namespace qv::codec::source_rules_text {

// One strict field `v` of type T: "struct Box", "struct Box with 1 element".
template <class T>
struct Box {
  // Value-initialised, so a number or bool starts at zero or false before a read touches it.
  T v{};
};
// The pointer is unnamed and unread: its type alone picks the overload, so callers need no object.
// The other `qv_describe` functions here follow the same pattern.
template <class T>
const TypeDesc& qv_describe(const Box<T>*) {
  // `template` is required because `Record<Box<T>>` depends on T. Each T gets its own static
  // description, built on the first call and alive until exit, so returning a reference is sound.
  // The name is "Box" for all of them, which is why messages say "struct Box" whatever T is.
  static const TypeDesc d = Record<Box<T>>("Box").template field<&Box<T>::v>("v").build();
  return d;
}

// The unknown-variant message in NamedValues lists the names in the order given to `Enumeration`,
// so reordering them changes expected texts.
enum class Color : std::uint8_t { Red, Green, Blue };
const TypeDesc& qv_describe(const Color*) {
  static const TypeDesc d = Enumeration<Color>("Color", {"red", "green", "blue"}).build();
  return d;
}
// A single name, because the message then reads "expected `container`" without the "one of" that
// three names produce.
enum class Scope : std::uint8_t { Container };
const TypeDesc& qv_describe(const Scope*) {
  static const TypeDesc d = Enumeration<Scope>("Scope", {"container"}).build();
  return d;
}

// Required, optional and defaulted fields; strict.
struct Entry {
  std::string name;
  // Optional in object form means the key may be absent or null. In array form the field still
  // needs its place: `["a",null]` reads, while `["a"]` fails with length 1.
  std::optional<std::uint32_t> limit;
  // Defaulted, so the key or the trailing array element may be left out. An explicit null is still
  // refused, unlike for `limit`.
  std::vector<std::string> tags;
  bool on = false;
};
const TypeDesc& qv_describe(const Entry*) {
  // The order of the `field` calls matters twice: it is the element order of the array form, so
  // `["a",3,["t"],true]` fills name, limit, tags and on, and it is the order of names in the
  // unknown-field message.
  static const TypeDesc d = Record<Entry>("Entry")
                                .field<&Entry::name>("name")
                                .field<&Entry::limit>("limit")
                                .field<&Entry::tags>("tags", {.presence = Presence::Defaulted})
                                .field<&Entry::on>("on", {.presence = Presence::Defaulted})
                                .build();
  return d;
}

// An optional field first, then a required one.
struct OptFirst {
  // Placed first so that an empty array shows an optional field is not skipped over: the length
  // reported is 0, the index of `a`, not 1.
  std::optional<std::string> a;
  std::string b;
};
const TypeDesc& qv_describe(const OptFirst*) {
  static const TypeDesc d = Record<OptFirst>("OptFirst").field<&OptFirst::a>("a").field<&OptFirst::b>("b").build();
  return d;
}

// A defaulted field between two required ones.
struct Gap {
  std::uint32_t a = 0;
  // A missing element here is defaulted and the reader moves on, so the fault surfaces at the next
  // required field.
  bool d = false;
  std::string r;
};
const TypeDesc& qv_describe(const Gap*) {
  static const TypeDesc d = Record<Gap>("Gap")
                                .field<&Gap::a>("a")
                                .field<&Gap::d>("d", {.presence = Presence::Defaulted})
                                .field<&Gap::r>("r")
                                .build();
  return d;
}

// Unknown keys are skipped instead of reported, which is how Nesting reaches the skipping path. A
// misspelt key therefore shows up as a missing field: `{"Id":"a"}` fails on `id` at the closing
// brace.
struct Lenient {
  std::string id;
};
const TypeDesc& qv_describe(const Lenient*) {
  static const TypeDesc d = Record<Lenient>("Lenient").field<&Lenient::id>("id").lenient().build();
  return d;
}

// With no names to offer, a string cannot match, and the message ends in "there are no variants"
// instead of a list.
enum class Nothing : std::uint8_t {};
const TypeDesc& qv_describe(const Nothing*) {
  static const TypeDesc d = Enumeration<Nothing>("Nothing", {}).build();
  return d;
}

// Both empty forms, `{}` and `[]`, read into it, while a key is still refused because the record
// is strict.
struct NoFields {};
const TypeDesc& qv_describe(const NoFields*) {
  static const TypeDesc d = Record<NoFields>("NoFields").build();
  return d;
}

// An internally tagged union.
struct Pt {
  std::uint32_t x = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};
// `variant_of` takes the union's name as well, and the length error shows both: "struct variant
// Mark::Pt with 1 element".
const TypeDesc& qv_describe(const Pt*) {
  static const TypeDesc d = Record<Pt>::variant_of("Mark", "Pt").field<&Pt::x>("x").build();
  return d;
}
// Carries no data and has no description of its own; the union registers it with `unit`. The tag
// alone selects it, and `["blank",1]` fails because 0 elements may follow the tag.
struct Blank {
  friend bool operator==(const Blank&, const Blank&) = default;
};
// A distinct type instead of an alias for the variant, so it can carry its own description. The
// inherited constructors let it be built directly from an alternative.
struct Mark : std::variant<Pt, Blank> {
  using variant::variant;
};
// The tag sits among the variant's fields in object form and is the first element in array form:
// `{"kind":"pt","x":1}` and `["pt",1]` are both accepted. With two names the unknown-variant
// message joins them with "or".
const TypeDesc& qv_describe(const Mark*) {
  static const TypeDesc d =
      Union<Mark>("Mark").internally_tagged("kind").variant<Pt>("pt").unit<Blank>("blank").build();
  return d;
}

using testing::via_text;

// One case of a table. `expected` is compared with the whole error text, position included, so a
// change to an input usually moves the column too.
struct Row {
  std::string input;
  std::string expected;  // "" = read
};

// T must be given explicitly, since the braced rows say nothing about it. No output object is
// passed, so `via` reads each row into a fresh T and rows cannot affect one another.
template <class T>
void run(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    // Names the input in a failure report; EXPECT then lets the remaining rows run.
    SCOPED_TRACE(r.input);
    EXPECT_EQ(via_text<T>(r.input), r.expected);
  }
}

// `nest('[', ']', 2)` gives `[[]]`. The n-th opening bracket lies n bytes into the result, which
// the column arithmetic of the nesting tests relies on. `levels` must not be negative, as it is
// converted to an unsigned string length.
std::string nest(char open, char close, int levels, std::string_view inner = "") {
  return std::string(levels, open) + std::string(inner) + std::string(levels, close);
}

// A fault at a byte carries that byte's 1-based column: in `{"v":1}x` the object takes 7 bytes and
// the `x` is at 8. At end of input the column is the number of bytes read on the line, hence 0 for
// an empty text and 3 for three spaces. A byte order mark, a comment and a form feed do not count
// as whitespace.
TEST(TextSourceRules, DocumentAndWhitespace) {
  run<Box<std::uint32_t>>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{\"v\":1}", "expected value at line 1 column 1"},
      {"{\"v\":1}x", "trailing characters at line 1 column 8"},
      {"{\"v\":1} {\"v\":1}", "trailing characters at line 1 column 9"},
      {"{\"v\":1},", "trailing characters at line 1 column 8"},
      {"{\"v\":1} \n\t\r ", ""},
      {" \t\r\n{ \"v\" \n: 1 } ", ""},
      {"/* c */{\"v\":1}", "expected value at line 1 column 1"},
      {"\f{\"v\":1}", "expected value at line 1 column 1"},
  });
}

TEST(TextSourceRules, LinesAndColumns) {
  // Lines count LF only; columns count bytes, so a two-byte character takes two columns.
  run<Box<std::uint32_t>>({
      {"{\r\n\"v\":true}", "invalid type: boolean `true`, expected u32 at line 2 column 8"},
      {"{\r\"v\":true}", "invalid type: boolean `true`, expected u32 at line 1 column 10"},
      {"{\"v\":\"\xC3\xA9\"}", "invalid type: string \"\xC3\xA9\", expected u32 at line 1 column 9"},
      {"{\n\"v\":\n1,\n\"w\":2}", "unknown field `w`, expected `v` at line 4 column 3"},
  });
}

TEST(TextSourceRules, ObjectForm) {
  run<Box<std::uint32_t>>({
      {R"({"\u0076":1})", ""},
      {R"({"V":1})", "unknown field `V`, expected `v` at line 1 column 4"},
      {R"({"v ":1})", "unknown field `v `, expected `v` at line 1 column 5"},
      {R"({"v":1,"v":1})", "duplicate field `v` at line 1 column 10"},
      {R"({"v":1,"v":)", "duplicate field `v` at line 1 column 10"},
      {R"({"v":1,})", "trailing comma at line 1 column 8"},
      {R"({"v":1 "w":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"v":1,1:2})", "key must be a string at line 1 column 8"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"v":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"v":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"v" 1})", "expected `:` at line 1 column 6"},
      {R"({"v")", "EOF while parsing an object at line 1 column 4"},
      {"{}", "missing field `v` at line 1 column 2"},
      {"{\n\n  }", "missing field `v` at line 3 column 3"},
      {R"("x")", "invalid type: string \"x\", expected struct Box at line 1 column 3"},
      {"null", "invalid type: null, expected struct Box at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Box at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
  });
  // Null is judged by the field: the optional `limit` takes it, while the defaulted `tags` and
  // `on` pass it on to their own type, which refuses it. A default covers absence, not null.
  run<Entry>({
      {R"({"name":"a"})", ""},
      {R"({"limit":null,"name":"a"})", ""},
      {R"({"name":"a","tags":null})", "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"name":"a","on":null})", "invalid type: null, expected a boolean at line 1 column 21"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"x":1,"name":"a"})",
       "unknown field `x`, expected one of `name`, `limit`, `tags`, `on` at line 1 column 4"},
      // The first fault in document order wins; an unknown key is reported before a missing field.
      {R"({"on":1,"x":1})", "invalid type: integer `1`, expected a boolean at line 1 column 7"},
      {R"({"limit":1})", "missing field `name` at line 1 column 11"},
  });
  // A key must be UTF-8 like any other string.
  run<Box<std::uint32_t>>({
      {"{\"\xff\":1}", "invalid unicode code point at line 1 column 4"},
  });
  // An empty record still has to look for a key, so `x` is reported like any other unknown field.
  run<NoFields>({
      {"{}", ""},
      {"[]", ""},
      {R"({"x":1})", "unknown field `x`, there are no fields at line 1 column 4"},
  });
}

TEST(TextSourceRules, ArrayForm) {
  // Trailing defaulted elements may be missing, but the array may not run on past the last field.
  // After the fourth element a comma followed by `]` is a trailing comma, and anything else is
  // trailing characters. While elements are still due, a missing comma gets the list's own message
  // instead, as in `["a" 1]`.
  run<Entry>({
      {R"(["a",null])", ""},
      {R"(["a",3,["t"],true])", ""},
      {R"(["a"])", "invalid length 1, expected struct Entry with 4 elements at line 1 column 5"},
      {R"(["a",1,[],true,5])", "trailing characters at line 1 column 16"},
      {R"(["a",1,])", "trailing comma at line 1 column 8"},
      {R"(["a",1,[],true,])", "trailing comma at line 1 column 16"},
      {R"(["a",1,[],true , ])", "trailing comma at line 1 column 18"},
      {R"(["a",1,[],true x])", "trailing characters at line 1 column 16"},
      {R"(["a",1,[],true,  x])", "trailing characters at line 1 column 18"},
      {R"(["a",1,[],true)", "EOF while parsing a list at line 1 column 14"},
      {R"(["a",1)", "EOF while parsing a list at line 1 column 6"},
      {R"(["a" 1])", "expected `,` or `]` at line 1 column 6"},
  });
  // The length in the message is the index of the first element that could not be filled, here 0.
  run<OptFirst>({
      {"[]", "invalid length 0, expected struct OptFirst with 2 elements at line 1 column 2"},
      {R"([null,"b"])", ""},
  });
  // `[1]` reports length 2 although it holds one element: `a` takes index 0, `d` is defaulted at
  // index 1, and `r` is found missing at index 2.
  run<Gap>({
      {R"([1])", "invalid length 2, expected struct Gap with 3 elements at line 1 column 3"},
      {R"([1,true,"r"])", ""},
  });
  // Pins the singular "1 element".
  run<Box<std::string>>({
      {"[]", "invalid length 0, expected struct Box with 1 element at line 1 column 2"},
  });
}

TEST(TextSourceRules, Numbers) {
  // An integer that does not fit is an "invalid value"; a number written with a point or exponent
  // is an "invalid type", even when it is whole, like `1e2`. `-0` becomes a floating point number,
  // which keeps its sign. A list or map is refused before its bracket is consumed, so the column
  // is 5, that of the colon, and not 6.
  run<Box<std::uint32_t>>({
      {R"({"v":4294967295})", ""},
      {R"({"v":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"v":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"v":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
      {R"({"v":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 7"},
      {R"({"v":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 8"},
      {R"({"v":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 8"},
      {R"({"v":true})", "invalid type: boolean `true`, expected u32 at line 1 column 9"},
      {R"({"v":null})", "invalid type: null, expected u32 at line 1 column 9"},
      {R"({"v":[]})", "invalid type: sequence, expected u32 at line 1 column 5"},
      {R"({"v":{}})", "invalid type: map, expected u32 at line 1 column 5"},
      {R"({"v":01})", "invalid number at line 1 column 7"},
      {R"({"v":-})", "invalid number at line 1 column 7"},
      {R"({"v":1.})", "invalid number at line 1 column 8"},
      {R"({"v":1e})", "invalid number at line 1 column 8"},
      {R"({"v":.5})", "expected value at line 1 column 6"},
      {R"({"v":+1})", "expected value at line 1 column 6"},
      {R"({"v":-)", "EOF while parsing a value at line 1 column 6"},
      {R"({"v":1.)", "EOF while parsing a value at line 1 column 7"},
  });
  // Both ends of the range read; the positive end stops one short of the negative one's magnitude.
  run<Box<std::int32_t>>({
      {R"({"v":-2147483648})", ""},
      {R"({"v":2147483647})", ""},
      {R"({"v":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
  });
  // 9223372036854775808 is too large for i64 but still fits u64, so it is kept as an exact integer
  // and refused as a value, not as a floating point type.
  run<Box<std::int64_t>>({
      {R"({"v":9223372036854775807})", ""},
      {R"({"v":-9223372036854775808})", ""},
      {R"({"v":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
  });
  run<Box<std::uint64_t>>({
      {R"({"v":18446744073709551615})", ""},
  });
  run<Box<std::uint16_t>>({
      {R"({"v":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 10"},
  });
  // A scalar of the wrong kind is read to its end first: its own syntax errors win.
  run<Box<std::string>>({
      {R"({"v":01})", "invalid number at line 1 column 7"},
      {R"({"v":1.})", "invalid number at line 1 column 8"},
      {R"({"v":tru})", "expected ident at line 1 column 9"},
      {R"({"v":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 8"},
  });
  // Zero fits the number type and is refused as an invalid value, just like integers outside the
  // u32 range.
  run<Box<NonZeroU32>>({
      {R"({"v":1})", ""},
      {R"({"v":0})", "invalid value: integer `0`, expected a nonzero u32 at line 1 column 6"},
      {R"({"v":-1})", "invalid value: integer `-1`, expected a nonzero u32 at line 1 column 7"},
      {R"({"v":4294967296})", "invalid value: integer `4294967296`, expected a nonzero u32 at line 1 column 15"},
      {R"({"v":1.0})", "invalid type: floating point `1.0`, expected a nonzero u32 at line 1 column 8"},
  });
  // No number stands in for a boolean, and literals are case-sensitive. A wrong byte inside a
  // literal is reported at that byte, whereas a literal cut off by the end of input is an EOF
  // error.
  run<Box<bool>>({
      {R"({"v":1})", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
      {R"({"v":True})", "expected value at line 1 column 6"},
      {R"({"v":fals})", "expected ident at line 1 column 10"},
      {R"({"v":nul)", "EOF while parsing a value at line 1 column 8"},
  });
  // Beyond the exact integers: a double, refused by every integer reader; beyond doubles: an error.
  for (const char* big : {R"({"v":18446744073709551616})", R"({"v":-9223372036854775809})"}) {
    // The inputs are one above the largest u64 and one below the smallest i64, the first integers
    // on either side that no longer have an exact form.
    std::string e = via_text<Box<std::uint64_t>>(big);
    // `rfind` with position 0 can match only at the start, making this a prefix test. Together
    // with the next check it leaves the printed digits and the exact column open.
    EXPECT_EQ(e.rfind("invalid type: floating point `", 0), 0u) << e;
    EXPECT_NE(e.find("`, expected u64 at line 1 column "), std::string::npos) << e;
  }
  EXPECT_EQ(via_text<Box<double>>(R"({"v":1e400})").rfind("number out of range at line 1 column ", 0), 0u);
  Box<double> d;
  EXPECT_EQ(via_text<Box<double>>(R"({"v":3})", &d), "");
  EXPECT_EQ(d.v, 3.0);
  // `d` still holds 3.0 from the previous read, so the 0.0 below shows that a number too small for
  // a double is stored as zero, not rejected.
  EXPECT_EQ(via_text<Box<double>>(R"({"v":1e-400})", &d), "");
  EXPECT_EQ(d.v, 0.0);
}

TEST(TextSourceRules, Strings) {
  run<Box<std::string>>({
      {R"({"v":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})", ""},
      {R"({"v":"\x"})", "invalid escape at line 1 column 8"},
      {R"({"v":"\u12G4"})", "invalid escape at line 1 column 11"},
      {R"({"v":"\u12)", "EOF while parsing a string at line 1 column 10"},
      {R"({"v":"abc)", "EOF while parsing a string at line 1 column 9"},
      {"{\"v\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"v\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
  });
  // Surrogates: the message is fixed, the byte reported is the reader's.
  auto message = [](std::string_view in) {
    std::string e = via_text<Box<std::string>>(in);
    // Cuts off the position. On success `e` is empty, `find` returns npos and `substr` yields the
    // empty string, so "" still means the text was read.
    return e.substr(0, e.find(" at line "));
  };
  // A low surrogate on its own and a high one followed by an escape that is not a low surrogate
  // share one message. A high one followed by no escape gets its own, and the end of input wins
  // over both.
  EXPECT_EQ(message(R"({"v":"\uDC00"})"), "lone leading surrogate in hex escape");
  EXPECT_EQ(message(R"({"v":"\uD800\u0041"})"), "lone leading surrogate in hex escape");
  EXPECT_EQ(message(R"({"v":"\uD800x"})"), "unexpected end of hex escape");
  EXPECT_EQ(message(R"({"v":"\uD800)"), "EOF while parsing a string");
  // How a found string is shown: quotes, backslashes, LF, CR and TAB escaped.
  EXPECT_EQ(via_text<Box<std::uint32_t>>(R"({"v":"a\"b\\c\nd\re\tf"})"),
            "invalid type: string \"a\\\"b\\\\c\\nd\\re\\tf\", expected u32 at line 1 column 23");
  Box<std::string> s;
  EXPECT_EQ(via_text<Box<std::string>>(R"({"v":"\u0041\n"})", &s), "");
  // The field holds the decoded characters, not the escapes as written.
  EXPECT_EQ(s.v, "A\n");
}

TEST(TextSourceRules, ListsAndMaps) {
  // A comma before `]` has its own message, but a comma where an element is due is just "expected
  // value", as in `[,1]` and `[1,,]`. After `[1` the end of input is a list error; after `[1,` it
  // is a value error, because an element is then awaited.
  run<Box<std::vector<std::uint32_t>>>({
      {R"({"v":[]})", ""},
      {R"({"v":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"v":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"v":[,1]})", "expected value at line 1 column 7"},
      {R"({"v":[1,,]})", "expected value at line 1 column 9"},
      {R"({"v":[1)", "EOF while parsing a list at line 1 column 7"},
      {R"({"v":[1,)", "EOF while parsing a value at line 1 column 8"},
      {R"({"v":{}})", "invalid type: map, expected a sequence at line 1 column 5"},
      {R"({"v":"ab"})", "invalid type: string \"ab\", expected a sequence at line 1 column 9"},
      {R"({"v":[1,"a"]})", "invalid type: string \"a\", expected u32 at line 1 column 11"},
  });
  // Map errors match those of records for separators and end of input, while a bad value is
  // reported from inside the map, at the last byte of `-1`.
  run<Box<std::map<std::string, std::uint32_t>>>({
      {R"({"v":{}})", ""},
      {R"({"v":[]})", "invalid type: sequence, expected a map at line 1 column 5"},
      {R"({"v":{"a":1,}})", "trailing comma at line 1 column 13"},
      {R"({"v":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"v":{"a":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {R"({"v":{"a":1)", "EOF while parsing an object at line 1 column 11"},
  });
  Box<std::map<std::string, std::uint32_t>> m;
  ASSERT_EQ(via_text(R"({"v":{"b":1,"a":2,"ab":3,"a":4}})", &m), "");
  // Copied into a vector so that iteration order is compared too. The map sorts its keys, and the
  // repeated `a` ends with its last value, 4, where a record would report a duplicate field.
  std::vector<std::pair<std::string, std::uint32_t>> got(m.v.begin(), m.v.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint32_t>>{{"a", 4}, {"ab", 3}, {"b", 1}}));
  // Inside a JSON value the document order stays, and a repeated key keeps its first place.
  Box<json::Value> any;
  ASSERT_EQ(via_text(R"({"v":{"b":1,"a":2,"b":3}})", &any), "");
  // `b` keeps its first position but takes the later value 3.
  EXPECT_EQ(json::to_string(any.v), R"({"b":3,"a":2})");
}

TEST(TextSourceRules, PairOfStrings) {
  // A pair is read as an array of exactly two elements. Too few gives the length found; a third is
  // trailing characters at its first byte, column 15.
  run<Box<std::pair<std::string, std::string>>>({
      {R"({"v":["a","b"]})", ""},
      {R"({"v":["a"]})", "invalid length 1, expected a tuple of size 2 at line 1 column 10"},
      {R"({"v":[]})", "invalid length 0, expected a tuple of size 2 at line 1 column 7"},
      {R"({"v":["a","b","c"]})", "trailing characters at line 1 column 15"},
      {R"({"v":["a","b",]})", "trailing comma at line 1 column 15"},
      {R"({"v":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 11"},
      {R"({"v":"ab"})", "invalid type: string \"ab\", expected a tuple of size 2 at line 1 column 9"},
  });
}

TEST(TextSourceRules, NamedValues) {
  // A name is accepted as a plain string or as an object with that one key and a null value. Other
  // kinds of value give "expected value" at their first byte, not a type error. The object must
  // close right after the null, so a second key fails at the comma, column 17, and an unknown name
  // is reported at the key before its value is looked at.
  run<Box<Color>>({
      {R"({"v":"red"})", ""},
      {R"({"v":{"blue":null}})", ""},
      {R"({"v": { "blue" : null } })", ""},
      {R"({"v":"Red"})", "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 10"},
      {R"({"v":{"pink":null}})", "unknown variant `pink`, expected one of `red`, `green`, `blue` at line 1 column 12"},
      {R"({"v":{"red":1}})", "invalid type: integer `1`, expected unit at line 1 column 13"},
      {R"({"v":{"red":{}}})", "invalid type: map, expected unit at line 1 column 12"},
      {R"({"v":{}})", "expected value at line 1 column 7"},
      {R"({"v":{1:null}})", "key must be a string at line 1 column 7"},
      {R"({"v":{"red":null,"green":null}})", "expected value at line 1 column 17"},
      {R"({"v":{"red" null}})", "expected `:` at line 1 column 13"},
      {R"({"v":1})", "expected value at line 1 column 6"},
      {R"({"v":null})", "expected value at line 1 column 6"},
      {R"({"v":[]})", "expected value at line 1 column 6"},
      {R"({"v":{)", "EOF while parsing an object at line 1 column 6"},
      {R"({"v":{"red")", "EOF while parsing an object at line 1 column 11"},
      {R"({"v":{"red":)", "EOF while parsing a value at line 1 column 12"},
      {R"({"v":{"red":null)", "EOF while parsing an object at line 1 column 16"},
      {R"({"v":)", "EOF while parsing a value at line 1 column 5"},
  });
  run<Box<Nothing>>({
      {R"({"v":"x"})", "unknown variant `x`, there are no variants at line 1 column 8"},
  });
  run<Box<Scope>>({
      {R"({"v":"window"})", "unknown variant `window`, expected `container` at line 1 column 13"},
  });
}

TEST(TextSourceRules, InternallyTaggedUnion) {
  auto message = [](std::string_view in) {
    // Drops the position so that these checks cover the wording alone; positions are checked
    // separately below.
    std::string e = via_text<Mark>(in);
    return e.substr(0, e.find(" at line "));
  };
  EXPECT_EQ(message(R"({"kind":"pt","x":1})"), "");
  // The tag may follow the fields it governs, so fields met earlier have to be buffered until the
  // variant is known.
  EXPECT_EQ(message(R"({"x":1,"kind":"pt"})"), "");
  EXPECT_EQ(message(R"(["pt",1])"), "");
  EXPECT_EQ(message(R"({"kind":"blank"})"), "");
  EXPECT_EQ(message(R"({"x":1})"), "missing field `kind`");
  // An empty array lacks the tag itself, so this is a missing field and not a length error.
  EXPECT_EQ(message("[]"), "missing field `kind`");
  EXPECT_EQ(message(R"({"kind":5})"), "invalid type: integer `5`, expected variant identifier");
  EXPECT_EQ(message(R"({"kind":"Pt"})"), "unknown variant `Pt`, expected `pt` or `blank`");
  EXPECT_EQ(message(R"({"kind":"pt","kind":"pt","x":1})"), "duplicate field `kind`");
  EXPECT_EQ(message(R"({"kind":"pt"})"), "missing field `x`");
  EXPECT_EQ(message(R"({"kind":"pt","x":1,"y":2})"), "unknown field `y`, expected `x`");
  // The tag is not counted: after `"pt"` no elements are left, hence length 0.
  EXPECT_EQ(message(R"(["pt"])"), "invalid length 0, expected struct variant Mark::Pt with 1 element");
  EXPECT_EQ(message("5"), "invalid type: integer `5`, expected internally tagged enum Mark");
  // Every error of a text read carries a position.
  // Text positions: the tag where it is read; the variant's own faults at the end of the buffered value.
  EXPECT_EQ(via_text<Mark>(R"({"x":1,"kind":5})"),
            "invalid type: integer `5`, expected variant identifier at line 1 column 15");
  EXPECT_EQ(via_text<Mark>(R"({"x":1})"), "missing field `kind` at line 1 column 7");
  // The unknown key ends at column 22, but the error carries 25, the closing brace, because the
  // variant is read from the buffer once the whole object has been consumed.
  EXPECT_EQ(via_text<Mark>(R"({"kind":"pt","x":1,"y":2})"), "unknown field `y`, expected `x` at line 1 column 25");
  // Buffered elements can be counted, so a surplus is a length error here, where a record read
  // straight from text reports trailing characters. The two elements after the tag make the length
  // 2.
  EXPECT_EQ(via_text<Mark>(R"(["pt",1,2])"), "invalid length 2, expected 1 element in sequence at line 1 column 10");
  // Syntax faults are met while buffering, so unlike the variant's own faults they keep their
  // exact position: the `1` of `01` is column 19.
  run<Mark>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"kind":"pt","x":1} x)", "trailing characters at line 1 column 21"},
      {R"({"kind":"pt","x":1,})", "trailing comma at line 1 column 20"},
      {R"({"kind":"pt","x":1)", "EOF while parsing an object at line 1 column 18"},
      {R"({"kind":"pt","x":01})", "invalid number at line 1 column 19"},
      {R"({"kind")", "EOF while parsing an object at line 1 column 7"},
      {R"({"kind":)", "EOF while parsing a value at line 1 column 8"},
      {R"(["pt",1,])", "trailing comma at line 1 column 9"},
      {R"(["blank"])", ""},
      {R"(["blank",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 11"},
  });
  // The buffered value spends nesting levels like any other: here the 128th level is the 126th array.
  const std::string head = R"({"v":{"kind":"pt","x":1,"y":)";
  // `head` is 28 bytes and the 125 bracket pairs take 250, so the union's closing brace is column
  // 279. The outer object and the union use two levels, putting the innermost array at level 127.
  EXPECT_EQ(via_text<Box<Mark>>(head + nest('[', ']', 125) + "}}"),
            "unknown field `y`, expected `x` at line 1 column 279");
  // One more array reaches level 128 at its opening bracket, column 28 + 126 = 154, and the limit
  // error comes before the unknown field can be noticed.
  EXPECT_EQ(via_text<Box<Mark>>(head + nest('[', ']', 126) + "}}"), "recursion limit exceeded at line 1 column 154");
}

// Skipped values go through checks with partly different messages from read ones: `[1,]` gives
// "expected value" instead of a trailing comma, and input ending in `1.` is an invalid number
// instead of an EOF error. Unknown keys may repeat, as `x` does, but a repeated known key is still
// a duplicate.
TEST(TextSourceRules, Nesting) {
  // The outer object is level 1: 126 arrays inside it are read, a 127th is the 128th level.
  std::string ok = "{\"v\":" + nest('[', ']', 126) + "}";
  // `{"v":` takes 5 bytes, so the 127th bracket, the first one too deep, is column 132.
  std::string deep = "{\"v\":" + nest('[', ']', 127) + "}";
  EXPECT_EQ(via_text<Box<json::Value>>(ok), "");
  EXPECT_EQ(via_text<Box<json::Value>>(deep), "recursion limit exceeded at line 1 column 132");
  // The vector's own bracket is one of the 127, so a typed list uses up a level just as an untyped
  // one does, and the error lands on the same column.
  EXPECT_EQ(via_text<Box<std::vector<json::Value>>>("{\"v\":" + nest('[', ']', 127) + "}"),
            "recursion limit exceeded at line 1 column 132");
  // Skipped values of a lenient record count towards the same limit as read ones, and are still checked.
  run<Lenient>({
      {"{\"x\":" + nest('[', ']', 126) + ",\"id\":\"a\"}", ""},
      {"{\"x\":" + nest('[', ']', 127) + ",\"id\":\"a\"}", "recursion limit exceeded at line 1 column 132"},
      {"{\"x\":" + nest('[', ']', 1000) + ",\"id\":\"a\"}", "recursion limit exceeded at line 1 column 132"},
      {R"({"x":{"deep":[1,{"y":null}]},"id":"a","x":2})", ""},
      {R"({"id":"a","x":[1,]})", "expected value at line 1 column 18"},
      {R"({"id":"a","x":{"a":1,}})", "key must be a string at line 1 column 22"},
      {R"({"id":"a","x":})", "expected value at line 1 column 15"},
      {R"({"id":"a","x":[1 2]})", "expected `,` or `]` at line 1 column 18"},
      {R"({"id":"a","x":"\q"})", "invalid escape at line 1 column 17"},
      {R"({"id":"a","x":01})", "invalid number at line 1 column 16"},
      {R"({"id":"a","x":1.)", "invalid number at line 1 column 16"},
      {R"({"id":"a","x":nul})", "expected ident at line 1 column 18"},
      {R"({"id":"a","x":-)", "invalid number at line 1 column 15"},
      {R"({"id":"a","x":"a)", "EOF while parsing a string at line 1 column 16"},
      // Skipping checks escapes but not how surrogate escapes pair up.
      {R"({"id":"a","x":"\udc00"})", ""},
      {R"({"id":"a","x":"\ud800x"})", ""},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"Id":"a"})", "missing field `id` at line 1 column 10"},
  });
}

}  // namespace qv::codec::source_rules_text
