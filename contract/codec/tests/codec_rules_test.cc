// The reading rules, source by source: the same input through a parsed value, JSON text and
// buffered content, with the expected texts side by side ("" means the read succeeds).

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/codec/tests/example_types.h"
#include "contract/codec/tests/test_util.h"
#include "platform/json/writer.h"

namespace qv::codec::example {
namespace {

using testing::error_of;
using testing::via_content;
using testing::via_content_ref;
using testing::via_text;
using testing::via_value;

struct Case {
  const char* input;
  const char* value;    // through a parsed value
  const char* text;     // straight from the text
  const char* content;  // through owned buffered content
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

const char* kLabelKeys = "one of `text`, `color`, `bold`, `tags`, `form`, `shape`";

TEST(RecordRules, ObjectForm) {
  std::string unknown = std::string("unknown field `x`, expected ") + kLabelKeys;
  run_table<Label>({
      {R"({"text":"a"})", "", "", ""},
      {R"({"bold":true,"text":"a"})", "", "", ""},
      {R"({"text":"a","x":1})", unknown.c_str(), (unknown + " at line 1 column 15").c_str(), unknown.c_str()},
      {R"({"text":"a","text":"b"})", "", "duplicate field `text` at line 1 column 18", "duplicate field `text`"},
      {R"({"text":"a" ,"text" :"b"})", "", "duplicate field `text` at line 1 column 20", "duplicate field `text`"},
      {"{}", "missing field `text`", "missing field `text` at line 1 column 2", "missing field `text`"},
      {R"({"x":1})", unknown.c_str(), (unknown + " at line 1 column 4").c_str(), unknown.c_str()},
      {R"("a")", R"(invalid type: string "a", expected struct Label)",
       R"(invalid type: string "a", expected struct Label at line 1 column 3)",
       R"(invalid type: string "a", expected struct Label)"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Label",
       "invalid type: floating point `1.5`, expected struct Label at line 1 column 3",
       "invalid type: floating point `1.5`, expected struct Label"},
      {R"({"text":5})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string at line 1 column 9", "invalid type: integer `5`, expected a string"},
      {R"({"text":"a","bold":null})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean at line 1 column 23", "invalid type: null, expected a boolean"},
      {R"({"text":"a","color":null})", "", "", ""},
      // An alias names its field: giving both is a duplicate under the field's own key, from every source.
      {R"({"text":"a","form":"circle"})", "", "", ""},
      {R"({"text":"a","form":"circle","shape":"square"})", "duplicate field `shape`",
       "duplicate field `shape` at line 1 column 35", "duplicate field `shape`"},
      {R"({"text":"a","tags":{}})", "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence at line 1 column 19", "invalid type: map, expected a sequence"},
      {R"({"text":"a","tags":["b",1]})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 1 column 25",
       "invalid type: integer `1`, expected a string"},
  });
}

TEST(RecordRules, FirstProblemInDocumentOrderWins) {
  // An unknown key before a bad value, a bad value before a missing field.
  std::string unknown = std::string("unknown field `x`, expected ") + kLabelKeys;
  EXPECT_EQ(via_value<Label>(R"({"x":1,"text":5})"), unknown);
  EXPECT_EQ(via_value<Label>(R"({"bold":1,"x":1})"), "invalid type: integer `1`, expected a boolean");
  // From text, the unknown key is reported before a later syntax error.
  EXPECT_EQ(via_text<Label>(R"({"x":1,"text":})"), unknown + " at line 1 column 4");
  EXPECT_EQ(via_text<Label>(R"({"text":"a","bold":})"), "expected value at line 1 column 20");
}

TEST(RecordRules, PositionalForm) {
  run_table<Label>({
      {R"(["a",null])", "", "", ""},
      {R"(["a",null,true,[],"circle"])", "", "", ""},
      // An optional field without a default still needs its element.
      {R"(["a"])", "invalid length 1, expected struct Label with 5 elements",
       "invalid length 1, expected struct Label with 5 elements at line 1 column 5",
       "invalid length 1, expected struct Label with 5 elements"},
      {"[]", "invalid length 0, expected struct Label with 5 elements",
       "invalid length 0, expected struct Label with 5 elements at line 1 column 2",
       "invalid length 0, expected struct Label with 5 elements"},
      {R"(["a",null,true,[],"circle","extra"])", "invalid length 6, expected fewer elements in array",
       "trailing characters at line 1 column 28", "invalid length 6, expected 5 elements in sequence"},
      // A bad element is reported before the array's length.
      {R"(["a",null,3,[],"circle","extra"])", "invalid type: integer `3`, expected a boolean",
       "invalid type: integer `3`, expected a boolean at line 1 column 11",
       "invalid type: integer `3`, expected a boolean"},
  });
  Label l;
  EXPECT_EQ(via_text<Label>(R"(["a","red",true,["t"],"circle"])", &l), "");
  EXPECT_EQ(l, (Label{"a", "red", true, {"t"}, Shape::Circle}));
  EXPECT_EQ(via_text<Size>("[1]"), "invalid length 1, expected struct Size with 2 elements at line 1 column 3");
}

TEST(RecordRules, IntegerWidths) {
  run_table<Size>({
      {R"({"width":2147483647,"height":-2147483648})", "", "", ""},
      {R"({"width":2147483648,"height":1})", "invalid value: integer `2147483648`, expected i32",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 19",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"width":1.0,"height":1})", "invalid type: floating point `1.0`, expected i32",
       "invalid type: floating point `1.0`, expected i32 at line 1 column 12",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"width":"5","height":1})", R"(invalid type: string "5", expected i32)",
       R"(invalid type: string "5", expected i32 at line 1 column 12)", R"(invalid type: string "5", expected i32)"},
  });
  EXPECT_EQ(via_value<std::uint8_t>("300"), "invalid value: integer `300`, expected u8");
  EXPECT_EQ(via_value<std::uint8_t>("-1"), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(via_value<std::uint32_t>("4294967295"), "");
  EXPECT_EQ(via_value<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(via_value<std::uint32_t>("18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e+19`, expected u32");
  EXPECT_EQ(via_text<std::uint32_t>("-0"), "invalid type: floating point `-0.0`, expected u32 at line 1 column 2");
  EXPECT_EQ(via_value<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64");
  double d = 0;
  EXPECT_EQ(via_text<double>("3", &d), "");
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(via_value<Usize>("-1"), "invalid value: integer `-1`, expected usize");
}

TEST(EnumerationRules, NamesAndOneKeyObjects) {
  const char* names = "one of `circle`, `square`, `rounded`, `rounded_square`";
  std::string unknown = std::string("unknown variant `x`, expected ") + names;
  run_table<Shape>({
      {R"("square")", "", "", ""},
      {R"("rounded")", "", "", ""},
      {R"({"square":null})", "", "", ""},
      {R"( { "square" : null } )", "", "", ""},
      {R"("x")", unknown.c_str(), (unknown + " at line 1 column 3").c_str(), unknown.c_str()},
      {R"("Square")", R"(unknown variant `Square`, expected one of `circle`, `square`, `rounded`, `rounded_square`)",
       R"(unknown variant `Square`, expected one of `circle`, `square`, `rounded`, `rounded_square` at line 1 column 8)",
       R"(unknown variant `Square`, expected one of `circle`, `square`, `rounded`, `rounded_square`)"},
      // A value of the wrong kind: from text the reader's own "expected value".
      {"5", "invalid type: integer `5`, expected string or map", "expected value at line 1 column 1",
       "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map", "expected value at line 1 column 1",
       "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map", "expected value at line 1 column 1",
       "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key", "expected value at line 1 column 2",
       "invalid value: map, expected map with a single key"},
      {R"({"square":null,"circle":null})", "invalid value: map, expected map with a single key",
       "expected value at line 1 column 15", "invalid value: map, expected map with a single key"},
      {R"({"square":1})", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit at line 1 column 11", "invalid type: integer `1`, expected unit"},
      // The name is matched before its value is looked at.
      {R"({"bogus":5})", "unknown variant `bogus`, expected one of `circle`, `square`, `rounded`, `rounded_square`",
       "unknown variant `bogus`, expected one of `circle`, `square`, `rounded`, `rounded_square` at line 1 column 8",
       "unknown variant `bogus`, expected one of `circle`, `square`, `rounded`, `rounded_square`"},
      // An empty object as the value: only owned buffered content takes it for null.
      {R"({"square":{}})", "invalid type: map, expected unit", "invalid type: map, expected unit at line 1 column 10",
       ""},
  });
  EXPECT_EQ(via_content_ref<Shape>(R"({"square":{}})"), "invalid type: map, expected unit");
  EXPECT_EQ(via_text<Shape>(R"({1:null})"), "key must be a string at line 1 column 2");
  EXPECT_EQ(via_text<Shape>(R"({"square":null)"), "EOF while parsing an object at line 1 column 14");
}

TEST(UnionRules, InternallyTagged) {
  const char* names = "one of `circle`, `square`, `nothing`";
  std::string unknown = std::string("unknown variant `triangle`, expected ") + names;
  run_table<Figure>({
      {R"({"kind":"circle","radius":3})", "", "", ""},
      {R"({"radius":3,"kind":"circle"})", "", "", ""},
      {R"(["circle",3])", "", "", ""},
      {R"(["square",2,[1,2]])", "", "", ""},
      {R"({"radius":3})", "missing field `kind`", "missing field `kind` at line 1 column 12", "missing field `kind`"},
      {"[]", "missing field `kind`", "missing field `kind` at line 1 column 2", "missing field `kind`"},
      {R"({"kind":"circle","kind":"circle","radius":1})", "", "duplicate field `kind` at line 1 column 23",
       "duplicate field `kind`"},
      {R"({"kind":"triangle"})", unknown.c_str(), (unknown + " at line 1 column 18").c_str(), unknown.c_str()},
      // Tags by index only inside buffered content.
      {R"({"kind":1,"side":2})", "invalid type: integer `1`, expected variant identifier",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9", ""},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier",
       "invalid type: integer `3`, expected variant identifier at line 1 column 9",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier",
       "invalid type: integer `-1`, expected variant identifier at line 1 column 10",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"("circle")", R"(invalid type: string "circle", expected internally tagged enum Figure)",
       R"(invalid type: string "circle", expected internally tagged enum Figure at line 1 column 8)",
       R"(invalid type: string "circle", expected internally tagged enum Figure)"},
      // The variant's body is buffered content, whatever the source.
      {R"(["circle"])", "invalid length 0, expected struct variant Figure::Circle with 1 element",
       "invalid length 0, expected struct variant Figure::Circle with 1 element at line 1 column 10",
       "invalid length 0, expected struct variant Figure::Circle with 1 element"},
      {R"(["circle",1,2])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected 1 element in sequence at line 1 column 14",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"kind":"circle","radius":3,"x":1})", "unknown field `x`, expected `radius`",
       "unknown field `x`, expected `radius` at line 1 column 34", "unknown field `x`, expected `radius`"},
      {R"({"kind":"circle","radius":-1})", "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u32 at line 1 column 29", "invalid value: integer `-1`, expected u32"},
      // A variant that carries nothing ignores the object's other keys, but not extra elements.
      {R"({"kind":"nothing","x":[1]})", "", "", ""},
      {R"(["nothing",1])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence at line 1 column 13",
       "invalid length 1, expected 0 elements in sequence"},
  });
  Figure f;
  EXPECT_EQ(via_content<Figure>(R"({"kind":1,"side":2})", &f), "");
  ASSERT_EQ(f.index(), 1u);
  EXPECT_EQ(std::get<Square>(f).side, 2u);
}

// A union whose tries can all fail.
struct Dim : std::variant<std::uint32_t, Size> {
  using variant::variant;
};
const TypeDesc& qv_describe(const Dim*) {
  static const TypeDesc d = Union<Dim>("Dim").untagged().variant<0>("fixed").variant<1>("size").build();
  return d;
}

TEST(UnionRules, UntaggedTriesInOrder) {
  Slot s;
  EXPECT_EQ(via_text<Slot>(R"({"state":"x"})", &s), "");
  EXPECT_EQ(std::get<StateRef>(s).state, "x");
  EXPECT_EQ(via_text<Slot>(R"({"state":5})", &s), "");
  EXPECT_EQ(std::get<json::Value>(s), json::parse(R"({"state":5})").value());
  run_table<Dim>({
      {"5", "", "", ""},
      {R"({"width":1,"height":2})", "", "", ""},
      {"-5", "data did not match any variant of untagged enum Dim",
       "data did not match any variant of untagged enum Dim at line 1 column 2",
       "data did not match any variant of untagged enum Dim"},
      {R"({"width":1})", "data did not match any variant of untagged enum Dim",
       "data did not match any variant of untagged enum Dim at line 1 column 11",
       "data did not match any variant of untagged enum Dim"},
  });
  // A syntax error inside the buffered value keeps its own text.
  EXPECT_EQ(via_text<Dim>(R"({"width":1,})"), "trailing comma at line 1 column 12");
}

TEST(Writers, KeyOrderAndOmission) {
  Label l{"a", std::nullopt, false, {}, Shape::RoundedSquare};
  EXPECT_EQ(to_text(l), R"({"text":"a","bold":false,"shape":"rounded_square"})");
  l.color = "red";
  l.tags = {"x"};
  EXPECT_EQ(to_text(l), R"({"text":"a","color":"red","bold":false,"tags":["x"],"shape":"rounded_square"})");
  EXPECT_EQ(to_text(l, true),
            "{\n  \"text\": \"a\",\n  \"color\": \"red\",\n  \"bold\": false,\n  \"tags\": [\n    \"x\"\n  ],\n"
            "  \"shape\": \"rounded_square\"\n}");
  EXPECT_EQ(to_text(Figure{Circle{3}}), R"({"kind":"circle","radius":3})");
  EXPECT_EQ(to_text(Figure{Square{2, std::nullopt}}), R"({"kind":"square","side":2})");
  EXPECT_EQ(to_text(Figure{Nothing{}}), R"({"kind":"nothing"})");
  EXPECT_EQ(to_text(Slot{StateRef{"x"}}), R"({"state":"x"})");
  EXPECT_EQ(to_text(Slot{json::Value(5)}), "5");
  json::Value v;
  to_value(l, v);
  EXPECT_EQ(json::to_string(v), to_text(l));
}

TEST(Writers, RoundTrip) {
  for (const char* text : {R"({"kind":"square","side":2,"size":{"width":1,"height":2}})", R"({"kind":"nothing"})"}) {
    Figure f;
    ASSERT_EQ(via_text<Figure>(text, &f), "");
    EXPECT_EQ(to_text(f), text);
  }
}

TEST(Lists, ReservationIsCapped) {
  // A huge array whose second element is bad: the list reserved at most 1 MiB up front.
  json::Value big = json::Value::array();
  big.push_back(json::Value(1));
  big.push_back(json::Value("x"));
  for (int i = 0; i < 2'000'000; ++i) big.push_back(json::Value(1));
  std::vector<std::uint64_t> out;
  auto r = from_value(big, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), R"(invalid type: string "x", expected u64)");
  EXPECT_LE(out.capacity(), kMaxReserveBytes / sizeof(std::uint64_t));
}

TEST(Maps, OrderedByKeyLastValueWins) {
  std::map<std::string, std::uint32_t> m;
  using M = std::map<std::string, std::uint32_t>;
  EXPECT_EQ(via_text<M>(R"({"b":1,"a":2,"ab":3,"b":4})", &m), "");
  EXPECT_EQ(m, (std::map<std::string, std::uint32_t>{{"a", 2}, {"ab", 3}, {"b", 4}}));
  EXPECT_EQ(via_value<M>("[]"), "invalid type: sequence, expected a map");
}

TEST(Text, DepthTrailingAndPaths) {
  std::string deep(127, '['), close(127, ']');
  EXPECT_EQ(via_text<json::Value>(deep + close), "");
  EXPECT_EQ(via_text<json::Value>("[" + deep + close + "]"), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(via_text<Size>(R"({"width":1,"height":2} x)"), "trailing characters at line 1 column 24");
  EXPECT_EQ(via_text<Size>(""), "EOF while parsing a value at line 1 column 0");

  EXPECT_EQ(error_of<std::vector<Label>>(R"([{"text":"a"},{"text":"b","tags":["c",2]}])").rendered(),
            "[1].tags[1]: invalid type: integer `2`, expected a string at line 1 column 39");
  EXPECT_EQ(error_of<std::vector<Label>>(R"([{"text":"a"},{"bold":true}])").rendered(),
            "[1]: missing field `text` at line 1 column 27");
  EXPECT_EQ(error_of<Label>(R"({"text":"a","zz":1})").path_text(), "zz");
}

}  // namespace
}  // namespace qv::codec::example

namespace qv::codec::example {
namespace {

TEST(Text, PathsOfSyntaxErrors) {
  // Looking for the next element: that element's index.
  EXPECT_EQ(error_of<std::vector<Label>>(R"([{"text":"a"} {"text":"b"}])").rendered(),
            "[1]: expected `,` or `]` at line 1 column 15");
  // Looking for a key: a placeholder, not shown when alone.
  EXPECT_EQ(error_of<Label>(R"({"text":"a" "bold":true})").rendered(), "expected `,` or `}` at line 1 column 13");
  EXPECT_EQ(error_of<std::vector<Label>>(R"([{"text":"a","bold" true}])").rendered(),
            "[0].bold: expected `:` at line 1 column 21");
}

TEST(Shapes, FieldsDescribeTheirValues) {
  const TypeDesc& d = qv_describe(static_cast<const Label*>(nullptr));
  ASSERT_EQ(d.fields.size(), 5u);
  EXPECT_EQ(d.fields[0].shape()->kind, codec::Shape::Kind::String);
  EXPECT_EQ(d.fields[1].shape()->kind, codec::Shape::Kind::Optional);
  EXPECT_EQ(d.fields[1].shape()->inner()->kind, codec::Shape::Kind::String);
  EXPECT_EQ(d.fields[3].shape()->kind, codec::Shape::Kind::List);
  EXPECT_EQ(d.fields[4].shape()->kind, codec::Shape::Kind::Described);
  EXPECT_EQ(d.fields[4].shape()->desc()->name, "Shape");
  EXPECT_EQ(d.doc, "A piece of text.");
}

}  // namespace
}  // namespace qv::codec::example
