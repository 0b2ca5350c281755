// RFC 3339 date and time texts as the core reads them: expiry times of requests from the server
// (window control, store updates) compared with the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core/state/rfc3339_time.h"

namespace qv::core {
namespace {

using std::chrono::system_clock;

// A fixed moment from whole seconds since 1970, so the tests do not depend on the real clock.
system_clock::time_point at(std::int64_t secs) { return system_clock::time_point(std::chrono::seconds(secs)); }

TEST(Rfc3339Time, ExpiryTimes) {
  const auto now = at(1797577200);  // 2026-12-18T07:00:00Z
  struct Case {
    const char* text;
    // True only for a time strictly after now. Text that cannot be read also gives false, so a
    // malformed expiry counts as passed.
    bool later;
  };
  // Offsets are taken off before comparing: 08:00:01+01:00 is 07:00:01Z, one second later, while
  // 08:00:00+01:00 is now itself. A lower-case t or z is read; a space between date and time is
  // not.
  const Case cases[] = {
      {"2026-12-18T07:00:00.001Z", true},  {"2026-12-18T07:00:00.000Z", false}, {"2026-12-18T06:59:59Z", false},
      {"2026-12-18T08:00:01+01:00", true}, {"2026-12-18T08:00:00+01:00", false}, {"2026-12-18t07:00:01z", true},
      {"2026-12-18T06:00:01-01:00", true}, {"2027-02-29T00:00:00Z", false},      {"2026-12-18 07:00:01Z", false},
      {"2026-12-18T07:00:01", false},      {"2026-12-18T07:00:01.Z", false},     {"", false},
      {"2026-13-01T00:00:00Z", false},     {"2099-12-18T07:00:00Z", true},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_after(c.text, now), c.later) << c.text;
}

TEST(Rfc3339Time, SecondsSinceTheEpoch) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0.0},
      {"2026-12-18T07:00:00.250+09:00", 1797577200.25 - 9 * 3600},
      {"2024-02-29T00:00:00Z", 1709164800.0},
      {"1969-12-31T23:59:59Z", -1.0},
      {"2026-12-18T07:00:00Zx", std::nullopt},
      {"2026-12-18T07:00:00+0900", std::nullopt},
      {"2026-12-18T24:00:00Z", std::nullopt},
      {"2026-04-31T00:00:00Z", std::nullopt},
  };
  // Exact comparison works for these values because .25 has an exact binary form.
  for (const Case& c : cases) EXPECT_EQ(read_rfc3339_seconds(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace qv::core
