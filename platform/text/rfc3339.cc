/*
 * Splits a count since the epoch into whole seconds and a fraction, and lets gmtime_r work out the
 * calendar fields. The nanosecond form reuses the plain form for its seconds and then puts its own
 * fraction and suffix behind them.
 */
#include "platform/text/rfc3339.h"

#include <cstdio>
#include <ctime>

namespace qv::text {

std::string format_rfc3339(std::chrono::system_clock::time_point t, bool millis, bool use_z) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // Rounds down rather than toward zero, so that the fraction stays within 0 to 999 before 1970
  // too: -1 ms gives (-1 - 999) / 1000 = -1 second and a fraction of 999.
  const auto secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int frac = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (millis) {
    std::snprintf(buf, sizeof buf, ".%03d", frac);
    out += buf;
  }
  out += use_z ? "Z" : "+00:00";
  return out;
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

std::string format_rfc3339_nanos(std::int64_t secs, std::uint32_t nanos, NanoDigits digits, bool use_z) {
  using namespace std::chrono;
  // Asks for "Z" whatever `use_z` says, so that exactly one character has to go.
  std::string out = format_rfc3339(system_clock::time_point{seconds(secs)}, false, true);
  out.pop_back();  // the "Z"
  if (nanos != 0) {
    char frac[16];
    if (digits == NanoDigits::Trimmed) {
      std::snprintf(frac, sizeof frac, ".%09u", static_cast<unsigned>(nanos));
      // `nanos` is not zero here, so the loop meets a non-zero digit before the point:
      // ".000250000" becomes ".00025".
      std::string f = frac;
      while (f.back() == '0') f.pop_back();
      out += f;
    } else {
      // Tries the coarsest unit first: 250000 is no multiple of 1000000 but is one of 1000, so 250
      // is written in six digits.
      if (nanos % 1000000 == 0) std::snprintf(frac, sizeof frac, ".%03u", static_cast<unsigned>(nanos / 1000000));
      else if (nanos % 1000 == 0) std::snprintf(frac, sizeof frac, ".%06u", static_cast<unsigned>(nanos / 1000));
      else std::snprintf(frac, sizeof frac, ".%09u", static_cast<unsigned>(nanos));
      out += frac;
    }
  }
  out += use_z ? "Z" : "+00:00";
  return out;
}

}  // namespace qv::text
