// The text of written scalars as every record writer produces it: floats in their shortest form
// with an integral float keeping ".0", exponents beyond 1e16 and below 1e-6, null for what is not
// finite; strings with the short escapes, \u00XX for other control bytes, everything else as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "contract/codec/codec.h"

namespace qv {
namespace {

TEST(WrittenScalars, Floats) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(codec::to_text(c.value), c.text) << c.value;
  // Inside a list the place of a value that is not finite holds null.
  EXPECT_EQ(codec::to_text(std::vector<double>{1, std::nan(""), 2.5}), "[1.0,null,2.5]");
}

TEST(WrittenScalars, StringsAndKeys) {
  EXPECT_EQ(codec::to_text(std::string("\"\\\n\t\x01\x1f\x7f/\xc3\xa9\b\f\r")),
            "\"\\\"\\\\\\n\\t\\u0001\\u001f\x7f/\xc3\xa9\\b\\f\\r\"");
  EXPECT_EQ(codec::to_text(std::string("\xe2\x80\xa8")), "\"\xe2\x80\xa8\"");  // U+2028 stays UTF-8
  // A map ordered by key writes its keys in byte order.
  EXPECT_EQ(codec::to_text(std::map<std::string, int>{{"b", 1}, {"B", 2}, {"a", 3}}), R"({"B":2,"a":3,"b":1})");
  EXPECT_EQ(codec::to_text(std::map<std::string, int>{{"k\"", 1}}), R"({"k\"":1})");
}

TEST(WrittenScalars, Integers) {
  EXPECT_EQ(codec::to_text(std::int32_t{-2147483647 - 1}), "-2147483648");
  EXPECT_EQ(codec::to_text(std::uint64_t{18446744073709551615ull}), "18446744073709551615");
  EXPECT_EQ(codec::to_text(std::uint8_t{0}), "0");
}

}  // namespace
}  // namespace qv
