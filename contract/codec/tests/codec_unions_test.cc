// Adjacently and externally tagged unions, and check hooks.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/codec/tests/test_util.h"

namespace qv::codec {
namespace {

using testing::via_content;
using testing::via_text;
using testing::via_value;

struct Case {
  const char* input;
  const char* value;
  const char* text;
  const char* content;
};

template <class T>
void run_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(via_value<T>(c.input), c.value);
    EXPECT_EQ(via_text<T>(c.input), c.text);
    EXPECT_EQ(via_content<T>(c.input), c.content);
  }
}

// The choice of an option: by its value (any JSON) or by its label (a string).
struct Choice : std::variant<json::Value, std::string> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Choice*) {
  static const TypeDesc d =
      Union<Choice>("Choice").adjacently_tagged("by", "value").variant<0>("value").variant<1>("label").build();
  return d;
}

TEST(AdjacentlyTagged, ObjectForm) {
  const char* other = R"(invalid value: string "x", expected "by" or "value")";
  run_table<Choice>({
      {R"({"by":"label","value":"b"})", "", "", ""},
      {R"({"value":"b","by":"label"})", "", "", ""},
      {R"({"by":{"label":null},"value":"b"})", "", "", ""},
      {R"({"by":"label"})", "missing field `value`", "missing field `value` at line 1 column 14",
       "missing field `value`"},
      {R"({"value":"b"})", "missing field `by`", "missing field `by` at line 1 column 13", "missing field `by`"},
      {"{}", "missing field `by`", "missing field `by` at line 1 column 2", "missing field `by`"},
      {R"({"by":"label","by":"value"})", "missing field `value`", "duplicate field `by` at line 1 column 18",
       "duplicate field `by`"},
      {R"({"by":"x","value":1})", "unknown variant `x`, expected `value` or `label`",
       "unknown variant `x`, expected `value` or `label` at line 1 column 9",
       "unknown variant `x`, expected `value` or `label`"},
      {R"({"by":"label","value":1})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 1 column 23", "invalid type: integer `1`, expected a string"},
      {R"({"by":"label","value":"b","x":1})", other, (std::string(other) + " at line 1 column 29").c_str(), other},
      {R"({"x":1})", other, (std::string(other) + " at line 1 column 4").c_str(), other},
      {R"({"by":5,"value":1})", "invalid type: integer `5`, expected string or map", "expected value at line 1 column 7",
       "invalid type: integer `5`, expected string or map"},
      {R"("x")", R"(invalid type: string "x", expected adjacently tagged enum Choice)",
       R"(invalid type: string "x", expected adjacently tagged enum Choice at line 1 column 3)",
       R"(invalid type: string "x", expected adjacently tagged enum Choice)"},
  });
  Choice c;
  EXPECT_EQ(via_text<Choice>(R"({"value":{"a":[1]},"by":"value"})", &c), "");
  EXPECT_EQ(std::get<0>(c), json::parse(R"({"a":[1]})").value());
  EXPECT_EQ(to_text(c), R"({"by":"value","value":{"a":[1]}})");
}

TEST(AdjacentlyTagged, ArrayForm) {
  run_table<Choice>({
      {R"(["label","b"])", "", "", ""},
      {R"(["label"])", "invalid length 1, expected adjacently tagged enum Choice",
       "invalid length 1, expected adjacently tagged enum Choice at line 1 column 9",
       "invalid length 1, expected adjacently tagged enum Choice"},
      {"[]", "invalid length 0, expected adjacently tagged enum Choice",
       "invalid length 0, expected adjacently tagged enum Choice at line 1 column 2",
       "invalid length 0, expected adjacently tagged enum Choice"},
      {R"(["label","a","b"])", "invalid length 3, expected fewer elements in array",
       "trailing characters at line 1 column 14", "invalid length 3, expected 2 elements in sequence"},
      {R"([1,"b"])", "invalid type: integer `1`, expected variant identifier",
       "invalid type: integer `1`, expected variant identifier at line 1 column 2", ""},
      {R"([2,"b"])", "invalid type: integer `2`, expected variant identifier",
       "invalid type: integer `2`, expected variant identifier at line 1 column 2",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
  });
}

// Externally tagged: a name for a variant without data, {"name": data} otherwise.
struct OpenSpec {
  std::string url;
};
const TypeDesc& qv_describe(const OpenSpec*) {
  static const TypeDesc d = Record<OpenSpec>::variant_of("Action", "Open").field<&OpenSpec::url>("url").build();
  return d;
}
struct Action : std::variant<OpenSpec, std::string, std::monostate> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Action*) {
  static const TypeDesc d = Union<Action>("Action")
                                .externally_tagged()
                                .variant<0>("shell.open")
                                .variant<1>("copy")
                                .unit<2>("reload")
                                .build();
  return d;
}

TEST(ExternallyTagged, NamesAndPayloads) {
  run_table<Action>({
      {R"("reload")", "", "", ""},
      {R"({"reload":null})", "", "", ""},
      {R"({"shell.open":{"url":"u"}})", "", "", ""},
      {R"({"shell.open":["u"]})", "", "", ""},
      {R"({"copy":"text"})", "", "", ""},
      {R"("shell.open")", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant at line 1 column 12",
       "invalid type: unit variant, expected struct variant"},
      {R"("copy")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant at line 1 column 6",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"copy":1})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 1 column 9", "invalid type: integer `1`, expected a string"},
      {R"({"shell.open":{}})", "missing field `url`", "missing field `url` at line 1 column 16", "missing field `url`"},
      {R"({"paste":1})", "unknown variant `paste`, expected one of `shell.open`, `copy`, `reload`",
       "unknown variant `paste`, expected one of `shell.open`, `copy`, `reload` at line 1 column 8",
       "unknown variant `paste`, expected one of `shell.open`, `copy`, `reload`"},
  });
  EXPECT_EQ(to_text(Action{OpenSpec{"u"}}), R"({"shell.open":{"url":"u"}})");
  EXPECT_EQ(to_text(Action{std::monostate{}}), R"("reload")");
}

// A check hook with its own message, run after the fields were read.
struct Range {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};
bool range_ok(const Range& r, std::string& message) {
  if (r.min <= r.max) return true;
  message = "최솟값은 최댓값보다 클 수 없습니다";
  return false;
}
const TypeDesc& qv_describe(const Range*) {
  static const TypeDesc d =
      Record<Range>("Range").field<&Range::min>("min").field<&Range::max>("max").check<&range_ok>().build();
  return d;
}

TEST(Hooks, CheckMessages) {
  run_table<Range>({
      {R"({"min":1,"max":2})", "", "", ""},
      {R"({"min":3,"max":2})", "최솟값은 최댓값보다 클 수 없습니다",
       "최솟값은 최댓값보다 클 수 없습니다 at line 1 column 17", "최솟값은 최댓값보다 클 수 없습니다"},
      {R"([3,2])", "최솟값은 최댓값보다 클 수 없습니다", "최솟값은 최댓값보다 클 수 없습니다 at line 1 column 5",
       "최솟값은 최댓값보다 클 수 없습니다"},
  });
}

}  // namespace
}  // namespace qv::codec

namespace qv::codec {
namespace {

struct ListQuery {
  std::optional<std::string> cursor;
  std::optional<bool> resolved;
  std::optional<std::uint32_t> limit;
};
const TypeDesc& qv_describe(const ListQuery*) {
  static const TypeDesc d = Record<ListQuery>("ListQuery")
                                .field<&ListQuery::cursor>("cursor")
                                .field<&ListQuery::resolved>("resolved")
                                .field<&ListQuery::limit>("limit")
                                .lenient()
                                .build();
  return d;
}

std::string query(std::string_view q, ListQuery* out = nullptr) {
  ListQuery tmp;
  auto r = from_query(q, out ? *out : tmp);
  return r ? "" : r.error().rendered();
}

TEST(QueryStrings, NamesValuesAndFailures) {
  ListQuery q;
  EXPECT_EQ(query("cursor=a+b%20c&resolved=false&other=1&&limit=20", &q), "");
  EXPECT_EQ(q.cursor, "a b c");
  EXPECT_EQ(q.resolved, false);
  EXPECT_EQ(q.limit, 20u);
  EXPECT_EQ(query("cursor=&resolved", &q), "resolved: provided string was not `true` or `false`");
  EXPECT_EQ(query("cursor=", &q), "");
  EXPECT_EQ(q.cursor, "");  // an empty value is empty text, not none
  EXPECT_EQ(query("", &q), "");
  EXPECT_FALSE(q.cursor.has_value());
  EXPECT_EQ(query("resolved=TRUE"), "resolved: provided string was not `true` or `false`");
  EXPECT_EQ(query("resolved=1"), "resolved: provided string was not `true` or `false`");
  EXPECT_EQ(query("resolved=true&resolved=true"), "duplicate field `resolved`");
  EXPECT_EQ(query("limit=x"), "limit: invalid digit found in string");
  EXPECT_EQ(query("limit=4294967296"), "limit: number too large to fit in target type");
  EXPECT_EQ(query("limit=-1"), "limit: invalid digit found in string");
  EXPECT_EQ(query("cursor=%E2%82%AC%FF%zz", &q), "");
  EXPECT_EQ(q.cursor, "\u20AC\uFFFD%zz");
}

}  // namespace
}  // namespace qv::codec

namespace qv::codec {
namespace {

TEST(SmallValues, PairsAndNonZero) {
  using P = std::pair<std::string, std::string>;
  run_table<P>({
      {R"(["a","b"])", "", "", ""},
      {R"(["a"])", "invalid length 1, expected a tuple of size 2",
       "invalid length 1, expected a tuple of size 2 at line 1 column 5", "invalid length 1, expected a tuple of size 2"},
      {"[]", "invalid length 0, expected a tuple of size 2", "invalid length 0, expected a tuple of size 2 at line 1 column 2",
       "invalid length 0, expected a tuple of size 2"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array", "trailing characters at line 1 column 10",
       "invalid length 3, expected 2 elements in sequence"},
      {R"("ab")", R"(invalid type: string "ab", expected a tuple of size 2)",
       R"(invalid type: string "ab", expected a tuple of size 2 at line 1 column 4)",
       R"(invalid type: string "ab", expected a tuple of size 2)"},
  });
  run_table<NonZeroU32>({
      {"7", "", "", ""},
      {"0", "invalid value: integer `0`, expected a nonzero u32",
       "invalid value: integer `0`, expected a nonzero u32 at line 1 column 1",
       "invalid value: integer `0`, expected a nonzero u32"},
      {"4294967296", "invalid value: integer `4294967296`, expected a nonzero u32",
       "invalid value: integer `4294967296`, expected a nonzero u32 at line 1 column 10",
       "invalid value: integer `4294967296`, expected a nonzero u32"},
      {"1.0", "invalid type: floating point `1.0`, expected a nonzero u32",
       "invalid type: floating point `1.0`, expected a nonzero u32 at line 1 column 3",
       "invalid type: floating point `1.0`, expected a nonzero u32"},
  });
}

}  // namespace
}  // namespace qv::codec

namespace qv::codec {
namespace {

TEST(Writers, StreamInChunks) {
  std::vector<Range> many(5000, Range{1, 2});
  std::string got;
  int calls = 0;
  auto sink = [&](std::string_view chunk, std::string&) {
    ++calls;
    got.append(chunk);
    return true;
  };
  EXPECT_TRUE(to_stream(many, sink));
  EXPECT_EQ(got, to_text(many));
  EXPECT_GT(calls, 1);

  int taken = 0;
  auto full = [&](std::string_view, std::string&) { return taken++ < 1; };
  auto r = to_stream(many, full);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to write whole buffer");
  auto broken = [&](std::string_view, std::string& e) {
    e = "Broken pipe (os error 32)";
    return false;
  };
  r = to_stream(many, broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace qv::codec

namespace qv::codec {
namespace {

struct NoFields {};
const TypeDesc& qv_describe(const NoFields*) {
  static const TypeDesc d = Record<NoFields>::variant_of("RawBlock", "AgentChat").build();
  return d;
}

TEST(RecordRules, RecordWithoutFields) {
  run_table<NoFields>({
      {"{}", "", "", ""},
      {"[]", "", "", ""},
      {R"({"x":1})", "unknown field `x`, there are no fields", "unknown field `x`, there are no fields at line 1 column 4",
       "unknown field `x`, there are no fields"},
      {"[1]", "invalid length 1, expected fewer elements in array", "trailing characters at line 1 column 2",
       "invalid length 1, expected 0 elements in sequence"},
      {"5", "invalid type: integer `5`, expected struct variant RawBlock::AgentChat",
       "invalid type: integer `5`, expected struct variant RawBlock::AgentChat at line 1 column 1",
       "invalid type: integer `5`, expected struct variant RawBlock::AgentChat"},
  });
}

}  // namespace
}  // namespace qv::codec

namespace qv::codec {
namespace {

struct Skips {
  bool flag = false;
  std::string name;
};
const TypeDesc& qv_describe(const Skips*) {
  static const TypeDesc d = Record<Skips>("Skips")
                                .field<&Skips::flag>("flag", {.presence = Presence::Defaulted})
                                .field<&Skips::name>("name")
                                .build();
  return d;
}

TEST(RecordRules, ShortArrayNamesTheFirstRequiredField) {
  // The defaulted field before it is passed over: the count is the required field's position.
  run_table<Skips>({
      {R"([true,"n"])", "", "", ""},
      {"[]", "invalid length 1, expected struct Skips with 2 elements",
       "invalid length 1, expected struct Skips with 2 elements at line 1 column 2",
       "invalid length 1, expected struct Skips with 2 elements"},
      {"[true]", "invalid length 1, expected struct Skips with 2 elements",
       "invalid length 1, expected struct Skips with 2 elements at line 1 column 6",
       "invalid length 1, expected struct Skips with 2 elements"},
      {R"({"flag":null,"name":"n"})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean at line 1 column 12", "invalid type: null, expected a boolean"},
  });
}

}  // namespace
}  // namespace qv::codec
