/*
 * Judges from a response's status and headers whether the server is limiting the client, and works
 * out the wait in seconds. Both public overloads run the same template reader and differ only in
 * the clock they hand it. The reader settles the status question first, then tries "retry-after"
 * as a number, then as a date, and then the reset time. Dates go through a cursor that must
 * consume the whole text, and the fields become epoch seconds by integer arithmetic, so neither
 * time zone nor locale plays a part.
 */
#include "platform/https/rate_limit.h"

#include <array>

namespace qv::https {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional "+" and one or more digits, fitting in 64 bits.
std::optional<uint64_t> whole_number(std::string_view s) {
  // A lone "+" is empty after this and refused below; in "++5" the second sign fails the digit
  // test.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so v never wraps. With v = 1844674407370955161 a final 5 still
    // fits (UINT64_MAX), while a final 6 lowers the bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string_view trim_whitespace(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula free of leap cases.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. For 6 November 1994: (153 * 8 + 2) / 5 + 6 - 1 = 250,
  // doe = 144155, and the result is 4 * 146097 + 144155 - 719468 = 9075 days.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// A small cursor over the date text.
struct Cursor {
  std::string_view s;
  size_t p = 0;
  // A mismatch leaves p where it was, so a caller may try something else at the same place. p
  // never passes the end, which keeps substr from throwing.
  bool lit(std::string_view t) {
    if (s.substr(p, t.size()) != t) return false;
    p += t.size();
    return true;
  }
  // Reads exactly n digits; on failure neither p nor out changes.
  bool digits(size_t n, int& out) {
    if (p + n > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!is_digit(s[p + i])) return false;
      v = v * 10 + (s[p + i] - '0');
    }
    p += n;
    out = v;
    return true;
  }
  bool one_of(const auto& names, int& index) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (s.substr(p, names[i].size()) == names[i]) {
        p += names[i].size();
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  bool time(int& h, int& m, int& sec) {
    return digits(2, h) && lit(":") && digits(2, m) && lit(":") && digits(2, sec);
  }
  bool done() const { return p == s.size(); }
};

// Takes the month from 0, as one_of gives it. Second 60 is accepted as a leap second and equals
// second 0 of the next minute.
std::optional<int64_t> to_epoch(int year, int month, int day, int h, int m, int sec) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 0 || month > 11 || day < 1 || day > kMonthDays[month] || h > 23 || m > 59 || sec > 60) {
    return std::nullopt;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table allows 29 days in February; this refuses the 29th outside leap years, so 1900 fails
  // and 2000 passes.
  if (month == 1 && day == 29 && !leap) return std::nullopt;
  return days_from_civil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day)) * 86400 + h * 3600 +
         m * 60 + sec;
}

}  // namespace

bool is_visible_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// The pointer refers into `headers` and is good only while that list lives unchanged; null means
// no such header.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return &v;
  }
  return nullptr;
}

std::optional<int64_t> parse_http_date(std::string_view text) {
  int wday, day, month, year, h, m, sec;
  {  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    Cursor c{text};
    if (c.one_of(kDays, wday) && c.lit(", ") && c.digits(2, day) && c.lit(" ") && c.one_of(kMonths, month) &&
        c.lit(" ") && c.digits(4, year) && c.lit(" ") && c.time(h, m, sec) && c.lit(" GMT") && c.done()) {
      // Once the text has this form the answer is final: "31 Feb" gives nothing, and the other
      // forms are not tried.
      return to_epoch(year, month, day, h, m, sec);
    }
  }
  {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    Cursor c{text};
    if (c.one_of(kLongDays, wday) && c.lit(", ") && c.digits(2, day) && c.lit("-") && c.one_of(kMonths, month) &&
        c.lit("-") && c.digits(2, year) && c.lit(" ") && c.time(h, m, sec) && c.lit(" GMT") && c.done()) {
      // Two-digit years pivot at 70: 69 is 2069, 70 is 1970.
      return to_epoch(year < 70 ? 2000 + year : 1900 + year, month, day, h, m, sec);
    }
  }
  {  // asctime: Sun Nov  6 08:49:37 1994
    Cursor c{text};
    if (c.one_of(kDays, wday) && c.lit(" ") && c.one_of(kMonths, month) && c.lit(" ")) {
      // A one-digit day is padded with a second space ("Nov  6"), so a further space here means
      // one digit follows, otherwise two ("Nov 16").
      bool got_day = c.lit(" ") ? c.digits(1, day) : c.digits(2, day);
      if (got_day && c.lit(" ") && c.time(h, m, sec) && c.lit(" ") && c.digits(4, year) && c.done()) {
        return to_epoch(year, month, day, h, m, sec);
      }
    }
  }
  return std::nullopt;
}

namespace {

// The reading itself; `clock` is called once, and only for a rate-limited response.
template <class Clock>
std::optional<RateLimitHint> read_hint(uint16_t status, const HeaderList& headers, Clock clock) {
  const std::string* retry_after = find_header(headers, "retry-after");
  // A value with other bytes counts as absent, both for the 503 decision and for the wait.
  const bool retry_usable = retry_after != nullptr && is_visible_header_value(*retry_after);
  bool limited = false;
  if (status == 429 || status == 418) {
    limited = true;
  } else if (status == 503) {
    limited = retry_usable;
  } else if (status == 403) {
    const std::string* remaining = find_header(headers, "x-ratelimit-remaining");
    limited = remaining != nullptr && is_visible_header_value(*remaining) && *remaining == "0";
  }
  if (!limited) return std::nullopt;

  using namespace std::chrono;
  const system_clock::time_point now = clock();
  if (retry_usable) {
    // Only the number is read from trimmed text. One too large for 64 bits falls through to the
    // date and then to the reset time.
    if (auto secs = whole_number(trim_whitespace(*retry_after))) return RateLimitHint{*secs};
    if (auto date = parse_http_date(*retry_after)) {
      const auto now_ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
      const int64_t diff_ms = *date * 1000 - now_ms;
      if (diff_ms <= 0) return RateLimitHint{0};
      // Rounds up so that the client does not come back early: 1500 ms left gives 2 seconds.
      return RateLimitHint{static_cast<uint64_t>((diff_ms + 999) / 1000)};
    }
  }
  const std::string* reset = find_header(headers, "x-ratelimit-reset");
  if (reset != nullptr && is_visible_header_value(*reset)) {
    auto at = whole_number(*reset);
    if (!at) return RateLimitHint{};
    const auto since_epoch = now.time_since_epoch();
    // Before 1970 the count is negative and would wrap to a huge unsigned number in the cast
    // below.
    if (since_epoch.count() < 0) return RateLimitHint{*at};
    const auto now_secs = static_cast<uint64_t>(duration_cast<seconds>(since_epoch).count());
    // A reset time already past gives 0; the unsigned subtraction would wrap.
    return RateLimitHint{*at > now_secs ? *at - now_secs : 0};
  }
  return RateLimitHint{};
}

}  // namespace

std::optional<RateLimitHint> read_rate_limit_headers(uint16_t status, const HeaderList& headers,
                                                     std::chrono::system_clock::time_point now) {
  return read_hint(status, headers, [now] { return now; });
}

std::optional<RateLimitHint> read_rate_limit_headers(uint16_t status, const HeaderList& headers) {
  return read_hint(status, headers, [] { return std::chrono::system_clock::now(); });
}

}  // namespace qv::https
