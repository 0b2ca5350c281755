// The number-to-text rules and the number pictures, beyond the conformance suite.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/jsonata/format/format.h"

namespace fmt = qv::jsonata::format;

namespace {

TEST(NumberText, JavaScriptShortestForm) {
  struct Case {
    double in;
    const char* js;
    const char* jsonata;
  } cases[] = {
      {0.1 + 0.2, "0.30000000000000004", "0.3"},
      {-0.0, "0", "0"},
      {123e-20, "1.23e-18", "1.23e-18"},
      {1e21, "1e+21", "1e+21"},
      {999999999999999900000.0, "999999999999999900000", "999999999999999900000"},
      {1e-7, "1e-7", "1e-7"},
      {0.000001, "0.000001", "0.000001"},
      {-1.5, "-1.5", "-1.5"},
      {5890840712243076, "5890840712243076", "5890840712243076"},  // integers are not rounded
      {90.57000000000001, "90.57000000000001", "90.57"},
      {245.79000000000002, "245.79000000000002", "245.79"},
      {78.8 / 2, "39.4", "39.4"},
      {1.0000000000000049, "1.0000000000000049", "1"},
      {123.456789012345678, "123.45678901234568", "123.456789012346"},
      {NAN, "NaN", "NaN"},
      {-INFINITY, "-Infinity", "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt::js_number_to_string(c.in), c.js) << c.js;
    EXPECT_EQ(fmt::number_to_string(c.in), c.jsonata) << c.js;
  }
}

TEST(FormatNumber, OptionsSpecialValuesAndPictureErrors) {
  fmt::DecimalFormat european;
  european.set("decimal-separator", ",");
  european.set("grouping-separator", ".");
  fmt::DecimalFormat words;
  words.set("infinity", "inf");
  words.set("NaN", "not a number");
  words.set("minus-sign", "~");
  struct Case {
    double value;
    const char* picture;
    const fmt::DecimalFormat& options;
    const char* want;  // text, or an error code
  } cases[] = {
      {12345.678, "#.##0,00", european, "12.345,68"},
      {12345.678, "#,##0.00", european, "D3091"},  // ',' is the decimal separator now
      {-1.5, "0.0", words, "~1.5"},
      {INFINITY, "#%", words, "inf%"},
      {1e308, "#%", words, "inf%"},  // overflows once scaled
      {NAN, "#", words, "not a number"},
      {0, "#", {}, "0"},
      {0.5, "#.#", {}, ".5"},
      {2.5, "0", {}, "2"},  // half to even
      {3.5, "0", {}, "4"},
      {123, "$#,##0 USD", {}, "$123 USD"},
      {0.0000123, "0.00e00", {}, "1.23e-05"},
      {1, "#,.00", {}, "D3087"},
      {1, ".e0", {}, "D3085"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    std::string got;
    try {
      got = fmt::format_number(c.value, c.picture, c.options);
    } catch (const fmt::FormatError& e) {
      got = e.code;
    }
    EXPECT_EQ(got, c.want);
  }
}

// The minimum digits each part keeps when the picture asks for none: an exponent picture keeps one
// fractional digit and, after an optional digit, one integer digit; a picture whose integer and
// fractional minimums are both zero keeps one fractional digit; a separator at the end is text.
TEST(FormatNumber, MinimumDigitsOfAnOptionalPicture) {
  struct Case {
    double value;
    const char* picture;
    const char* want;
  } cases[] = {
      {0.123, "#.e9", "0.1e0"},
      {123456, "#.e9", "0.1e6"},
      {-0.00042, "#.e9", "-0.4e-3"},
      {0.123, "#e9", "0.1e0"},
      {0.123, "#,##e0", "0.1e0"},
      {12.34, "(#.e9)", "(0.1e2)"},
      {0, ".#e9", ".0e0"},
      {0.123, "#.#e9", "0.1e0"},
      {1, "#.#", "1.0"},
      {0, "#.#", ".0"},
      {12.34, ".#", "12.3"},
      {1, "#,###.##", "1.0"},
      {0.5, "#.#", ".5"},
      {0, "#", "0"},
      {0.123, "#.e", "0e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(fmt::format_number(c.value, c.picture, {}), c.want) << c.value;
  }
}

TEST(FormatBase, LargeValuesAreExact) {
  EXPECT_EQ(fmt::format_base(std::ldexp(1.0, 60), 16), "1000000000000000");
  EXPECT_EQ(fmt::format_base(std::ldexp(1.0, 60), 10), "1152921504606847000");
  EXPECT_EQ(fmt::format_base(0, 2), "0");
  EXPECT_THROW(fmt::format_base(1, NAN), fmt::FormatError);
}

}  // namespace
