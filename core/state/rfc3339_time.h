#pragma once
// Reading RFC 3339 date and time texts ("2026-12-18T07:00:00Z", "2026-12-18T07:00:00.250+09:00").

#include <chrono>
#include <optional>
#include <string_view>

namespace qv::core {

// Seconds since the epoch, fractions of a second included; none for a text that is not an RFC 3339
// date and time (a missing offset, a day the month does not have, anything after the offset).
std::optional<double> read_rfc3339_seconds(std::string_view text);

// True when `text` reads and lies strictly after `now`.
bool rfc3339_after(std::string_view text, std::chrono::system_clock::time_point now);

}  // namespace qv::core
