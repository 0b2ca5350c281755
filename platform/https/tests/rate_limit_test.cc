// Rate-limit hints from response headers at a fixed time, and the three HTTP date forms.
#include <gtest/gtest.h>

#include "platform/https/rate_limit.h"

namespace {

using qv::https::HeaderList;
using qv::https::parse_http_date;
using qv::https::RateLimitHint;
using qv::https::read_rate_limit_headers;
using Clock = std::chrono::system_clock;

// 2026-12-17T12:00:00.500Z
const Clock::time_point kNow = Clock::time_point(std::chrono::milliseconds(1797508800500LL));
// The whole second of kNow, which itself lies 500 ms later. Reset headers hold whole Unix seconds,
// so expected waits are built from this value.
constexpr int64_t kNowSecs = 1797508800;

// In this table a 429 or 418 gives a hint even when no header yields a usable wait. A 503 needs a
// readable retry-after, and a 403 needs a remaining count of exactly "0"; "00" does not count.
TEST(RateLimit, HintsByStatusAndHeaders) {
  const std::optional<RateLimitHint> none;
  // Unlike none, this is a present hint: a limit was recognised, but no wait could be read.
  const RateLimitHint no_wait{};
  auto wait = [](uint64_t s) { return std::optional<RateLimitHint>(RateLimitHint{s}); };
  // This is 1797508890, only 89.5 s after kNow, yet the cases expect 90. The date 1.5 s ahead
  // likewise expects 2, so a fraction of a second must never shorten the wait.
  const std::string reset_in_90 = std::to_string(kNowSecs + 90);
  struct Case {
    const char* name;
    uint16_t status;
    HeaderList headers;
    std::optional<RateLimitHint> want;
  };
  // Retry-after is trimmed of spaces while the reset number is not. 18446744073709551615 is still
  // a wait; one more overflows and leaves none.
  const Case cases[] = {
      {"429 bare", 429, {}, no_wait},
      {"503 without retry-after", 503, {}, none},
      {"503 with 120", 503, {{"Retry-After", "120"}}, wait(120)},
      {"503 with +120", 503, {{"retry-after", "+120"}}, wait(120)},
      {"503 with spaces", 503, {{"retry-after", " 7 "}}, wait(7)},
      {"418 with 0x7F falls to reset", 418, {{"retry-after", "1\x7F"}, {"x-ratelimit-reset", reset_in_90}}, wait(90)},
      {"418 with 0x7F and no reset", 418, {{"retry-after", "1\x7F"}}, no_wait},
      {"503 with 0x7F is no limit", 503, {{"retry-after", "1\x7F"}}, none},
      {"403 remaining 0 reset +90", 403, {{"X-RateLimit-Remaining", "0"}, {"x-ratelimit-reset", reset_in_90}}, wait(90)},
      {"403 remaining 00", 403, {{"x-ratelimit-remaining", "00"}, {"x-ratelimit-reset", reset_in_90}}, none},
      {"403 remaining 1", 403, {{"x-ratelimit-remaining", "1"}}, none},
      {"403 reset in the past", 403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1000"}}, wait(0)},
      {"403 honours retry-after", 403, {{"x-ratelimit-remaining", "0"}, {"retry-after", "5"}}, wait(5)},
      {"429 date 1.5 s ahead", 429, {{"retry-after", "Thu, 17 Dec 2026 12:00:02 GMT"}}, wait(2)},
      {"429 date in the past", 429, {{"retry-after", "Thu, 17 Dec 2026 11:00:00 GMT"}}, wait(0)},
      {"429 rfc850 date", 429, {{"retry-after", "Thursday, 17-Dec-26 12:01:00 GMT"}}, wait(60)},
      {"429 asctime date", 429, {{"retry-after", "Thu Dec 17 12:00:11 2026"}}, wait(11)},
      {"429 neither number nor date", 429, {{"retry-after", "soon"}}, no_wait},
      {"429 negative", 429, {{"retry-after", "-5"}}, no_wait},
      {"429 lone plus", 429, {{"retry-after", "+"}}, no_wait},
      {"429 too large", 429, {{"retry-after", "18446744073709551616"}}, no_wait},
      {"429 max u64", 429, {{"retry-after", "18446744073709551615"}}, wait(UINT64_MAX)},
      {"429 bad reset", 429, {{"x-ratelimit-reset", "soon"}}, no_wait},
      {"429 untrimmed reset is no number", 429, {{"x-ratelimit-reset", " 5"}}, no_wait},
      {"429 first value counts", 429, {{"retry-after", "3"}, {"retry-after", "9"}}, wait(3)},
      {"200 with retry-after", 200, {{"retry-after", "10"}}, none},
  };
  // The row's name is streamed into the failure text, and EXPECT lets the remaining rows run.
  for (const Case& c : cases) {
    EXPECT_EQ(read_rate_limit_headers(c.status, c.headers, kNow), c.want) << c.name;
  }
}

// With the clock at -100 s the wait is 42, not 142: a time before the epoch counts as zero.
TEST(RateLimit, ClockBeforeEpochGivesTheResetNumber) {
  const Clock::time_point before = Clock::time_point(std::chrono::seconds(-100));
  EXPECT_EQ(read_rate_limit_headers(429, {{"x-ratelimit-reset", "42"}}, before), RateLimitHint{42});
}

TEST(RateLimit, HttpDateForms) {
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // The two-digit year 94 must become 1994, while the table above needs 26 to become 2026.
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  // This form pads a one-digit day with a second space; the same text with a single space is among
  // the rejected strings below.
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), 784111777);
  EXPECT_EQ(parse_http_date("Thu, 29 Feb 2024 00:00:00 GMT"), 1709164800);
  // Nothing is trimmed or normalised: a leading space, a one-digit day, hour 24, 30 February and a
  // zone other than GMT each make the whole date invalid.
  for (const char* bad : {"", "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC",
                          " Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 30 Feb 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 24:00:00 GMT", "Sun Nov 6 08:49:37 1994", "1994-11-06T08:49:37Z"}) {
    EXPECT_FALSE(parse_http_date(bad).has_value()) << bad;
  }
}

}  // namespace
