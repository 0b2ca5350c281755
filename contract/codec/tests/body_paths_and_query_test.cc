// Request bodies read from JSON text with the path of the value at fault, and query strings read into
// lenient records. The rendered error is "path: message at line L column C" (no path for faults of
// the top-level record itself); its kind separates data errors from malformed or cut-short text.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"

namespace qv::codec::source_rules_body {

// Checks how faults in request bodies and query strings are located, worded and classed. A body
// goes through from_text, and its error is reduced to the rendered line and its kind, which tables
// of rows compare. A query goes through from_query into a lenient record, and its errors must
// carry no position. The record types differ in what they let a caller leave out, repeat or add,
// so the same key fault can be refused by one and skipped by another.
enum class Mode : std::uint8_t { Fast, Safe };
const TypeDesc& qv_describe(const Mode*) {
  static const TypeDesc d = Enumeration<Mode>("Mode", {"fast", "safe"}).build();
  return d;
}

// `size` is declared without options, and as an optional it may be left out: `{"name":"x"}` is a
// complete item.
struct Item {
  std::string name;
  std::optional<std::uint32_t> size;
};
const TypeDesc& qv_describe(const Item*) {
  static const TypeDesc d = Record<Item>("Item").field<&Item::name>("name").field<&Item::size>("size").build();
  return d;
}

// A list, a map and an enumeration give the three shapes of path below `args`: an index as in
// `items[1]`, a map key as in `counts.k`, and a plain field name.
struct Args {
  std::vector<Item> items;
  std::map<std::string, std::uint32_t> counts;
  Mode mode = Mode::Fast;
};
const TypeDesc& qv_describe(const Args*) {
  static const TypeDesc d = Record<Args>("Args")
                                .field<&Args::items>("items")
                                .field<&Args::counts>("counts", {.presence = Presence::Defaulted})
                                .field<&Args::mode>("mode", {.presence = Presence::Defaulted})
                                .build();
  return d;
}

// A strict body: required, optional, defaulted, nested.
struct InvokeBody {
  std::string action;
  Args args;
  // An optional without options may be missing from an object but not from an array:
  // `["a",{"items":[]}]` is refused with length 2, and adding a null for `note` makes it read.
  // `dry`, being Defaulted, may be missing from both.
  std::optional<std::string> note;
  bool dry = false;
};
const TypeDesc& qv_describe(const InvokeBody*) {
  static const TypeDesc d = Record<InvokeBody>("InvokeBody")
                                .field<&InvokeBody::action>("action")
                                .field<&InvokeBody::args>("args")
                                .field<&InvokeBody::note>("note")
                                .field<&InvokeBody::dry>("dry", {.presence = Presence::Defaulted})
                                .build();
  return d;
}

// A lenient body of one field.
struct PollBody {
  std::string code;
};
const TypeDesc& qv_describe(const PollBody*) {
  static const TypeDesc d = Record<PollBody>("PollBody").field<&PollBody::code>("code").lenient().build();
  return d;
}

// Holds any JSON, so nesting alone can make it fail. The body's object is level 1, which leaves
// 126 arrays inside it. With 127 the last bracket is level 128, at column 132: five characters of
// `{"v":` and then 127 brackets.
struct Deep {
  json::Value v;
};
const TypeDesc& qv_describe(const Deep*) {
  static const TypeDesc d = Record<Deep>("Deep").field<&Deep::v>("v").build();
  return d;
}

// A required field that admits null: null is none, but the key must be there.
struct Answer {
  std::optional<std::string> choice;
};
const TypeDesc& qv_describe(const Answer*) {
  // Required overrides the leniency an optional has by itself: `{}` now fails for the missing key,
  // while `{"choice":null}` still reads as none.
  static const TypeDesc d =
      Record<Answer>("Answer").field<&Answer::choice>("choice", {.presence = Presence::Required}).build();
  return d;
}

// A query record (lenient, all names matched like keys).
struct ListQuery {
  std::optional<std::string> prefix;
  std::optional<bool> resolved;
  std::optional<std::uint32_t> limit;
};
// All three fields are optionals without options, so an empty query string is a complete record.
const TypeDesc& qv_describe(const ListQuery*) {
  static const TypeDesc d = Record<ListQuery>("ListQuery")
                                .field<&ListQuery::prefix>("prefix")
                                .field<&ListQuery::resolved>("resolved")
                                .field<&ListQuery::limit>("limit")
                                .lenient()
                                .build();
  return d;
}

// `kind` keeps its Data default when the read succeeds and says nothing then; look at it only if
// `rendered` is not empty.
struct Outcome {
  std::string rendered;  // "" when read
  ErrorKind kind = ErrorKind::Data;
};

// Reads into `out` when one is given and into a local otherwise, so tables can ignore the record
// and single tests can inspect it. Success is the default Outcome.
template <class T>
Outcome body(std::string_view text, T* out = nullptr) {
  T tmp{};
  auto r = from_text(text, out ? *out : tmp);
  if (r) return {};
  return {r.error().rendered(), r.error().kind};
}

template <class T>
std::string query(std::string_view q, T* out = nullptr) {
  T tmp{};
  auto r = from_query(q, out ? *out : tmp);
  if (r) return "";
  // Checked inside the helper, so each failing query in the tests also proves that its error has
  // no line or column.
  EXPECT_FALSE(r.error().has_position()) << r.error().rendered();
  return r.error().rendered();
}

struct Row {
  std::string input;
  std::string rendered;
  ErrorKind kind = ErrorKind::Data;
};

template <class T>
void run(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    Outcome o = body<T>(r.input);
    EXPECT_EQ(o.rendered, r.rendered);
    // The kind is compared only for rows that expect an error; on success there is none to
    // compare.
    if (!r.rendered.empty()) {
      EXPECT_EQ(o.kind, r.kind) << o.rendered;
    }
  }
}

// Data is for well-formed text whose value does not fit, Syntax for text that breaks the grammar
// or goes past the record, Eof for text that stops too soon.
constexpr auto kData = ErrorKind::Data;
constexpr auto kSyntax = ErrorKind::Syntax;
constexpr auto kEof = ErrorKind::Eof;

TEST(BodySourceRules, LocationsAndKinds) {
  // Positions follow the point where the reader notices the fault. A missing `items` shows only at
  // the closing brace of `args`, column 23, but a repeated one at the end of the second key,
  // column 40, before its value. Extra array elements are trailing characters here, a Syntax
  // error, where buffered content reports a length.
  run<InvokeBody>({
      {R"({"action":"a","args":{"items":[]}})", ""},
      {R"({"action":"a","args":{"items":[{"name":"x"},{"name":"y","size":-1}]}})",
       "args.items[1].size: invalid value: integer `-1`, expected u32 at line 1 column 65", kData},
      {R"({"action":"a","args":{"items":[{"name":1}]}})",
       "args.items[0].name: invalid type: integer `1`, expected a string at line 1 column 40", kData},
      {R"({"action":"a","args":{"items":[],"counts":{"k":"v"}}})",
       "args.counts.k: invalid type: string \"v\", expected u32 at line 1 column 50", kData},
      {R"({"action":"a","args":{"items":[],"mode":"slow"}})",
       "args.mode: unknown variant `slow`, expected `fast` or `safe` at line 1 column 46", kData},
      // Missing and repeated fields are located at their record; an undeclared key at itself.
      {R"({"action":"a","args":{}})", "args: missing field `items` at line 1 column 23", kData},
      {R"({"action":"a","args":{"items":[],"items":[]}})", "args: duplicate field `items` at line 1 column 40", kData},
      {R"({"action":"a","args":{"items":[{"name":"x","Name":"y"}]}})",
       "args.items[0].Name: unknown field `Name`, expected `name` or `size` at line 1 column 49", kData},
      {R"({"args":{"items":[]}})", "missing field `action` at line 1 column 21", kData},
      {R"("a")", "invalid type: string \"a\", expected struct InvokeBody at line 1 column 3", kData},
      // The positional form: element positions are path segments (the element looked for, at its end).
      {R"(["a",{"items":[]},null])", ""},
      {R"(["a",[[["x",5,1]]]])",
       "[1][0][0]: trailing characters at line 1 column 15", kSyntax},
      {R"(["a",[[["x","5"]]]])",
       "[1][0][0][1]: invalid type: string \"5\", expected u32 at line 1 column 15", kData},
      {R"(["a",{"items":[]}])", "invalid length 2, expected struct InvokeBody with 4 elements at line 1 column 18", kData},
      {R"(["a",{"items":[]},null,true,1])", "trailing characters at line 1 column 29", kSyntax},
      {R"(["a",{"items":[]})", "[2]: EOF while parsing a list at line 1 column 17", kEof},
      // Malformed or cut-short text, and text after the record.
      {"", "EOF while parsing a value at line 1 column 0", kEof},
      {R"({"action":"a","args":{"items":[]}} {})", "trailing characters at line 1 column 36", kSyntax},
      {"{\"action\":\"a\",\"args\":{\"items\":[]}} \r\n\t ", ""},
      {R"({"action":"a","args":{"items":[}})", "args.items[0]: expected value at line 1 column 32", kSyntax},
      {R"({"action":"a","args":{"items":[]},})", "trailing comma at line 1 column 35", kSyntax},
  });
}

TEST(BodySourceRules, LenientAndStrictKeys) {
  // Lenient means that unknown keys are skipped, not that their text goes unchecked: a missing
  // value after `extra` is still a syntax error, and skipped arrays count towards the depth limit.
  // A declared key may still not repeat, and `Code` is just another unknown key, which leaves
  // `code` missing.
  run<PollBody>({
      {R"({"code":"c","extra":{"a":[1,{"b":null}]},"more":[]})", ""},
      {R"({"code":"c","extra":})", "extra: expected value at line 1 column 21", kSyntax},
      {R"({"code":"c","x":)" + std::string(126, '[') + std::string(126, ']') + "}", ""},
      {R"({"code":"c","code":"d"})", "duplicate field `code` at line 1 column 18", kData},
      {R"({"Code":"c"})", "missing field `code` at line 1 column 12", kData},
  });
  run<InvokeBody>({
      {R"({"action":"a","args":{"items":[]},"extra":1})",
       "extra: unknown field `extra`, expected one of `action`, `args`, `note`, `dry` at line 1 column 41", kData},
  });
  // 127 levels are read, the 128th fails (the body's own object is the first).
  run<Deep>({
      {R"({"v":)" + std::string(126, '[') + std::string(126, ']') + "}", ""},
      {R"({"v":)" + std::string(127, '[') + std::string(127, ']') + "}",
       "v: recursion limit exceeded at line 1 column 132", kSyntax},
  });
}

TEST(BodySourceRules, RequiredFieldThatAdmitsNull) {
  run<Answer>({
      {R"({"choice":null})", ""},
      {R"({"choice":"a"})", ""},
      {"[null]", ""},
      {"{}", "missing field `choice` at line 1 column 2", kData},
      {"[]", "invalid length 0, expected struct Answer with 1 element at line 1 column 2", kData},
      {R"({"choice":1})", "choice: invalid type: integer `1`, expected a string at line 1 column 11", kData},
  });
  Answer a;
  // Filled beforehand so that the null must actively clear the field; with an empty optional the
  // check would pass even if nothing were written.
  a.choice = "x";
  ASSERT_EQ(body<Answer>(R"({"choice":null})", &a).rendered, "");
  EXPECT_FALSE(a.choice.has_value());
}

TEST(QuerySourceRules, FormEncodedNames) {
  // Booleans are matched exactly, so 1 and TRUE are refused. A repeated name fails even when both
  // values are equal. `Resolved` differs in case and is skipped as unknown, so its bad value x is
  // not looked at, and the empty pairs after it do no harm.
  EXPECT_EQ(query<ListQuery>(""), "");
  EXPECT_EQ(query<ListQuery>("resolved=1"), "resolved: provided string was not `true` or `false`");
  EXPECT_EQ(query<ListQuery>("resolved=TRUE"), "resolved: provided string was not `true` or `false`");
  EXPECT_EQ(query<ListQuery>("resolved=true&resolved=false"), "duplicate field `resolved`");
  EXPECT_EQ(query<ListQuery>("prefix=a&prefix=a"), "duplicate field `prefix`");
  EXPECT_EQ(query<ListQuery>("Resolved=x&other=1&&="), "");

  ListQuery q;
  ASSERT_EQ(query<ListQuery>("prefix=&resolved=false", &q), "");
  // An empty value is still a value: `prefix=` gives an engaged, empty string, while `limit`,
  // which is not mentioned, stays none.
  EXPECT_EQ(q.prefix, std::optional<std::string>(""));
  EXPECT_EQ(q.resolved, std::optional<bool>(false));
  EXPECT_FALSE(q.limit.has_value());
  // Both %20 and a plain + decode to a space, and a literal plus has to be written %2B, so
  // `a%20b+c%2B` becomes "a b c+".
  ASSERT_EQ(query<ListQuery>("prefix=a%20b+c%2B&limit=20", &q), "");
  EXPECT_EQ(q.prefix, std::optional<std::string>("a b c+"));
  EXPECT_EQ(q.limit, std::optional<std::uint32_t>(20));
  // A name without an equals sign reads as if its value were empty, not as if it were absent.
  ASSERT_EQ(query<ListQuery>("prefix", &q), "");
  EXPECT_EQ(q.prefix, std::optional<std::string>(""));
  ASSERT_EQ(query<ListQuery>("prefix=%FFx%zz%4", &q), "");
  // %FF decodes to a byte that is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD.
  // The malformed %zz and the cut-off %4 stay as they were written.
  EXPECT_EQ(q.prefix, std::optional<std::string>("\xEF\xBF\xBDx%zz%4"));
  // Only the first equals sign separates name from value; the second belongs to the value.
  ASSERT_EQ(query<ListQuery>("prefix=a=b&resolved=true", &q), "");
  EXPECT_EQ(q.prefix, std::optional<std::string>("a=b"));
  EXPECT_EQ(q.resolved, std::optional<bool>(true));
}

}  // namespace qv::codec::source_rules_body
