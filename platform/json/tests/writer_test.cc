/*
 * Pins down the JSON writer's output byte for byte and checks it against the reader. Numbers and
 * strings go straight through f64_text and write_escaped_string, while whole documents are parsed
 * first and then written back in both layouts. The streaming Writer is driven by hand and its text
 * compared with that of write() for an equal Value, so the two paths must agree. Calls out of
 * order must throw std::logic_error.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/json/reader.h"

namespace qv::json {
namespace {

TEST(WriterTest, FloatText) {
  struct F {
    double d;
    const char* text;
  };
  const F cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {2.5, "2.5"},
      {100.0, "100.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {0.001, "0.001"},
      {1.5e-5, "0.000015"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {-1234.5, "-1234.5"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992.0"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
  };
  // Whole doubles keep a ".0" so that the text reads back as a double and not as an integer. The
  // table fixes where the notation changes: 1e15 is written out but 1e16 takes an exponent, and
  // 0.00001 is written out but 1e-6 is not. 9007199254740993 is 2^53 + 1, which no double holds,
  // so the literal itself already rounds to 9007199254740992.
  for (const F& c : cases) EXPECT_EQ(f64_text(c.d), c.text) << c.text;
  EXPECT_EQ(f64_text(std::nan("")), "null");
  EXPECT_EQ(f64_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(f64_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(WriterTest, FloatTextReadsBackExactly) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    // Random bit patterns spread over the whole exponent range, not just over everyday numbers;
    // the fixed seed makes a failure repeatable.
    std::memcpy(&d, &bits, 8);
    if (!std::isfinite(d)) continue;
    std::string text = f64_text(d);
    // The longest form is a sign, 17 digits with a point, and a three-digit negative exponent: 1 +
    // 18 + 5 = 24, as in -2.2250738585072014e-308.
    ASSERT_LE(text.size(), 24u);
    Value back = parse(text).value();
    ASSERT_TRUE(back.is_double()) << text;
    // Comparing bytes rather than values also tells -0.0 from 0.0.
    ASSERT_EQ(std::memcmp(&d, &static_cast<const double&>(back.as_double()), 8), 0) << text;
  }
}

TEST(WriterTest, StringEscaping) {
  std::string out;
  write_escaped_string(out, std::string_view("\"\\\n\t\x01\x1f\x7f/\xC3\xA9\b\f\r\x1b", 14));
  EXPECT_EQ(out, "\"\\\"\\\\\\n\\t\\u0001\\u001f\x7f/\xC3\xA9\\b\\f\\r\\u001b\"");
  out.clear();
  write_escaped_string(out, "");
  EXPECT_EQ(out, "\"\"");
  out.clear();
  // The explicit length is needed because a plain C string would end at the NUL and arrive empty.
  write_escaped_string(out, std::string_view("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
  // Long runs (the word-at-a-time path) with an escape at every offset.
  for (size_t at = 0; at < 20; ++at) {
    std::string s(20, 'x');
    s[at] = '"';
    out.clear();
    write_escaped_string(out, s);
    std::string want = "\"" + s.substr(0, at) + "\\\"" + s.substr(at + 1) + "\"";
    EXPECT_EQ(out, want);
  }
}

TEST(WriterTest, CompactAndPrettyLayouts) {
  Value v = parse(R"({"b":1,"a":[true,null,-5,1.5,"x"],"e":[],"o":{},"n":{"k":[{}]}})").value();
  EXPECT_EQ(to_string(v), R"({"b":1,"a":[true,null,-5,1.5,"x"],"e":[],"o":{},"n":{"k":[{}]}})");
  EXPECT_EQ(to_pretty_string(v),
            "{\n"
            "  \"b\": 1,\n"
            "  \"a\": [\n"
            "    true,\n"
            "    null,\n"
            "    -5,\n"
            "    1.5,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"e\": [],\n"
            "  \"o\": {},\n"
            "  \"n\": {\n"
            "    \"k\": [\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_string(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_string(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(to_string(Value(std::nan(""))), "null");
}

TEST(WriterTest, StreamingWriterMatchesValueWriter) {
  Value v = parse(R"({"id":"x","open":true,"list":[1,-2,0.5,null,{"k":[]}],"empty":{}})").value();
  for (Style style : {Style::Compact, Style::Pretty}) {
    std::string out;
    Writer w(out, style);
    w.begin_object();
    w.key("id").string("x");
    w.key("open").boolean(true);
    w.key("list").begin_array().uint(1).integer(-2).number(0.5).null().begin_object().key("k");
    w.begin_array().end_array().end_object().end_array();
    w.key("empty").begin_object().end_object();
    w.end_object();
    EXPECT_EQ(w.depth(), 0u);
    std::string want;
    write(want, v, style);
    EXPECT_EQ(out, want);
  }
  // A Value nested in a pretty stream is indented at its level.
  std::string out;
  Writer w(out, Style::Pretty);
  w.begin_object().key("v").value(parse(R"({"a":[1]})").value()).end_object();
  EXPECT_EQ(out, "{\n  \"v\": {\n    \"a\": [\n      1\n    ]\n  }\n}");
}

TEST(WriterTest, StreamingWriterRefusesMisuse) {
  std::string out;
  Writer w(out);
  w.begin_object();
  // Inside an object a value needs a key first, and the closing call must match the innermost open
  // container.
  EXPECT_THROW(w.string("no key"), std::logic_error);
  EXPECT_THROW(w.end_array(), std::logic_error);
  Writer a(out);
  a.begin_array();
  EXPECT_THROW(a.key("k"), std::logic_error);
}

}  // namespace
}  // namespace qv::json
