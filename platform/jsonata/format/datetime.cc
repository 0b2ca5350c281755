// $fromMillis / $formatDateTime and $toMillis / $parseDateTime.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "platform/jsonata/format/internal.h"

namespace qv::jsonata::format {

using detail::IntegerPicture;

namespace {

constexpr double kMsPerDay = 86400000.0;
// This is 100 million days either side of 1970. It lies below 2^53, so whole milliseconds stay
// exact in a double and the cast to int64_t in fields_of cannot overflow.
constexpr double kMaxMillis = 8.64e15;  // the range of JavaScript dates
// Both Matcher's own steps and the characters charged by read_marker count against this. A
// component that tries every prefix of 1000 characters costs 1000 * 1001 / 2 = 500500, so about
// two such reads use it up.
constexpr long kMatchBudget = 1000000;  // characters examined while parsing one timestamp
constexpr size_t kMaxComponentText = 1000;  // longest text one component may read

// The array position is the month number minus one, for printing and for parsing. The capitalised
// spelling matters too, because the "Nn" form is printed exactly as stored here.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
// Monday comes first, so that Fields::wday - 1 is the index.
const char* const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Days since 1970-01-01 of a proleptic Gregorian date (month may be any value).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // The month is first folded into 1..12 and the excess carried into the year, so month 13 is
  // January of the next year and month 0 is December of the year before.
  int64_t m0 = m - 1;
  y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  m = ((m0 % 12) + 12) % 12 + 1;
  // Years are counted from March, which puts the leap day at the very end of a year. January and
  // February therefore belong to the previous year.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
  // negative years, which keeps yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 = 0. The day is added linearly at the end, so a day beyond the month's length
  // simply runs on into the next month.
  return era * 146097 + doe - 719468 + (d - 1);
}

struct Civil {
  int64_t y;
  int m, d;
};

// Inverse of days_from_civil, using the same March-based years and 400-year eras.
Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days, so that dividing by 365 gives the year. The last term
  // matters on the final day of an era: for doe 146096 the sum is 145999, giving year 399, where
  // without it the result would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so 0..9 are March to December and 10 and 11 are January and
  // February. Those last two belong to the next calendar year, hence the added one in the return
  // below.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2), m, d};
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int64_t y, int m) {
  static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must already be within 1..12, since it indexes the table directly. parse_iso tests the month
  // before it calls this.
  return m == 2 && is_leap(y) ? 29 : kDaysIn[m - 1];
}

// ------------------------------------------------------------- pictures ---

struct Marker {
  char32_t component = 0;
  std::u32string primary;
  // Set when the picture spelled out a primary token. The year formatter needs to tell "[Y,2]"
  // from "[Y1,2]", although both end up with the primary "1".
  bool explicit_primary = false;
  char32_t modifier = 0;  // 'o', 't', 'a', 'c' or 0
  // A width written as "*" is stored as -1 as well, so it is the same as leaving it out.
  int min_width = -1;     // -1: unspecified
  int max_width = -1;
  IntegerPicture number;  // the primary token read as an integer picture (not for names)
};

// Either literal text or a marker. For a marker, text holds the bracket contents with whitespace
// removed, and marker is filled in by the second pass of parse_picture.
struct Part {
  bool literal = true;
  std::u32string text;
  Marker marker;
};

[[noreturn]] void fail(const char* code, std::string message) { throw FormatError(code, std::move(message)); }

// Reads "2", "2-4" or "*-3". On failure min may already have been written, so callers should pass
// temporaries, as analyse_marker does.
bool parse_width(std::u32string_view w, int& min, int& max) {
  auto num = [](std::u32string_view s, int& out) {
    if (s == U"*") {
      out = -1;
      return true;
    }
    // The six-digit limit keeps the accumulated value well inside an int.
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char32_t c : s) {
      if (c < U'0' || c > U'9') return false;
      v = v * 10 + static_cast<int>(c - U'0');
    }
    out = v;
    return true;
  };
  size_t dash = w.find(U'-');
  if (dash == std::u32string_view::npos) {
    max = -1;
    return num(w, min);
  }
  return num(w.substr(0, dash), min) && num(w.substr(dash + 1), max);
}

bool is_name_token(std::u32string_view t) { return t == U"N" || t == U"n" || t == U"Nn"; }

Marker analyse_marker(std::u32string_view content) {
  Marker mk;
  mk.component = content[0];
  static const std::u32string_view kKnown = U"YMDdFWwXxHhPmsfZzCE";
  if (kKnown.find(mk.component) == std::u32string_view::npos) {
    std::string c;
    detail::append_utf8(c, mk.component);
    fail("D3132", "Unknown component specifier " + detail::quoted(c) + " in date/time picture string");
  }
  std::u32string rest(content.substr(1));
  // The last comma may start a width or may be a grouping separator. It is cut off only if a valid
  // width follows: in "#,##0" the tail "##0" is not a width, so the whole token stays a number
  // picture, while "#,##0,*-4" loses just its ",*-4".
  size_t comma = rest.rfind(U',');
  if (comma != std::u32string::npos) {
    int mn = -1, mx = -1;
    if (parse_width(std::u32string_view(rest).substr(comma + 1), mn, mx)) {
      mk.min_width = mn;
      mk.max_width = mx;
      rest = rest.substr(0, comma);
    }
  }
  // A modifier needs at least one character before it. "1o" is the primary "1" with modifier 'o',
  // but a lone "a" stays the primary token and asks for letters.
  if (rest.size() >= 2 && std::u32string_view(U"atco").find(rest.back()) != std::u32string_view::npos &&
      !is_name_token(rest)) {
    mk.modifier = rest.back();
    rest.pop_back();
  }
  if (!rest.empty()) {
    mk.primary = rest;
    mk.explicit_primary = true;
  } else {
    // Without a primary token, names print in lower case, minutes and seconds take two digits,
    // timezones read as hh:mm, and the rest are plain numbers.
    switch (mk.component) {
      case U'F': case U'P': case U'C': case U'E': mk.primary = U"n"; break;
      case U'm': case U's': mk.primary = U"01"; break;
      case U'Z': case U'z': mk.primary = U"01:01"; break;
      default: mk.primary = U"1"; break;
    }
  }
  if (is_name_token(mk.primary) &&
      std::u32string_view(U"MxFPCE").find(mk.component) == std::u32string_view::npos) {
    std::string c;
    detail::append_utf8(c, mk.component);
    fail("D3133", "The 'name' modifier can only be applied to months and days in the date/time picture string, "
                  "not " + detail::quoted(c));
  }
  // These five components do not go through an integer picture. Their code looks at the primary
  // token itself or ignores it, so number keeps its default values for them.
  if (!is_name_token(mk.primary) && mk.component != U'Z' && mk.component != U'z' && mk.component != U'P' &&
      mk.component != U'C' && mk.component != U'E') {
    mk.number = detail::analyse_integer_token(mk.primary);
    mk.number.ordinal = mk.modifier == U'o';
  }
  return mk;
}

// Splits the picture into literals and markers in one pass, then analyses the markers in a second.
// "[[" and "]]" stand for single brackets, and a lone "]" outside a marker is kept as literal
// text.
std::vector<Part> parse_picture(std::u32string_view pic) {
  std::vector<Part> parts;
  std::u32string literal;
  std::vector<std::u32string> markers;
  auto flush = [&] {
    // Empty literals are not stored, so two adjacent markers become two adjacent parts.
    if (!literal.empty()) {
      parts.push_back({true, literal, {}});
      literal.clear();
    }
  };
  size_t i = 0;
  while (i < pic.size()) {
    char32_t c = pic[i];
    if (c == U'[') {
      if (i + 1 < pic.size() && pic[i + 1] == U'[') {
        literal.push_back(U'[');
        i += 2;
        continue;
      }
      size_t close = pic.find(U']', i + 1);
      if (close == std::u32string_view::npos)
        fail("D3135", "No matching closing bracket ']' in date/time picture string");
      std::u32string content;
      // Whitespace inside a marker has no meaning, so "[ Y 0001 ]" is the same as "[Y0001]".
      for (char32_t ch : pic.substr(i + 1, close - i - 1))
        if (ch != U' ' && ch != U'\t' && ch != U'\n' && ch != U'\r') content.push_back(ch);
      flush();
      Part p;
      p.literal = false;
      p.text = content;
      parts.push_back(p);
      i = close + 1;
    } else if (c == U']' && i + 1 < pic.size() && pic[i + 1] == U']') {
      literal.push_back(U']');
      i += 2;
    } else {
      literal.push_back(c);
      ++i;
    }
  }
  flush();
  // Analyse markers once the whole picture is known to be well formed.
  for (auto& p : parts) {
    if (p.literal) continue;
    if (p.text.empty()) fail("D3132", "Unknown component specifier \"\" in date/time picture string");
    p.marker = analyse_marker(p.text);
  }
  return parts;
}

// ------------------------------------------------------------ formatting ---

struct Fields {
  int64_t year;
  int month, day, yday, wday;  // wday 1 = Monday
  int hour, minute, second, ms;
  int64_t iso_year;
  int iso_week;
  int month_of_week, week_of_month;
};

// The value must fit in an int64_t, because it is cast without a test here.
Fields fields_of(double millis) {
  Fields f{};
  int64_t ms = static_cast<int64_t>(millis);
  // Division that rounds down, so times before 1970 land on the right day. For -1 ms this gives
  // day -1 with in_day 86399999, which is 23:59:59.999 on 1969-12-31.
  int64_t days = ms >= 0 ? ms / 86400000 : -((86399999 - ms) / 86400000);
  int64_t in_day = ms - days * 86400000;
  Civil c = civil_from_days(days);
  f.year = c.y;
  f.month = c.m;
  f.day = c.d;
  f.yday = static_cast<int>(days - days_from_civil(c.y, 1, 1)) + 1;
  // Day 0 was a Thursday, so (0 + 3) % 7 + 1 = 4. The double modulo keeps the result in 1..7 for
  // negative days.
  f.wday = static_cast<int>(((days % 7 + 7) % 7 + 3) % 7) + 1;
  f.hour = static_cast<int>(in_day / 3600000);
  f.minute = static_cast<int>(in_day / 60000 % 60);
  f.second = static_cast<int>(in_day / 1000 % 60);
  f.ms = static_cast<int>(in_day % 1000);
  // A week belongs to the year and month that hold its Thursday. For Friday 2021-01-01 the
  // Thursday is 2020-12-31, so the result is ISO year 2020, week 53, month 12 and week 5 of that
  // month.
  int64_t thursday = days - (f.wday - 1) + 3;
  Civil t = civil_from_days(thursday);
  f.iso_year = t.y;
  f.iso_week = static_cast<int>((thursday - days_from_civil(t.y, 1, 1)) / 7) + 1;
  f.month_of_week = t.m;
  f.week_of_month = (t.d - 1) / 7 + 1;
  return f;
}

std::string apply_name_case(std::string name, std::u32string_view token, int max_width) {
  // Cutting by bytes is correct because the month and day names are plain ASCII.
  if (max_width > 0 && static_cast<int>(name.size()) > max_width) name.resize(static_cast<size_t>(max_width));
  if (token == U"N") return detail::ascii_upper(name);
  if (token == U"n") return detail::ascii_lower(name);
  return name;
}

std::string format_number_component(double value, const Marker& mk) {
  // Works on a copy, since the width belongs to this output and the parsed marker should stay
  // unchanged. A minimum width replaces the picture's count of mandatory digits, whether it is
  // larger or smaller.
  IntegerPicture pic = mk.number;
  if (pic.kind == IntegerPicture::Kind::Decimal && mk.min_width >= 0) pic.mandatory = mk.min_width;
  return detail::format_integer_with(value, pic);
}

// offset is in minutes. The layout follows the primary token, as for +330: "01:01" gives "+05:30",
// "0101" gives "+0530" and "0" gives "+5:30".
std::string format_timezone(int offset, const Marker& mk) {
  // This comes before the "GMT" prefix is added, so a zero offset with the 't' modifier is a bare
  // "Z" for both timezone components.
  if (mk.modifier == U't' && offset == 0) return "Z";
  std::u32string token = mk.primary;
  int digits = 0;
  size_t sep_pos = std::u32string::npos;
  for (size_t i = 0; i < token.size(); ++i) {
    if (detail::digit_value(token[i]) >= 0) ++digits;
    else if (sep_pos == std::u32string::npos) sep_pos = i;
  }
  // Hours and minutes are split from the absolute value and the sign is added afterwards, so -330
  // becomes 5 and 30 with "-".
  int hours = std::abs(offset) / 60, minutes = std::abs(offset) % 60;
  std::string sign = offset < 0 ? "-" : "+";
  auto pad = [](int v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
  };
  std::string out;
  if (sep_pos != std::u32string::npos) {
    // The position of the first non-digit is the number of hour digits asked for. Minutes always
    // take two digits.
    int hour_width = static_cast<int>(sep_pos);
    std::string sep;
    detail::append_utf8(sep, token[sep_pos]);
    out = sign + pad(hours, hour_width) + sep + pad(minutes, 2);
  } else if (digits <= 2) {
    out = sign + pad(hours, digits);
    // A token with only hour digits still shows the minutes when there are some, so that the
    // offset is not misstated.
    if (minutes != 0) out += ":" + pad(minutes, 2);
  } else if (digits <= 4) {
    out = sign + pad(hours, digits - 2) + pad(minutes, 2);
  } else {
    fail("D3134", "The timezone integer format specifier cannot have more than four digits");
  }
  if (mk.component == U'z') out = "GMT" + out;
  return out;
}

std::string format_component(const Marker& mk, const Fields& f, int offset) {
  bool name = is_name_token(mk.primary);
  switch (mk.component) {
    case U'Y': {
      double year = static_cast<double>(f.year);
      // Number of low-order year digits to keep. An explicit maximum width wins, then a minimum
      // width without a primary token, then a picture of exactly two mandatory digits. With keep =
      // 2, 2017 becomes 17.
      int keep = -1;
      const IntegerPicture& pic = mk.number;
      if (mk.max_width > 0) keep = mk.max_width;
      else if (!mk.explicit_primary && mk.min_width > 0) keep = mk.min_width;
      else if (pic.kind == IntegerPicture::Kind::Decimal && pic.optional == 0 && pic.mandatory == 2 &&
               mk.min_width < 0)
        keep = 2;
      if (keep > 0 && keep < 16) year = std::fmod(std::fabs(year), std::pow(10.0, keep));
      return format_number_component(year, mk);
    }
    case U'M':
      if (name) return apply_name_case(kMonths[f.month - 1], mk.primary, mk.max_width);
      return format_number_component(f.month, mk);
    case U'x':
      if (name) return apply_name_case(kMonths[f.month_of_week - 1], mk.primary, mk.max_width);
      return format_number_component(f.month_of_week, mk);
    case U'D': return format_number_component(f.day, mk);
    case U'd': return format_number_component(f.yday, mk);
    case U'F':
      if (name) return apply_name_case(kDays[f.wday - 1], mk.primary, mk.max_width);
      return format_number_component(f.wday, mk);
    case U'W': return format_number_component(f.iso_week, mk);
    case U'w': return format_number_component(f.week_of_month, mk);
    case U'X': return format_number_component(static_cast<double>(f.iso_year), mk);
    case U'H': return format_number_component(f.hour, mk);
    case U'h': {
      // Hours 0 and 12 both print as 12 on the twelve-hour clock.
      int h = f.hour % 12;
      return format_number_component(h == 0 ? 12 : h, mk);
    }
    case U'P': {
      std::string ap = f.hour >= 12 ? "pm" : "am";
      if (mk.primary == U"N") return detail::ascii_upper(ap);
      if (mk.primary == U"Nn") ap[0] = static_cast<char>(ap[0] - 'a' + 'A');
      return ap;
    }
    case U'm': return format_number_component(f.minute, mk);
    case U's': return format_number_component(f.second, mk);
    // Fractional seconds are digits read from the left, not a number, so they are cut or extended
    // on the right instead of being padded in front.
    case U'f': {
      const IntegerPicture& pic = mk.number;
      std::string text = std::to_string(f.ms);
      // f.ms is within 0..999, so this yields exactly three digits: 7 becomes "007".
      text.insert(0, 3 - text.size(), '0');
      int width = pic.kind == IntegerPicture::Kind::Decimal ? pic.mandatory + pic.optional : 3;
      if (mk.min_width > width) width = mk.min_width;
      if (mk.max_width > 0 && width > mk.max_width) width = mk.max_width;
      // A single digit without widths means as many digits as needed: 120 ms prints "12", and 0 ms
      // keeps one "0". Otherwise a width of 2 turns "123" into "12", and a width of 5 gives
      // "12300".
      if (width == 1 && mk.min_width < 0 && mk.max_width < 0) {
        while (text.size() > 1 && text.back() == '0') text.pop_back();
      } else if (width < 3) {
        text.resize(static_cast<size_t>(width));
      } else {
        text.append(static_cast<size_t>(width) - 3, '0');
      }
      std::u32string out;
      // Shifts the ASCII digits into the digit family the picture uses.
      for (char c : text) out.push_back(pic.zero + static_cast<char32_t>(c - '0'));
      return detail::encode(out);
    }
    case U'Z': case U'z': return format_timezone(offset, mk);
    case U'C': case U'E': return "ISO";
  }
  return {};
}

int parse_timezone_argument(std::string_view tz) {
  // "+hhmm", "-hhmm" or "hhmm"; anything unreadable counts as zero.
  auto digits = [](std::string_view s) {
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  // The check also protects substr(3, 2) below, which throws if the text is shorter than three
  // characters. For exactly three, such as "+05", it returns an empty view and the minutes are
  // zero.
  if (tz.size() < 3) return 0;
  int sign = 1;
  std::string_view h = tz.substr(0, 3);
  if (h[0] == '-' || h[0] == '+') {
    sign = h[0] == '-' ? -1 : 1;
    h.remove_prefix(1);
  }
  int hours = digits(h);
  int minutes = digits(tz.substr(3, 2));
  // The hours and minutes are read separately, so an unreadable part counts as zero without losing
  // the other one. "-0330" gives -(3 * 60 + 30) = -210.
  return sign * (hours * 60 + minutes);
}

}  // namespace

std::string format_datetime(double millis, std::optional<std::string_view> picture,
                            std::optional<std::string_view> timezone) {
  // Must come before fields_of, which casts to an integer without testing the range.
  if (!std::isfinite(millis) || std::fabs(millis) > kMaxMillis)
    fail("D3110", "The millisecond value is outside the range of dates");
  int offset = timezone ? parse_timezone_argument(*timezone) : 0;
  std::u32string pic = detail::decode(picture ? *picture : "[Y0001]-[M01]-[D01]T[H01]:[m01]:[s01].[f001][Z01:01t]");
  std::vector<Part> parts = parse_picture(pic);
  // The instant is moved by the offset and then split as if it were UTC, which yields local
  // fields. The same offset goes to format_component, so the printed timezone matches them.
  Fields f = fields_of(std::trunc(millis) + offset * 60000.0);
  std::string out;
  for (const auto& p : parts) {
    if (p.literal) out += detail::encode(p.text);
    else out += format_component(p.marker, f, offset);
  }
  return out;
}

// -------------------------------------------------------------- parsing ---

namespace {

// Hands over the offending text as the error's value too, so that the evaluator can fill its own
// message template.
[[noreturn]] void fail_timestamp(std::string_view ts) {
  throw FormatError("D3110",
                    "The argument of the toMillis function must be an ISO 8601 formatted timestamp. Given " +
                        detail::quoted(ts),
                    std::string(ts));
}

// Reads from left to right, each later field being optional: year, month, day, then a time and its
// offset. Returns nullopt on any deviation; to_millis turns that into an error.
std::optional<double> parse_iso(std::string_view ts) {
  size_t i = 0;
  // Reads exactly n ASCII digits. On failure neither i nor out changes.
  auto take = [&](size_t n, int& out) {
    if (i + n > ts.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = ts[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += n;
    return true;
  };
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  double ms = 0;
  if (!take(4, year)) return std::nullopt;
  if (i < ts.size() && ts[i] == '-') {
    ++i;
    if (!take(2, month)) return std::nullopt;
    if (i < ts.size() && ts[i] == '-') {
      ++i;
      if (!take(2, day)) return std::nullopt;
    }
  }
  int offset = 0;
  if (i < ts.size() && ts[i] == 'T') {
    ++i;
    // A time needs at least hours and minutes, so "T10" alone is refused.
    if (!take(2, hour) || i >= ts.size() || ts[i] != ':') return std::nullopt;
    ++i;
    if (!take(2, minute)) return std::nullopt;
    if (i < ts.size() && ts[i] == ':') {
      ++i;
      if (!take(2, second)) return std::nullopt;
      if (i < ts.size() && ts[i] == '.') {
        ++i;
        size_t start = i;
        double scale = 100;
        while (i < ts.size() && ts[i] >= '0' && ts[i] <= '9') {
          // Digits after the third are consumed but add nothing, so ".1529" gives 152 ms.
          if (scale >= 1) ms += (ts[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
        if (i == start) return std::nullopt;
      }
    }
    if (i < ts.size()) {
      if (ts[i] == 'Z') {
        ++i;
      } else if (ts[i] == '+' || ts[i] == '-') {
        int sign = ts[i] == '-' ? -1 : 1;
        ++i;
        int oh = 0, om = 0;
        if (!take(2, oh)) return std::nullopt;
        // The colon is optional, so "+05:30" and "+0530" both give 330 minutes.
        if (i < ts.size() && ts[i] == ':') ++i;
        if (!take(2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 60 + om);
      } else {
        return std::nullopt;
      }
    }
  }
  if (i != ts.size()) return std::nullopt;
  // The month is tested before days_in_month uses it as an index; the short-circuit evaluation
  // makes this order matter.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
  // Hour 24 is allowed solely as midnight at the end of the day: "2017-05-15T24:00" is the start
  // of 16 May.
  if (hour == 24 && (minute || second || ms)) return std::nullopt;
  double days = static_cast<double>(days_from_civil(year, month, day));
  // The offset is subtracted to get back to UTC, so 10:00+02:00 becomes 08:00. Without an offset
  // the time counts as UTC.
  return days * kMsPerDay + hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms - offset * 60000.0;
}

// A candidate reading of one marker: where it ends and the value it gives.
struct Reading {
  // Index in the whole text of the first character left unread, not a length.
  size_t end;
  double value;
};

// Ignores case for ASCII letters only; other characters must be equal.
bool ieq(std::u32string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char32_t c = a[i];
    char d = b[i];
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != static_cast<char32_t>(static_cast<unsigned char>(d))) return false;
  }
  return true;
}

std::vector<Reading> read_names(std::u32string_view text, size_t pos, const char* const* names, int count,
                                int max_width, int first_value) {
  std::vector<Reading> out;
  for (int k = 0; k < count; ++k) {
    std::string full = names[k];
    std::vector<std::string> forms{full};
    // With a maximum width, both the cut name and the full one are accepted: with width 3, "March"
    // yields a reading for "March" and another for "Mar". The matcher falls back on the shorter
    // one if the rest of the picture does not fit.
    if (max_width > 0 && static_cast<int>(full.size()) > max_width) forms.insert(forms.begin(), full.substr(0, max_width));
    for (const auto& form : forms) {
      if (pos + form.size() <= text.size() && ieq(text.substr(pos, form.size()), form))
        out.push_back({pos + form.size(), static_cast<double>(k + first_value)});
    }
  }
  std::sort(out.begin(), out.end(), [](const Reading& a, const Reading& b) { return a.end > b.end; });
  return out;
}

// Gives at most one reading, with the offset in minutes as its value. An empty result means no
// match.
std::vector<Reading> read_timezone(std::u32string_view text, size_t pos, const Marker& mk) {
  std::vector<Reading> out;
  size_t i = pos;
  if (mk.component == U'z') {
    if (text.substr(i, 3) != U"GMT") return out;
    i += 3;
  }
  if (i < text.size() && text[i] == U'Z' && mk.component == U'Z') {
    out.push_back({i + 1, 0});
    return out;
  }
  if (i >= text.size() || (text[i] != U'+' && text[i] != U'-')) return out;
  int sign = text[i] == U'-' ? -1 : 1;
  ++i;
  size_t start = i;
  while (i < text.size() && i - start < 4 && text[i] >= U'0' && text[i] <= U'9') ++i;
  std::u32string digits(text.substr(start, i - start));
  // Hours with a colon, as in "+5:30". If two digits do not follow the colon, the code falls
  // through and reads the hours alone. i still points at the colon then, leaving it for the next
  // literal.
  if (i < text.size() && text[i] == U':' && !digits.empty() && digits.size() <= 2) {
    size_t m = i + 1;
    if (m + 2 <= text.size() && text[m] >= U'0' && text[m] <= U'9' && text[m + 1] >= U'0' && text[m + 1] <= U'9') {
      int h = std::stoi(detail::encode(digits));
      int mins = static_cast<int>((text[m] - U'0') * 10 + (text[m + 1] - U'0'));
      out.push_back({m + 2, static_cast<double>(sign * (h * 60 + mins))});
      return out;
    }
  }
  if (digits.empty()) return out;
  int h = 0, mins = 0;
  std::string d = detail::encode(digits);
  if (d.size() <= 2) h = std::stoi(d);
  else {
    // With three or four digits the last two are the minutes, so "530" and "0530" both mean 5:30.
    h = std::stoi(d.substr(0, d.size() - 2));
    mins = std::stoi(d.substr(d.size() - 2));
  }
  out.push_back({i, static_cast<double>(sign * (h * 60 + mins))});
  return out;
}

// Every way the marker can read text starting at pos, longest first.
std::vector<Reading> read_marker(std::u32string_view full_text, size_t pos, const Marker& mk, long& work) {
  std::vector<Reading> out;
  // No component is longer than kMaxComponentText; looking further would only
  // cost time on hostile input.
  std::u32string_view text = full_text.substr(0, std::min(full_text.size(), pos + kMaxComponentText));
  if (mk.component == U'Z' || mk.component == U'z') return read_timezone(text, pos, mk);
  if (mk.component == U'C' || mk.component == U'E') {
    size_t i = pos;
    while (i < text.size() && ((text[i] >= U'A' && text[i] <= U'Z') || (text[i] >= U'a' && text[i] <= U'z'))) ++i;
    // The calendar and era letters have to be present but carry no information, so the value is a
    // dummy 0.
    if (i > pos) out.push_back({i, 0});
    return out;
  }
  if (mk.component == U'P') {
    // The value is 0 for am and 1 for pm; to_millis applies it to the hour.
    if (pos + 2 <= text.size()) {
      if (ieq(text.substr(pos, 2), "am")) out.push_back({pos + 2, 0});
      if (ieq(text.substr(pos, 2), "pm")) out.push_back({pos + 2, 1});
    }
    return out;
  }
  if (is_name_token(mk.primary)) {
    if (mk.component == U'M' || mk.component == U'x') return read_names(text, pos, kMonths, 12, mk.max_width, 1);
    if (mk.component == U'F') return read_names(text, pos, kDays, 7, mk.max_width, 1);
    return out;
  }
  const IntegerPicture& pic = mk.number;
  // Tries each prefix from the longest down to one character and keeps those that accept turns
  // into a number. Each try is charged its length, so the total cost grows with the square of the
  // run.
  auto try_range = [&](size_t end_max, auto accept) {
    for (size_t end = end_max; end > pos; --end) {
      work += static_cast<long>(end - pos);
      std::optional<double> v = accept(text.substr(pos, end - pos));
      if (v) out.push_back({end, *v});
    }
  };
  switch (pic.kind) {
    case IntegerPicture::Kind::Words: {
      size_t i = pos;
      while (i < text.size() && ((text[i] >= U'A' && text[i] <= U'Z') || (text[i] >= U'a' && text[i] <= U'z') ||
                                 text[i] == U' ' || text[i] == U'-' || text[i] == U','))
        ++i;
      try_range(i, [&](std::u32string_view s) -> std::optional<double> {
        // A number may not end in a separator. For "twenty-" this leaves the hyphen to the literal
        // that follows.
        if (s.back() == U' ' || s.back() == U',' || s.back() == U'-') return std::nullopt;
        return detail::from_words(detail::encode(s));
      });
      return out;
    }
    case IntegerPicture::Kind::Roman: {
      size_t i = pos;
      while (i < text.size() && std::u32string_view(U"IVXLCDMivxlcdm").find(text[i]) != std::u32string_view::npos) ++i;
      try_range(i, [&](std::u32string_view s) { return detail::from_roman(detail::encode(s)); });
      return out;
    }
    case IntegerPicture::Kind::Letters: {
      size_t i = pos;
      while (i < text.size() && ((text[i] >= U'A' && text[i] <= U'Z') || (text[i] >= U'a' && text[i] <= U'z'))) ++i;
      try_range(i, [&](std::u32string_view s) { return detail::from_letters(detail::encode(s)); });
      return out;
    }
    // Finds the run of digits and grouping separators, then offers the allowed lengths of it,
    // longest first.
    case IntegerPicture::Kind::Decimal: {
      size_t i = pos;
      auto is_digit = [&](char32_t c) { return c >= pic.zero && c <= pic.zero + 9; };
      auto is_group = [&](char32_t c) {
        return std::any_of(pic.groups.begin(), pic.groups.end(), [&](const auto& g) { return g.second == c; });
      };
      while (i < text.size() && (is_digit(text[i]) || is_group(text[i]))) ++i;
      size_t count_max = i - pos;
      size_t lo = 1, hi = count_max;
      if (mk.max_width > 0) {
        // An explicit maximum width overrides the digit count of the picture.
        lo = mk.min_width > 0 ? static_cast<size_t>(mk.min_width) : 1;
        hi = std::min(hi, static_cast<size_t>(mk.max_width));
      } else if (pic.optional == 0 && pic.mandatory >= 2 && pic.groups.empty() && mk.component != U'f') {
        // A plain picture of two or more mandatory digits reads exactly that many, which lets
        // "[Y0001][M01]" split "201705" into 2017 and 05. Fractional seconds are exempt and may
        // have any number of digits.
        lo = hi = static_cast<size_t>(pic.mandatory);
        if (count_max < lo) return out;
      }
      for (size_t n = hi; n >= lo && n >= 1; --n) {
        std::u32string_view s = text.substr(pos, n);
        work += static_cast<long>(n);
        // Separators may stand only between digits. For "12, " the comma is therefore left to the
        // next literal.
        if (!is_digit(s.front()) || !is_digit(s.back())) continue;
        size_t end = pos + n;
        if (pic.ordinal) {
          if (end + 2 > text.size()) continue;
          std::string suf = detail::ascii_lower(detail::encode(text.substr(end, 2)));
          // Any of the four suffixes is accepted whatever the number, so "2th" reads as 2. The
          // reading's end includes the suffix.
          if (suf != "st" && suf != "nd" && suf != "rd" && suf != "th") continue;
        }
        double v = 0;
        // Separators are skipped without checking their positions.
        for (char32_t c : s)
          if (is_digit(c)) v = v * 10 + static_cast<double>(c - pic.zero);
        // The digits are a fraction of a second and become milliseconds: "5" is 5 / 10 * 1000 =
        // 500.
        if (mk.component == U'f') v = v / std::pow(10.0, static_cast<double>(n)) * 1000;
        out.push_back({pic.ordinal ? end + 2 : end, v});
      }
      return out;
    }
  }
  return out;
}

// Backtracking over the markers' readings, without recursion; gives up
// (no match) once the work budget is spent.
struct Matcher {
  // A view, so the decoded text has to outlive the matcher. The same holds for the parts reference
  // below.
  std::u32string_view text;
  const std::vector<Part>& parts;
  // One slot per part, literals included, and sized by the caller before match() runs. After a
  // successful match it holds the chosen readings.
  std::vector<double> values;
  // read_marker adds to this through its work argument, so one budget covers both the search and
  // the reading.
  long steps = 0;

  // One marker on the current path, with its possible readings and the index of the next one to
  // try.
  struct Frame {
    size_t index;
    std::vector<Reading> readings;
    size_t next;
  };

  // Each round checks the literals at the current position, then either succeeds or opens a frame
  // for the next marker. The inner loop then takes the next untried reading from the top frame,
  // dropping frames that have none left. True means the parts cover the whole text.
  bool match() {
    std::vector<Frame> stack;
    // A marker tried before at the same place failed then and fails again.
    std::unordered_set<uint64_t> tried;
    size_t index = 0, pos = 0;
    while (true) {
      if (++steps > kMatchBudget) return false;
      bool failed = false;
      while (index < parts.size() && parts[index].literal) {
        const std::u32string& lit = parts[index].text;
        if (text.substr(pos, lit.size()) != lit) {
          failed = true;
          break;
        }
        pos += lit.size();
        ++index;
      }
      if (!failed) {
        if (index == parts.size()) {
          // Leftover text is not a match. The search goes on, since a longer reading of an earlier
          // marker may not have been the right one.
          if (pos == text.size()) return true;
        } else if (tried.insert(static_cast<uint64_t>(index) * (text.size() + 1) + pos).second) {
          // pos is at most text.size(), so multiplying the index by size + 1 gives each pair of
          // marker and position its own key. For 10 characters, marker 0 at 10 is key 10 and
          // marker 1 at 0 is key 11.
          std::vector<Reading> readings = read_marker(text, pos, parts[index].marker, steps);
          stack.push_back({index, std::move(readings), 0});
        }
      }
      // Reached after a failure as well as after a new frame was pushed. A frame without readings
      // is popped at once, which is how a marker that cannot match sends the search back.
      while (true) {
        if (stack.empty()) return false;
        Frame& f = stack.back();
        if (f.next < f.readings.size()) {
          // Overwrites the value of an abandoned reading. Later markers are set again on the way
          // forward, so no stale value survives a match.
          values[f.index] = f.readings[f.next].value;
          pos = f.readings[f.next].end;
          index = f.index + 1;
          ++f.next;
          break;
        }
        stack.pop_back();
      }
    }
  }
};

}  // namespace

std::optional<double> to_millis(std::string_view timestamp, std::optional<std::string_view> picture,
                                std::optional<double> now_millis) {
  // The two modes fail differently: without a picture bad text throws, with one it returns
  // nullopt. A bad picture throws in any case.
  if (!picture) {
    std::optional<double> v = parse_iso(timestamp);
    if (!v) fail_timestamp(timestamp);
    return v;
  }
  std::vector<Part> parts = parse_picture(detail::decode(*picture));
  // Which components the picture gives.
  bool has[128] = {};
  bool any_marker = false;
  for (const auto& p : parts) {
    if (p.literal) continue;
    any_marker = true;
    if (p.marker.component < 128) has[p.marker.component] = true;
  }
  auto underspecified = [] {
    throw FormatError("D3136", "The date/time picture string is missing specifiers required to parse the "
                               "timestamp");
  };
  // Week-based components can be printed but not turned back into a date, so they are refused
  // before the text is looked at.
  if (has['X'] || has['W'] || has['x'] || has['w']) underspecified();
  bool ordinal_date = has['d'];
  // A day of the year already fixes month and day, so neither may be given with it.
  if (ordinal_date && (has['M'] || has['D'])) underspecified();
  // Ordered from the largest unit to the smallest. The later code relies on these positions: the
  // year is index 0 and the hour is index 2 for ordinal dates, otherwise 3.
  std::vector<bool> bits;
  if (ordinal_date) bits = {has['Y'], has['d']};
  else bits = {has['Y'], has['M'], has['D']};
  bool hour = has['H'] || has['h'];
  for (bool b : {hour, has['m'], has['s'], has['f']}) bits.push_back(b);
  {
    // Present components must be contiguous: absent leading ones come from the
    // current time, absent trailing ones take their least value.
    size_t first = bits.size(), last = 0;
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) {
        if (first == bits.size()) first = i;
        last = i;
      }
    // Each unit between the first and last one given must be there. "[Y]-[D]" yields 1, 0, 1 for
    // the date and is refused for its missing month.
    for (size_t i = first; i < last && first < bits.size(); ++i)
      if (!bits[i]) underspecified();
  }
  // A picture of literals alone gives no date, even if the text equals it.
  if (!any_marker) return std::nullopt;

  std::u32string text = detail::decode(timestamp);
  Matcher m{text, parts, std::vector<double>(parts.size(), 0.0)};
  if (!m.match()) return std::nullopt;
  double v[128];
  bool got[128] = {};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].literal) continue;
    char32_t c = parts[i].marker.component;
    if (c < 128) {
      // If a component occurs twice, the later occurrence wins.
      v[c] = m.values[i];
      got[c] = true;
    }
  }
  double now = now_millis ? *now_millis
                          : static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
  // The current time is split in UTC. Rounding down keeps a fractional time before 1970 in the
  // right millisecond.
  Fields current = fields_of(std::floor(now));
  // Leading absent components take the current value.
  size_t first = 0;
  while (first < bits.size() && !bits[first]) ++first;
  // For "[H]:[m]" the first unit given is index 3, so year, month and day come from the clock,
  // while seconds and milliseconds become 0.
  auto from_now = [&](size_t index) { return index < first; };
  double year = got['Y'] ? v['Y'] : from_now(0) ? static_cast<double>(current.year) : 1970;
  // Values this large are outside the range of dates anyway.
  for (char c : {'Y', 'M', 'D', 'd'})
    if (got[static_cast<int>(c)] && !(std::fabs(v[static_cast<int>(c)]) <= 1e7)) return std::nullopt;
  double days;
  size_t time_base;
  if (ordinal_date) {
    double yday = got['d'] ? v['d'] : from_now(1) ? current.yday : 1;
    days = static_cast<double>(days_from_civil(static_cast<int64_t>(year), 1, 1)) + yday - 1;
    time_base = 2;
  } else {
    double month = got['M'] ? v['M'] : from_now(1) ? current.month : 1;
    double day = got['D'] ? v['D'] : from_now(2) ? current.day : 1;
    // Month and day are not checked against the calendar here, unlike in parse_iso. They carry
    // over, so 31 February 2017 becomes 3 March.
    days = static_cast<double>(days_from_civil(static_cast<int64_t>(year), static_cast<int64_t>(month),
                                               static_cast<int64_t>(day)));
    time_base = 3;
  }
  // A 24-hour value wins over a 12-hour one. The latter is taken modulo 12, so 12 becomes 0 and
  // the am/pm step below needs no special case for it.
  double h;
  if (got['H']) h = v['H'];
  else if (got['h']) h = std::fmod(v['h'], 12.0);
  else h = from_now(time_base) ? current.hour : 0;
  // "12 pm" is 0 + 12 = 12 and "3 pm" is 15. A 24-hour value of 12 or more is left alone.
  if (got['P'] && v['P'] == 1 && h < 12) h += 12;
  // A 24-hour value did not go through the modulo, so "12 am" has to be set to 0 here.
  if (got['P'] && v['P'] == 0 && got['H'] && h == 12) h = 0;
  double minute = got['m'] ? v['m'] : from_now(time_base + 1) ? current.minute : 0;
  double second = got['s'] ? v['s'] : from_now(time_base + 2) ? current.second : 0;
  // Fraction digits beyond the third are dropped: "1234" was read as 123.4 and becomes 123.
  double ms = got['f'] ? std::trunc(v['f']) : from_now(time_base + 3) ? current.ms : 0;
  double offset = got['Z'] ? v['Z'] : got['z'] ? v['z'] : 0;
  double result = days * kMsPerDay + h * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms - offset * 60000.0;
  // Keeps results within the range that format_datetime accepts.
  if (!std::isfinite(result) || std::fabs(result) > kMaxMillis) return std::nullopt;
  return result;
}

}  // namespace qv::jsonata::format
