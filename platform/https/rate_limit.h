#pragma once
// Signs of rate limiting in HTTP responses ("retry-after", "x-ratelimit-remaining", "x-ratelimit-reset"),
// the one reading every client of the system applies, and the HTTP date forms they may carry.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::https {

// Response headers as received: names as sent, in order, repeated names repeated.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RateLimitHint {
  std::optional<uint64_t> retry_after_secs;  // absent: rate limited, but no usable wait
  bool operator==(const RateLimitHint&) const = default;
};

// Every byte 0x20..0x7E or a tab (the empty value too).
bool is_visible_header_value(std::string_view value);
// The first value of a header, names compared without regard to case.
const std::string* find_header(const HeaderList& headers, std::string_view name);

// Whether the response asks the client to slow down, and for how long. Statuses 429 and 418 always do;
// 503 only with a usable "retry-after"; 403 only with "x-ratelimit-remaining" exactly "0". The wait comes
// from "retry-after" (whole seconds or an HTTP date) or else "x-ratelimit-reset" (a UNIX time). The clock
// is read once, and only for a rate-limited response.
std::optional<RateLimitHint> read_rate_limit_headers(uint16_t status, const HeaderList& headers);
// The same at the given time (for tests and callers that already hold the time).
std::optional<RateLimitHint> read_rate_limit_headers(uint16_t status, const HeaderList& headers,
                                                     std::chrono::system_clock::time_point now);

// An HTTP date in one of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994"), as seconds since 1970; nothing else is read.
std::optional<int64_t> parse_http_date(std::string_view text);

}  // namespace qv::https
