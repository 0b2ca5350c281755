// Reading request bodies straight from JSON text: the order of checks in both forms of a record,
// lenient records, enumerations from text, the kind, position and path that every failure
// carries (also for failures raised inside a value that was first held whole), and the texts that
// describe the value met.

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

namespace qv::codec::body_rules {
namespace {

using testing::via_content;
using testing::via_text;

// ---- small described types ---------------------------------------------------------------------

enum class Kind : std::uint8_t { Json, Md };
const TypeDesc& qv_describe(const Kind*) {
  static const TypeDesc d = Enumeration<Kind>("Kind", {"json", "md"}).build();
  return d;
}

struct Entry {
  std::string id;
  Kind kind = Kind::Json;
  std::uint32_t size = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};
const TypeDesc& qv_describe(const Entry*) {
  static const TypeDesc d = Record<Entry>("Entry")
                                .field<&Entry::id>("id")
                                .field<&Entry::kind>("kind")
                                .field<&Entry::size>("size", {.presence = Presence::Defaulted})
                                .build();
  return d;
}

// A note held whole first (it is named by its "type"), then read from that buffered value.
struct Note {
  std::string text;
  friend bool operator==(const Note&, const Note&) = default;
};
const TypeDesc& qv_describe(const Note*) {
  static const TypeDesc d = Record<Note>::variant_of("Item", "Note").field<&Note::text>("text").build();
  return d;
}
struct Item : std::variant<Note> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Item*) {
  static const TypeDesc d = Union<Item>("Item").internally_tagged("type").variant<Note>("note").build();
  return d;
}

struct Storage {
  std::vector<Entry> entries;
  std::optional<Item> item;
  std::map<std::string, std::uint32_t> sizes;
  json::Value extra;
  friend bool operator==(const Storage&, const Storage&) = default;
};
const TypeDesc& qv_describe(const Storage*) {
  constexpr FieldOpts kDef{.presence = Presence::Defaulted};
  static const TypeDesc d = Record<Storage>("Storage")
                                .field<&Storage::entries>("entries")
                                .field<&Storage::item>("item", kDef)
                                .field<&Storage::sizes>("sizes", kDef)
                                .field<&Storage::extra>("extra", kDef)
                                .build();
  return d;
}

struct Body {
  Storage storage;
  friend bool operator==(const Body&, const Body&) = default;
};
const TypeDesc& qv_describe(const Body*) {
  static const TypeDesc d = Record<Body>("Body").field<&Body::storage>("storage").build();
  return d;
}

struct Loose {
  std::string id;
  friend bool operator==(const Loose&, const Loose&) = default;
};
const TypeDesc& qv_describe(const Loose*) {
  static const TypeDesc d = Record<Loose>("Loose").field<&Loose::id>("id").lenient().build();
  return d;
}

// A record that holds records of its own kind, for the nesting limit.
struct Node {
  std::vector<Node> c;
  friend bool operator==(const Node&, const Node&);
};
bool operator==(const Node& a, const Node& b) { return a.c == b.c; }
const TypeDesc& qv_describe(const Node*) {
  static const TypeDesc d = Record<Node>("Node").field<&Node::c>("c", {.presence = Presence::Defaulted}).build();
  return d;
}

// ---- helpers -----------------------------------------------------------------------------------

struct Outcome {
  std::string rendered;  // "" on success
  ErrorKind kind = ErrorKind::Data;
};
template <class T>
Outcome read_body(std::string_view text) {
  T out{};
  auto r = from_text(text, out);
  if (r) return {};
  return {r.error().rendered(), r.error().kind};
}

struct Case {
  std::string input;
  std::string rendered;
  ErrorKind kind = ErrorKind::Data;
};
template <class T>
void expect_bodies(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome o = read_body<T>(c.input);
    EXPECT_EQ(o.rendered, c.rendered);
    if (!c.rendered.empty()) {
      EXPECT_EQ(o.kind, c.kind);
    }
  }
}

constexpr ErrorKind kData = ErrorKind::Data;
constexpr ErrorKind kSyntax = ErrorKind::Syntax;
constexpr ErrorKind kEof = ErrorKind::Eof;

// ---- the object form --------------------------------------------------------------------------

TEST(BodyObjectForm, ChecksInDocumentOrder) {
  expect_bodies<Entry>({
      {R"({"id":"a","kind":"md"})", ""},
      {R"({"\u0069d":"a","kind":"md"})", ""},
      {"{}", "missing field `id` at line 1 column 2", kData},
      {"{\n  \"kind\": \"md\"\n}", "missing field `id` at line 3 column 1", kData},
      // An unknown key fails before its value is read, however malformed that value is.
      {R"({"x":[1,,})", "x: unknown field `x`, expected one of `id`, `kind`, `size` at line 1 column 4", kData},
      {R"({"ID":"a"})", "ID: unknown field `ID`, expected one of `id`, `kind`, `size` at line 1 column 5", kData},
      // A repeated key fails at the key, before its second value, also after a null first value.
      {R"({"id":"a","id":})", "duplicate field `id` at line 1 column 14", kData},
      {R"({"id":null,"id":"a"})", "id: invalid type: null, expected a string at line 1 column 10", kData},
      {R"({"size":null,"id":"a"})", "size: invalid type: null, expected u32 at line 1 column 12", kData},
      {R"({"id":"a","kind":"md","size":1,"size":2})", "duplicate field `size` at line 1 column 37", kData},
      {R"({"id":"a","kind":5})", "kind: expected value at line 1 column 18", kSyntax},
      {R"({"id":"a" "kind":"md"})", "expected `,` or `}` at line 1 column 11", kSyntax},
      {R"({"id":"a",})", "trailing comma at line 1 column 11", kSyntax},
      {R"({"id" "a"})", "id: expected `:` at line 1 column 7", kSyntax},
      {R"({"id":"a",5:1})", "key must be a string at line 1 column 11", kSyntax},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9", kEof},
      {R"({"id":"a)", "id: EOF while parsing a string at line 1 column 8", kEof},
  });
}

TEST(BodyObjectForm, LenientRecordsDropOtherKeys) {
  expect_bodies<Loose>({
      {R"({"id":"a","x":1,"x":[{"y":null}],"x":"z"})", ""},
      {R"({"x":{"deep":[1,2,{"z":true}]},"id":"a"})", ""},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14", kData},
      {R"({"x":1})", "missing field `id` at line 1 column 7", kData},
  });
  // Dropped values are still checked, where they stand.
  for (const char* input : {R"({"id":"a","x":[1,]})", R"({"id":"a","x":tru})", R"({"id":"a","x":[1 2]})"}) {
    SCOPED_TRACE(input);
    Outcome o = read_body<Loose>(input);
    EXPECT_EQ(o.kind, kSyntax);
    EXPECT_TRUE(o.rendered.ends_with(" at line 1 column 18")) << o.rendered;
  }
}

// ---- the array form ---------------------------------------------------------------------------

TEST(BodyArrayForm, ShortLongAndTrailingComma) {
  expect_bodies<Entry>({
      {R"(["a","md"])", ""},
      {R"(["a","md",3])", ""},
      {R"(["a"])", "invalid length 1, expected struct Entry with 3 elements at line 1 column 5", kData},
      {"[ ]", "invalid length 0, expected struct Entry with 3 elements at line 1 column 3", kData},
      // A surplus element: "trailing characters" at its first byte; from buffered content a length.
      {R"(["a","md",3, 4])", "trailing characters at line 1 column 14", kSyntax},
      {R"(["a","md",3,])", "trailing comma at line 1 column 13", kSyntax},
      // An error inside an element comes first.
      {R"(["a","xml",3,4])", "[1]: unknown variant `xml`, expected `json` or `md` at line 1 column 10", kData},
      {R"(["a","md")", "[2]: EOF while parsing a list at line 1 column 9", kEof},
  });
  EXPECT_EQ(via_content<Entry>(R"(["a","md",3,4])"), "invalid length 4, expected 3 elements in sequence");
}

// ---- enumerations from text --------------------------------------------------------------------

TEST(BodyEnumerations, NameOrOneKeyObjectWithNull) {
  expect_bodies<Kind>({
      {R"("md")", ""},
      {R"({"md":null})", ""},
      {R"({"md":{}})", "md: invalid type: map, expected unit at line 1 column 6", kData},
      {R"({"md":1})", "md: invalid type: integer `1`, expected unit at line 1 column 7", kData},
      {R"({"md":null)", "EOF while parsing an object at line 1 column 10", kEof},
      {"{}", "expected value at line 1 column 2", kSyntax},
      {"5", "expected value at line 1 column 1", kSyntax},
      {"null", "expected value at line 1 column 1", kSyntax},
      {"", "EOF while parsing a value at line 1 column 0", kEof},
      {R"("txt")", "unknown variant `txt`, expected `json` or `md` at line 1 column 5", kData},
      {R"({"txt":null})", "unknown variant `txt`, expected `json` or `md` at line 1 column 6", kData},
  });
}

// ---- positions and paths ----------------------------------------------------------------------

TEST(BodyPaths, RenderedWithTheirPositions) {
  expect_bodies<Body>({
      {R"({"storage":{"entries":[{"id":"a","kind":"md"}]}})", ""},
      {"{\"storage\":{\"entries\":[\n"
       "  {\"id\":\"a\",\"kind\":\"md\"},\n"
       "  {\"id\":\"b\",\"kind\":\"json\"},\n"
       "  {\"id\":\"c\",\"kind\":\"xml\"}\n"
       "]}}",
       "storage.entries[2].kind: unknown variant `xml`, expected `json` or `md` at line 4 column 24", kData},
      {"{\"storage\":{\"entries\":[\n  {\"id\":\"a\",\n   \"size\":1}]}}",
       "storage.entries[0]: missing field `kind` at line 3 column 12", kData},
      {R"({"storage":{"entries":[],"bogus":1}})",
       "storage.bogus: unknown field `bogus`, expected one of `entries`, `item`, `sizes`, `extra` at line 1 column 32",
       kData},
      {R"({"storage":{"entries":[],"entries":[]}})", "storage: duplicate field `entries` at line 1 column 34", kData},
      {R"({"storage":{"entries":[["a"]]}})",
       "storage.entries[0]: invalid length 1, expected struct Entry with 3 elements at line 1 column 28", kData},
      {R"({"storage":{"entries":[],"sizes":{"a":1,"b":-1}}})",
       "storage.sizes.b: invalid value: integer `-1`, expected u32 at line 1 column 46", kData},
      // Syntax errors: looking for a key gives a placeholder, looking for an element that index.
      {R"({"storage":{"entries":[] "x":1}})", "storage.?: expected `,` or `}` at line 1 column 26", kSyntax},
      {R"({"storage":{"entries":[{"id":"a","kind":"md"} 1]}})",
       "storage.entries[1]: expected `,` or `]` at line 1 column 47", kSyntax},
      // Only blanks may follow the body; what does is refused without a path.
      {R"({"storage":{"entries":[]}} {})", "trailing characters at line 1 column 28", kSyntax},
      {"   ", "EOF while parsing a value at line 1 column 3", kEof},
      {R"("x")", R"(invalid type: string "x", expected struct Body at line 1 column 3)", kData},
  });
}

TEST(BodyPaths, ColumnsCountBytes) {
  // "é" is two bytes: the error after it is one column further than its characters.
  expect_bodies<Entry>({
      {R"({"id":"é","kind":1})", "kind: expected value at line 1 column 19", kSyntax},
      {R"({"id":"e","kind":1})", "kind: expected value at line 1 column 18", kSyntax},
  });
}

TEST(BodyPaths, FailuresInsideAValueHeldWhole) {
  // The note is held whole before it is read: its failures point at its last byte.
  expect_bodies<Storage>({
      {R"({"entries":[],"item":{"type":"note","text":"a"}})", ""},
      {R"({"entries":[],"item":{"type":"note","text":5}})",
       "item: invalid type: integer `5`, expected a string at line 1 column 45", kData},
      {R"({"entries":[],"item":{"text":"a"}    })", "item: missing field `type` at line 1 column 33", kData},
      {R"({"entries":[],"item":["note"]})",
       "item: invalid length 0, expected struct variant Item::Note with 1 element at line 1 column 29", kData},
      // Its own syntax errors keep their own text and position, found while it is being held.
      {R"({"entries":[],"item":{"type":"note","text":}})", "item.text: expected value at line 1 column 44", kSyntax},
  });
}

TEST(BodyPaths, NestingLimit) {
  // Every array or object counts, whatever reads it: 127 may be open at once, the 128th fails.
  auto nested = [](int levels) {
    std::string s = R"({"entries":[],"extra":)";
    s += std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    return s;
  };
  EXPECT_EQ(read_body<Storage>(nested(127)).rendered, "");
  Outcome o = read_body<Storage>(nested(128));
  EXPECT_EQ(o.rendered, "extra: recursion limit exceeded at line 1 column 149");
  EXPECT_EQ(o.kind, kSyntax);
}

TEST(BodyPaths, NestingLimitCountsRecordsAndLists) {
  // m records each holding a list: 2m levels; an innermost {} adds one.
  auto nodes = [](int m, const char* innermost) {
    std::string s;
    for (int i = 0; i < m; ++i) s += R"({"c":[)";
    s += innermost;
    for (int i = 0; i < m; ++i) s += "]}";
    return s;
  };
  EXPECT_EQ(read_body<Node>(nodes(63, "{}")).rendered, "");  // 127 levels
  std::string text = nodes(63, R"({"c":[]})");               // 128 levels
  Outcome o = read_body<Node>(text);
  EXPECT_EQ(o.kind, kSyntax);
  EXPECT_TRUE(o.rendered.ends_with("recursion limit exceeded at line 1 column " + std::to_string(63 * 6 + 6)))
      << o.rendered;
}

// ---- what the value met is called -------------------------------------------------------------

TEST(BodyDescriptions, FoundValues) {
  expect_bodies<Entry>({
      {R"({"id":1.5})", "id: invalid type: floating point `1.5`, expected a string at line 1 column 9", kData},
      {R"({"id":2.0})", "id: invalid type: floating point `2.0`, expected a string at line 1 column 9", kData},
      {R"({"id":-7})", "id: invalid type: integer `-7`, expected a string at line 1 column 8", kData},
      {R"({"id":false})", "id: invalid type: boolean `false`, expected a string at line 1 column 11", kData},
      {R"({"id":[]})", "id: invalid type: sequence, expected a string at line 1 column 6", kData},
      {R"({"id":"a","kind":"md","size":"q\"\\\t\n\r\u0000\u0001"})",
       R"(size: invalid type: string "q\"\\\t\n\r\0\u{1}", expected u32 at line 1 column 54)", kData},
      {R"({"id":"a","kind":"md","size":1.0})",
       "size: invalid type: floating point `1.0`, expected u32 at line 1 column 32", kData},
      {R"({"id":"a","kind":"md","size":-1})", "size: invalid value: integer `-1`, expected u32 at line 1 column 31",
       kData},
      {R"({"id":"a","kind":"md","size":18446744073709551616})",
       "size: invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 49", kData},
  });
}

// ---- maps and any values ----------------------------------------------------------------------

TEST(BodyMaps, RepeatedKeys) {
  Storage s;
  ASSERT_EQ(via_text<Storage>(R"({"entries":[],"sizes":{"b":1,"a":2,"b":3},"extra":{"b":1,"a":2,"b":3}})", &s), "");
  EXPECT_EQ(s.sizes, (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 3}}));
  // Any value: the first place of a key, with its last value.
  EXPECT_EQ(json::to_string(s.extra), R"({"b":3,"a":2})");
}

}  // namespace
}  // namespace qv::codec::body_rules
