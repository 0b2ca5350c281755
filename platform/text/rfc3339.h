#pragma once
// RFC 3339 time stamps in UTC.

#include <chrono>
#include <string>

namespace qv::text {

// "2026-12-16T14:58:55Z"; with `millis` ".123" after the seconds; with `use_z` false "+00:00" instead of "Z".
std::string format_rfc3339(std::chrono::system_clock::time_point t, bool millis = false, bool use_z = true);

// The current time in the first form above.
std::string now_rfc3339();

}  // namespace qv::text
