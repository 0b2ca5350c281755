// The date-time pictures, parsing and messages, beyond the conformance suite.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/jsonata/format/format.h"

namespace fmt = qv::jsonata::format;

namespace {

// Passed as the third argument of to_millis, so the outcome of a parse doesn't depend on the clock
// of the machine running the tests.
const double kNow = 1700000000000;  // fixed "now" for pictures without a date

TEST(DateTime, IsoTextRoundTrips) {
  // The rows sit on both sides of the epoch. For -1, truncating division would give day 0 with a
  // negative time, while rounding down gives the day before with 86399999 ms left, which is
  // 23:59:59.999.
  struct Case {
    const char* text;
    double millis;
  } cases[] = {
      {"2017-05-15T15:12:59.152Z", 1494861179152},
      {"1969-12-31T23:59:59.999Z", -1},
      {"0001-01-01T00:00:00.000Z", -62135596800000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt::format_datetime(c.millis), c.text);
    // to_millis returns an optional, and an empty one never equals a number, so this also checks
    // that the text was parsed at all.
    EXPECT_EQ(fmt::to_millis(c.text), c.millis) << c.text;
  }
}

TEST(DateTime, PicturesBeyondTheSuite) {
  const double t = 1521801216617;  // 2018-03-23T10:33:36.617Z, a Friday
  // All rows format the same instant. The time zone shifts the clock before the hours are written:
  // 10:33 with "+0530" reads 16:03, and with "-0930" it reads 01:03. The fraction 617 becomes 61
  // under two digits and 6170 under four, so it is cut or padded on the right.
  struct Case {
    const char* picture;
    const char* timezone;
    const char* want;  // text, or an error code
  } cases[] = {
      {"[f1] [f01] [f0001]", nullptr, "617 61 6170"},
      {"[MNn,*-3] [FN,*-2] [h]:[m01] [PN]", nullptr, "Mar FR 10:33 AM"},
      {"[Dwo] [DW] [DWw] [Di]", nullptr, "twenty-third TWENTY-THREE Twenty-Three xxiii"},
      {"[Y01]", nullptr, "18"},
      {"[z]", nullptr, "GMT+00:00"},
      {"[H01]:[m01] [Z0:00]", "+0530", "16:03 +5:30"},
      {"[H01]:[m01] [Z01:01]", "-0930", "01:03 -09:30"},
      {"", nullptr, ""},
      {"[ZN]", nullptr, "D3133"},
      {"[Dq]", nullptr, "D3130"},
      {"[]", nullptr, "D3132"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    std::string got;
    try {
      // The picture is passed even when it is "", so the row with an empty picture expects empty
      // text. Leaving the argument out, as IsoTextRoundTrips does, gives ISO text instead.
      got = fmt::format_datetime(t, std::string_view(c.picture),
                                 c.timezone ? std::optional<std::string_view>(c.timezone) : std::nullopt);
    } catch (const fmt::FormatError& e) {
      got = e.code;
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(DateTime, ParsingFillsLeadingPartsFromNow) {
  const double now = 1521801216617;  // 2018-03-23T10:33:36.617Z
  // Parts larger than the largest one in the picture come from now, and parts smaller than the
  // smallest one fall to their lowest value. Here the day is 2018-03-23 and the seconds are zero,
  // not 36.617.
  EXPECT_EQ(fmt::to_millis("13:45", "[H]:[m]", now), 1521812700000);           // today 13:45
  EXPECT_EQ(fmt::to_millis("07-04", "[M01]-[D01]", now), 1530662400000);       // 2018-07-04
  EXPECT_EQ(fmt::to_millis("2019", "[Y]", now), 1546300800000);                // 2019-01-01
  EXPECT_EQ(fmt::to_millis("5 pm", "[h] [P]", now), 1521824400000);            // today 17:00
  EXPECT_EQ(fmt::to_millis("12 am", "[h] [P]", now), 1521763200000);           // today 00:00
  // Text that doesn't fit the picture gives an empty result, while a picture that leaves out a
  // part in the middle, such as the minutes below, throws whatever the text holds.
  EXPECT_FALSE(fmt::to_millis("2018-03", "[Y]-[M]-[D]", now).has_value());     // no match
  EXPECT_THROW(fmt::to_millis("10:30", "[H]:[s]", now), fmt::FormatError);     // gap: D3136
}

TEST(DateTime, BadInputIsAnError) {
  // These go through the ISO reader, as no picture is given. "2018-02-30" has the right shape and
  // a valid month, so it fails only if the day is checked against the length of that month.
  struct Case {
    const char* text;
  } bad[] = {{"2018-13-01"}, {"2018-02-30"}, {"2018-02-03T25:00"}, {"2018-02-03T10:00+99:00"}, {""}};
  for (const auto& c : bad) {
    try {
      fmt::to_millis(c.text);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without leaving the
      // loop, so the remaining rows still run.
      ADD_FAILURE() << c.text;
    } catch (const fmt::FormatError& e) {
      EXPECT_EQ(e.code, "D3110");
    }
  }
  EXPECT_THROW(fmt::format_datetime(INFINITY), fmt::FormatError);
  EXPECT_THROW(fmt::format_datetime(0, "[Y"), fmt::FormatError);
}

// Messages name the part at fault as a quoted JSON string.
TEST(FormatMessages, NameThePartAtFaultQuoted) {
  // Each row wraps its call in a function because the calls differ in name and arguments; their
  // results are dropped, as only the thrown message matters.
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { fmt::format_integer(1, "ab"); },
       "Formatting or parsing an integer as a sequence starting with \"ab\" is not supported by this implementation"},
      {[] { fmt::format_datetime(0, "[Dq]"); },
       "Formatting or parsing an integer as a sequence starting with \"q\" is not supported by this implementation"},
      {[] { fmt::format_datetime(0, "[Q]"); }, "Unknown component specifier \"Q\" in date/time picture string"},
      {[] { fmt::format_datetime(0, "[]"); }, "Unknown component specifier \"\" in date/time picture string"},
      {[] { fmt::format_datetime(0, "[YN]"); },
       "The 'name' modifier can only be applied to months and days in the date/time picture string, not \"Y\""},
      {[] { fmt::to_millis("abc\"d"); },
       "The argument of the toMillis function must be an ISO 8601 formatted timestamp. Given \"abc\\\"d\""},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const fmt::FormatError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST(DateTime, PathologicalPicturesEndQuickly) {
  // Many adjacent open-width markers must not backtrack without end.
  std::string pic, text;
  // The final "x" makes every way of sharing out the digits fail. If each of the 30 markers could
  // take any number of the 60 digits, there would be about 6e16 splits to try.
  for (int i = 0; i < 30; ++i) pic += "[Y1]";
  text.assign(60, '1');
  text += "x";
  EXPECT_FALSE(fmt::to_millis(text, pic, kNow).has_value());
  // A year far outside the range of dates is no match, not an overflow.
  EXPECT_FALSE(fmt::to_millis("99999999999999999999", "[Y]", kNow).has_value());
  // Word numbers over a long text stop within the work budget.
  std::string words_pic, words_text;
  // Fifty word markers with nothing between them meet 12000 characters of number words, so the
  // matcher has many places to end each word number.
  for (int i = 0; i < 50; ++i) words_pic += "[Dw]";
  for (int i = 0; i < 3000; ++i) words_text += "one ";
  EXPECT_FALSE(fmt::to_millis(words_text, words_pic, kNow).has_value());
}

}  // namespace
