#pragma once
// RFC 3339 time stamps in UTC.

#include <chrono>
#include <cstdint>
#include <string>

namespace qv::text {

// "2026-12-16T14:58:55Z"; with `millis` ".123" after the seconds; with `use_z` false "+00:00" instead of "Z".
std::string format_rfc3339(std::chrono::system_clock::time_point t, bool millis = false, bool use_z = true);

// The current time in the first form above.
std::string now_rfc3339();

// How a time with nanoseconds writes its fraction of a second (none at all for a whole second): the nine
// digits without their trailing zeros (".5", ".000250"), or three, six or nine digits, the fewest that
// hold it (".500", ".000250", ".000250125").
enum class NanoDigits { Trimmed, Groups };
// `secs` since the epoch and `nanos` (0 to 999,999,999) as above, with "+00:00" (or "Z" when `use_z`).
std::string format_rfc3339_nanos(std::int64_t secs, std::uint32_t nanos, NanoDigits digits, bool use_z = false);

}  // namespace qv::text
