// Number-to-text rules, $formatNumber and $formatBase.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <unicode/uchar.h>

#include "platform/json/writer.h"
#include "platform/jsonata/format/internal.h"

namespace qv::jsonata::format {
namespace detail {

// Holds the UTF-8 and character helpers, the decimal digit arithmetic, and the formatters for
// plain numbers, radix text and decimal pictures. Most number output passes through Decimal:
// decimal_of splits a magnitude into digits and a point position, rounding works on those digits
// as text, and js_text or format_number lays them out. The sign is dropped by decimal_of, so each
// caller keeps it aside. Decimal digits must stay free of trailing zeros between steps, because
// the tie test in round_half_even depends on it. format_base instead uses a big integer, and
// format_number analyses its whole picture before it looks at the value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads the sequence length from the lead byte and then adds six bits per continuation byte. E2 82
// AC starts with 2, becomes 0x82 and ends as 0x20AC.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A stray continuation byte, an invalid lead byte and a sequence cut off by the end of the
    // text all land here. This test must come before the loop below reads s[i + k].
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Just the lead byte is given up, so the bytes after it are examined afresh: E2 82 41 yields
      // two replacement characters and then "A", which is not swallowed.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  json::write_escaped_string(out, text);
  return out;
}

// ASCII is settled without a Unicode lookup. Numeric characters that are not decimal digits, such
// as a superscript two, give -1.
int digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c < 0x80) return -1;
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

// Wider than digit_value: fractions and superscripts count as alphanumeric, so
// analyse_integer_token refuses them rather than taking them for grouping separators.
bool is_alnum(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER ||
         t == U_MODIFIER_LETTER || t == U_OTHER_LETTER || t == U_DECIMAL_DIGIT_NUMBER ||
         t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Touches A to Z alone and leaves bytes of 0x80 and above as they are, so multi-byte UTF-8
// survives and the locale has no influence.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Prints in scientific form and takes the text apart: 123.4 prints as 1.234e+02, giving digits
// "1234" and point 3, since the exponent counts from after the first digit and point from before
// it. Zero, NaN and infinity all return empty digits, so callers must sort out the non-finite
// values themselves.
Decimal decimal_of(double value, bool shortest) {
  Decimal d;
  value = std::fabs(value);
  if (value == 0 || !std::isfinite(value)) return d;
  // A double has at most 767 significant decimal digits, so 780 places after the point print it
  // exactly, and the buffer has room for them with the exponent.
  char buf[1100];
  auto res = shortest ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific)
                      : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 780);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') d.digits.push_back(text[i]);
  int exp = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  size_t lead = d.digits.find_first_not_of('0');
  d.digits.erase(0, lead);
  d.point = exp + 1;
  return d;
}

// Restores the rule that digits end in a nonzero digit, and that zero is empty digits with point
// 0.
static void strip(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

// Increments the first `keep` digits by one unit in the last place.
static void round_up(Decimal& d, int keep) {
  // Drops the tail first; `keep` must not exceed the number of digits, or resize would fill in
  // characters that are not digits.
  d.digits.resize(static_cast<size_t>(keep));
  int i = keep - 1;
  while (i >= 0) {
    if (d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    } else {
      ++d.digits[static_cast<size_t>(i)];
      break;
    }
  }
  // The carry ran through nothing but nines: 0.999 kept to two digits becomes "00", then "100"
  // with the point moved up by one, and strip leaves "1", which is 1.
  if (i < 0) {
    d.digits.insert(d.digits.begin(), '1');
    ++d.point;
  }
  strip(d);
}

// `keep` is the number of digits that survive, and so also the index of the first one dropped.
// 2.345 to two places has digits "2345" and point 1, so keep is 3; the dropped 5 is a tie after an
// even 4 and the result is 2.34. 2.355 ties after an odd 5 and goes up to 2.36.
void round_half_even(Decimal& d, int fraction_digits) {
  if (d.digits.empty()) return;
  long keep = static_cast<long>(d.point) + fraction_digits;
  if (keep >= static_cast<long>(d.digits.size())) return;
  // The value begins at least one place beyond the first dropped digit, so it is below half a
  // unit: 0.004 to one place has keep -1 and becomes zero.
  if (keep < 0) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  char next = d.digits[static_cast<size_t>(keep)];
  // One more digit is enough to rule out a tie, because without trailing zeros something nonzero
  // must follow.
  bool rest = d.digits.size() > static_cast<size_t>(keep) + 1;
  bool odd = keep > 0 && ((d.digits[static_cast<size_t>(keep) - 1] - '0') % 2 == 1);
  bool up = next > '5' || (next == '5' && (rest || odd));
  // No digit survives, so the result is zero or one unit in the last place. 0.06 to one place
  // becomes digits "1" with point 0, which is 0.1; 0.05 is a tie next to an even zero and
  // vanishes.
  if (keep == 0) {
    if (up) {
      d.digits = "1";
      d.point = -fraction_digits + 1;
    } else {
      d.digits.clear();
      d.point = 0;
    }
    return;
  }
  if (up) {
    int k = static_cast<int>(keep);
    round_up(d, k);
  } else {
    d.digits.resize(static_cast<size_t>(keep));
    strip(d);
  }
}

}  // namespace detail

using detail::Decimal;

// Chooses the layout by JavaScript's number-to-string thresholds, with k digits and the decimal
// point after the n-th. 1e20 has n = 21 and is written out in full, while 1e21 becomes "1e+21";
// 0.000001 has n = -5 and stays positional, while 1e-7 has n = -6 and becomes "1e-7". Zero loses
// its sign.
static std::string js_text(bool negative, const Decimal& d) {
  if (d.digits.empty()) return "0";
  std::string out = negative ? "-" : "";
  int k = static_cast<int>(d.digits.size());
  int n = d.point;
  if (k <= n && n <= 21) {
    out += d.digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += d.digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += d.digits;
  } else {
    int e = n - 1;
    out += d.digits[0];
    if (k > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += e > 0 ? "e+" : "e-";
    out += std::to_string(e < 0 ? -e : e);
  }
  return out;
}

std::string js_number_to_string(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return js_text(value < 0, detail::decimal_of(value, true));
}

// Whole numbers keep all their digits; fractions are cut to 15 significant ones, which hides
// binary noise: 0.1 + 0.2 comes out as "0.3".
std::string number_to_string(double value) {
  if (!std::isfinite(value) || std::trunc(value) == value) return js_number_to_string(value);
  // 15 significant digits, ties away from zero (JavaScript's toPrecision).
  Decimal exact = detail::decimal_of(value, false);
  if (exact.digits.size() > 15) {
    // The sixteenth digit alone decides, which is right because these are the exact digits and not
    // the shortest ones, which may already have been rounded.
    bool up = exact.digits[15] >= '5';
    if (up) {
      detail::round_up(exact, 15);
    } else {
      exact.digits.resize(15);
      while (!exact.digits.empty() && exact.digits.back() == '0') exact.digits.pop_back();
    }
  }
  if (exact.digits.empty()) return "0";
  // Read the rounded text back as a double, then write it the JavaScript way.
  std::string text = "0." + exact.digits + "e" + std::to_string(exact.point);
  double rounded = std::strtod(text.c_str(), nullptr);
  return js_number_to_string(value < 0 ? -rounded : rounded);
}

// ------------------------------------------------------------ formatBase ---

static double round_half_even_integer(double v) {
  double f = std::floor(v);
  double diff = v - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// The radix is rounded before its range check, so 36.5 passes as 36, and it is checked before the
// value, so a bad radix throws even for NaN. The value is rounded to a whole number as well.
std::string format_base(double value, std::optional<double> radix_in) {
  double radix_d = radix_in ? round_half_even_integer(*radix_in) : 10;
  // Written as a negated range so that NaN, which fails each comparison, is refused too.
  if (!(radix_d >= 2 && radix_d <= 36)) {
    throw FormatError("D3100",
                      "The radix of the formatBase function must be between 2 and 36.  It was given " +
                          js_number_to_string(radix_d),
                      js_number_to_string(radix_d));
  }
  int radix = static_cast<int>(radix_d);
  if (!std::isfinite(value)) return js_number_to_string(value);
  value = round_half_even_integer(value);
  // Radix 10 takes the JavaScript layout, exponent form included; the other radices write out each
  // digit.
  if (radix == 10) return js_number_to_string(value);
  bool negative = value < 0;
  double mag = std::fabs(value);
  // Exact integer digits: mantissa * 2^exp as a little-endian big integer.
  int exp = 0;
  // frexp gives a fraction of 53 significant bits, so scaling it by 2^53 yields an exact integer.
  // For 10 it returns 0.625 and 4, and exp becomes -49.
  double m = std::frexp(mag, &exp);
  uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));
  exp -= 53;
  std::vector<uint32_t> big{static_cast<uint32_t>(mant), static_cast<uint32_t>(mant >> 32)};
  if (exp < 0) {
    // The value is whole, so the shift drops zero bits alone: 0.625 * 2^53 shifted right by 49 is
    // 10 again. Zero has a zero mantissa and shifts by 53, still within the 64 bits.
    mant >>= -exp;
    big = {static_cast<uint32_t>(mant), static_cast<uint32_t>(mant >> 32)};
  } else {
    // Doubles the big integer once per power of two, carrying the top bit of each limb into the
    // next and adding a limb when the highest one overflows.
    for (int i = 0; i < exp; ++i) {
      uint32_t carry = 0;
      for (auto& limb : big) {
        uint64_t v = (static_cast<uint64_t>(limb) << 1) | carry;
        limb = static_cast<uint32_t>(v);
        carry = static_cast<uint32_t>(v >> 32);
      }
      if (carry) big.push_back(carry);
    }
  }
  auto is_zero = [&] {
    return std::all_of(big.begin(), big.end(), [](uint32_t l) { return l == 0; });
  };
  std::string digits;
  while (!is_zero()) {
    uint64_t rem = 0;
    // Long division from the highest limb down. The remainder stays below the radix, so it fits
    // above the next limb in 64 bits and each quotient fits in 32. What remains at the end is the
    // lowest digit not yet written.
    for (size_t i = big.size(); i-- > 0;) {
      uint64_t cur = (rem << 32) | big[i];
      big[i] = static_cast<uint32_t>(cur / static_cast<uint64_t>(radix));
      rem = cur % static_cast<uint64_t>(radix);
    }
    digits.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[rem]);
  }
  if (digits.empty()) digits = "0";
  // Digits were collected lowest first, so the sign goes in last and the reversal brings it to the
  // front.
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// ----------------------------------------------------------- formatNumber ---

bool DecimalFormat::set(std::string_view name, std::string_view value) {
  std::string v(value);
  if (name == "decimal-separator") decimal_separator = v;
  else if (name == "grouping-separator") grouping_separator = v;
  else if (name == "exponent-separator") exponent_separator = v;
  else if (name == "infinity") infinity = v;
  else if (name == "minus-sign") minus_sign = v;
  else if (name == "NaN") nan = v;
  else if (name == "percent") percent = v;
  else if (name == "per-mille") per_mille = v;
  else if (name == "zero-digit") zero_digit = v;
  else if (name == "digit") digit = v;
  else if (name == "pattern-separator") pattern_separator = v;
  else return false;
  return true;
}

namespace {

char32_t first_char(const std::string& s, char32_t fallback) {
  std::u32string u = detail::decode(s);
  return u.empty() ? fallback : u[0];
}

size_t count_of(std::u32string_view hay, std::u32string_view needle) {
  // An empty needle is found at every position without moving the search forward, so the loop
  // would not end.
  if (needle.empty()) return 0;
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::u32string_view::npos;
       pos = hay.find(needle, pos + needle.size()))
    ++n;
  return n;
}

// The picture symbols as code points, ready for comparison with a decoded picture. Percent and
// per-mille may be longer than one character and are searched for as text.
struct Symbols {
  char32_t decimal, group, exponent, zero, digit, pattern;
  std::u32string percent, per_mille;
  bool is_family(char32_t c) const { return c >= zero && c <= zero + 9; }
};

// One half of a picture, analysed. The min and max fields count digits; `scaling` is the number of
// integer digits the mantissa gets in exponent form and can differ from min_int, which is raised
// later in some pictures.
struct SubPicture {
  std::u32string prefix, suffix;
  int min_int = 0, scaling = 0, min_frac = 0, max_frac = 0, min_exp = 0;
  bool has_exponent = false, percent = false, per_mille = false;
  bool int_regular = false;
  int int_group_size = 0;
  std::vector<int> int_groups;   // positions counted from the decimal point leftwards
  std::vector<int> frac_groups;  // positions counted from the decimal point rightwards
};

[[noreturn]] void fail(const char* code, const char* message) { throw FormatError(code, message); }

// Splits a sub-picture into prefix, active part and suffix, checks it, and then counts digits and
// group positions. The checks run in a fixed order, which decides the error code when a picture
// breaks several rules. "#,##0.00" gives min_int 1, a group at 3, and 2 for both min_frac and
// max_frac.
SubPicture analyse(std::u32string_view pic, const Symbols& s) {
  SubPicture sp;
  // The exponent separator is left out on purpose: it counts as active just between two active
  // characters, and elsewhere it is ordinary prefix or suffix text.
  auto basic_active = [&](char32_t c) {
    return s.is_family(c) || c == s.decimal || c == s.group || c == s.digit;
  };
  long first = -1, last = -1;
  for (size_t i = 0; i < pic.size(); ++i) {
    if (basic_active(pic[i])) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
  }
  // Without any active character there is nothing to format, so an empty sub-picture ends here as
  // well.
  if (first < 0) {
    fail("D3086", "The sub-picture must not contain a passive character that is preceded by an active "
                  "character and that is followed by another active character");
  }
  // An exponent separator is active only between active characters.
  long exp_pos = -1;
  for (long i = first + 1; i < last; ++i) {
    if (pic[static_cast<size_t>(i)] == s.exponent) {
      exp_pos = i;
      break;
    }
  }
  sp.prefix = std::u32string(pic.substr(0, static_cast<size_t>(first)));
  sp.suffix = std::u32string(pic.substr(static_cast<size_t>(last) + 1));
  std::u32string_view active = pic.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));

  size_t decimals = std::count(pic.begin(), pic.end(), s.decimal);
  if (decimals > 1)
    fail("D3081", "The sub-picture must not contain more than one instance of the 'decimal-separator' character");
  // Counted over the whole sub-picture, since these signs normally stand in the prefix or suffix
  // and are printed from there as literal text.
  size_t percents = count_of(pic, s.percent), per_milles = count_of(pic, s.per_mille);
  if (percents > 1)
    fail("D3082", "The sub-picture must not contain more than one instance of the 'percent' character");
  if (per_milles > 1)
    fail("D3083", "The sub-picture must not contain more than one instance of the 'per-mille' character");
  if (percents && per_milles)
    fail("D3084", "The sub-picture must not contain both a 'percent' and a 'per-mille' character");
  sp.percent = percents == 1;
  sp.per_mille = per_milles == 1;

  std::u32string_view mantissa = active, exponent;
  if (exp_pos >= 0) {
    size_t rel = static_cast<size_t>(exp_pos - first);
    mantissa = active.substr(0, rel);
    exponent = active.substr(rel + 1);
    sp.has_exponent = true;
  }
  bool mantissa_digit = std::any_of(mantissa.begin(), mantissa.end(),
                                    [&](char32_t c) { return s.is_family(c) || c == s.digit; });
  if (!mantissa_digit)
    fail("D3085", "The mantissa part of a sub-picture must contain at least one character that is either an "
                  "'optional digit character' or a member of the 'decimal digit family'");
  // The chosen exponent separator is skipped by position and not by character, so a second one
  // counts as passive and is refused.
  for (size_t i = 0; i < active.size(); ++i) {
    if (exp_pos >= 0 && i == static_cast<size_t>(exp_pos - first)) continue;
    if (!basic_active(active[i]))
      fail("D3086", "The sub-picture must not contain a passive character that is preceded by an active "
                    "character and that is followed by another active character");
  }
  size_t dpos = mantissa.find(s.decimal);
  std::u32string_view int_part = dpos == std::u32string_view::npos ? mantissa : mantissa.substr(0, dpos);
  std::u32string_view frac_part =
      dpos == std::u32string_view::npos ? std::u32string_view() : mantissa.substr(dpos + 1);
  if (dpos != std::u32string_view::npos &&
      ((dpos > 0 && mantissa[dpos - 1] == s.group) || (dpos + 1 < mantissa.size() && mantissa[dpos + 1] == s.group)))
    fail("D3087", "The sub-picture must not contain a 'grouping-separator' character that appears adjacent to a "
                  "'decimal-separator' character");
  // With a decimal separator present the adjacency check above has already caught this, so it
  // concerns whole-number pictures.
  if (!int_part.empty() && int_part.back() == s.group)
    fail("D3088", "The sub-picture must not contain a 'grouping-separator' at the end of the integer part");
  for (size_t i = 1; i < mantissa.size(); ++i)
    if (mantissa[i] == s.group && mantissa[i - 1] == s.group)
      fail("D3089", "The sub-picture must not contain two adjacent instances of the 'grouping-separator' character");
  {
    // Optional digits must lie on the outside: before the mandatory ones in the integer part,
    // after them in the fraction.
    bool seen_family = false;
    for (char32_t c : int_part) {
      if (s.is_family(c)) seen_family = true;
      else if (c == s.digit && seen_family)
        fail("D3090", "The integer part of the sub-picture must not contain a member of the 'decimal digit "
                      "family' that is followed by an instance of the 'optional digit character'");
    }
    bool seen_optional = false;
    for (char32_t c : frac_part) {
      if (c == s.digit) seen_optional = true;
      else if (s.is_family(c) && seen_optional)
        fail("D3091", "The fractional part of the sub-picture must not contain an instance of the 'optional "
                      "digit character' that is followed by a member of the 'decimal digit family'");
    }
  }
  if (sp.has_exponent && (sp.percent || sp.per_mille))
    fail("D3092", "A sub-picture that contains a 'percent' or 'per-mille' character must not contain a "
                  "character treated as an 'exponent-separator'");
  // exp_pos lies before `last`, so the exponent has at least one character and min_exp ends up at
  // 1 or more.
  if (sp.has_exponent) {
    for (char32_t c : exponent)
      if (!s.is_family(c))
        fail("D3093", "The exponent part of the sub-picture must comprise only of one or more characters that are "
                      "members of the 'decimal digit family'");
  }

  // Grouping positions in the integer part, counted from the right.
  int digits_right = 0;
  int int_digit_chars = 0;
  for (size_t i = int_part.size(); i-- > 0;) {
    char32_t c = int_part[i];
    if (c == s.group) sp.int_groups.push_back(digits_right);
    else {
      ++digits_right;
      ++int_digit_chars;
    }
  }
  // The grouping is regular when each multiple of the common divisor inside the picture has a
  // separator. "#,##0" repeats every 3 digits; "#,##,##0" has positions 3 and 5, divisor 1, and is
  // used as listed.
  if (!sp.int_groups.empty()) {
    int g = 0;
    for (int p : sp.int_groups) g = std::gcd(g, p);
    bool regular = g > 0;
    for (int p = g; regular && p < int_digit_chars; p += g)
      if (std::find(sp.int_groups.begin(), sp.int_groups.end(), p) == sp.int_groups.end()) regular = false;
    sp.int_regular = regular;
    sp.int_group_size = g;
  }
  // Fraction groups are counted from the decimal point, so the comma in "0.000,0" has position 3.
  int digits_left = 0;
  for (char32_t c : frac_part) {
    if (c == s.group) sp.frac_groups.push_back(digits_left);
    else ++digits_left;
  }

  for (char32_t c : int_part)
    if (s.is_family(c)) ++sp.min_int;
  // Must be taken before the adjustments below raise min_int: "#.e9" keeps scaling 0, which puts
  // the mantissa of 0.123 below 1 although one integer digit is printed.
  sp.scaling = sp.min_int;
  for (char32_t c : frac_part) {
    if (s.is_family(c)) {
      ++sp.min_frac;
      ++sp.max_frac;
    } else if (c == s.digit) {
      ++sp.max_frac;
    }
  }
  for (char32_t c : exponent)
    if (s.is_family(c)) ++sp.min_exp;
  // The adjustments, in this order: a picture without any digit of the family (the exponent's count
  // too) and without a decimal separator has one integer digit; when the integer minimum and the
  // fractional maximum are both zero, an exponent picture keeps one fractional digit and any other
  // one integer digit; an exponent picture with an optional digit before the separator has one
  // integer digit; and when both minimums are still zero, one fractional digit is kept. So "#.e9"
  // formats 0.123 as "0.1e0" and "#.#" formats 1 as "1.0" and 0 as ".0".
  bool any_family = std::any_of(active.begin(), active.end(), [&](char32_t c) { return s.is_family(c); });
  if (!any_family && dpos == std::u32string_view::npos) sp.min_int = 1;
  if (sp.min_int == 0 && sp.max_frac == 0) {
    if (sp.has_exponent) {
      sp.min_frac = 1;
      sp.max_frac = 1;
    } else {
      sp.min_int = 1;
    }
  }
  if (sp.has_exponent && sp.min_int == 0 && int_part.find(s.digit) != std::u32string_view::npos) sp.min_int = 1;
  if (sp.min_int == 0 && sp.min_frac == 0) sp.min_frac = 1;
  return sp;
}

// Moves ASCII digits into the picture's digit family by their distance from zero.
std::u32string digits_text(const std::string& ascii, char32_t zero) {
  std::u32string out;
  for (char c : ascii) out.push_back(zero + static_cast<char32_t>(c - '0'));
  return out;
}

}  // namespace

// With "#,##0.00" the value 1234.567 becomes digits "1234567" with point 4, is rounded to
// "123457", splits into "1234" and "57", and is written as "1,234.57".
std::string format_number(double value, std::string_view picture, const DecimalFormat& options) {
  Symbols s{first_char(options.decimal_separator, U'.'),
            first_char(options.grouping_separator, U','),
            first_char(options.exponent_separator, U'e'),
            first_char(options.zero_digit, U'0'),
            first_char(options.digit, U'#'),
            first_char(options.pattern_separator, U';'),
            detail::decode(options.percent),
            detail::decode(options.per_mille)};
  std::u32string pic = detail::decode(picture);
  std::vector<std::u32string> subs;
  {
    size_t start = 0;
    // Runs one step past the end so that the last piece is stored too; an empty picture gives one
    // empty piece, which analyse refuses.
    for (size_t i = 0; i <= pic.size(); ++i) {
      if (i == pic.size() || pic[i] == s.pattern) {
        subs.push_back(pic.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  if (subs.size() > 2) fail("D3080", "The picture string must only contain a maximum of two sub-pictures");
  std::vector<SubPicture> analysed;
  // Both halves are analysed whatever the value is, so a faulty negative half is reported for
  // positive numbers and NaN as well.
  for (const auto& sub : subs) analysed.push_back(analyse(sub, s));

  if (std::isnan(value)) return options.nan;
  bool negative = value < 0;
  // A second sub-picture replaces the first for negative values and supplies its own sign text, so
  // the minus sign is added just when there is a single one. It stays even if the digits round to
  // zero: -0.001 with "0.0" gives "-0.0".
  SubPicture sp = negative && analysed.size() == 2 ? analysed[1] : analysed[0];
  std::u32string minus = detail::decode(options.minus_sign);
  if (negative && analysed.size() == 1) sp.prefix = minus + sp.prefix;

  if (std::isinf(value)) {
    return detail::encode(sp.prefix) + options.infinity + detail::encode(sp.suffix);
  }
  double adjusted = std::fabs(value);
  if (sp.percent) adjusted *= 100;
  else if (sp.per_mille) adjusted *= 1000;
  // Scaling can overflow a finite value, as with 1e308 times 100, and decimal_of would turn the
  // infinity into zero.
  if (std::isinf(adjusted)) return detail::encode(sp.prefix) + options.infinity + detail::encode(sp.suffix);

  Decimal d = detail::decimal_of(adjusted, true);
  int exponent = 0;
  // Moves the point to `scaling` digits and books the difference as exponent: 1234.5 with "0.00e0"
  // has point 4 and scaling 1, so the exponent is 3 and the result "1.23e3". Zero has no digits to
  // move and keeps exponent 0.
  if (sp.has_exponent && sp.min_exp >= 0 && !d.digits.empty()) {
    // Mantissa with `scaling` integer digits (0.xxx when scaling is 0).
    exponent = d.point - sp.scaling;
    d.point = sp.scaling;
  }
  // Has to follow the exponent step, because max_frac counts the fraction digits of the mantissa
  // and not of the original value.
  detail::round_half_even(d, sp.max_frac);

  std::string int_digits, frac_digits;
  if (!d.digits.empty()) {
    // Cuts the digits at the point and restores the zeros that decimal_of leaves out: "12" with
    // point 4 gives "1200", and for 0.05 the digits "5" with point -1 give the fraction "05".
    if (d.point > 0) {
      int n = d.point;
      int_digits = d.digits.substr(0, std::min<size_t>(static_cast<size_t>(n), d.digits.size()));
      if (static_cast<int>(int_digits.size()) < n) int_digits.append(static_cast<size_t>(n) - int_digits.size(), '0');
      if (static_cast<size_t>(n) < d.digits.size()) frac_digits = d.digits.substr(static_cast<size_t>(n));
    } else {
      frac_digits = std::string(static_cast<size_t>(-d.point), '0') + d.digits;
    }
  }
  // A value below 1 has no integer digits so far; min_int decides whether a zero appears, so
  // "#.00" writes 0.5 as ".50".
  if (static_cast<int>(int_digits.size()) < sp.min_int)
    int_digits.insert(0, static_cast<size_t>(sp.min_int) - int_digits.size(), '0');
  if (static_cast<int>(frac_digits.size()) < sp.min_frac)
    frac_digits.append(static_cast<size_t>(sp.min_frac) - frac_digits.size(), '0');
  if (int_digits.empty() && frac_digits.empty()) int_digits = "0";

  std::u32string int_text = digits_text(int_digits, s.zero);
  // Grouping in the integer part.
  {
    std::u32string grouped;
    int n = static_cast<int>(int_text.size());
    for (int i = 0; i < n; ++i) {
      int from_right = n - i;
      bool sep = false;
      if (i > 0) {
        // Regular groups go on past the picture's own length, irregular ones stop at the listed
        // positions. The i > 0 test prevents a separator in front of the first digit.
        if (sp.int_regular) sep = from_right % sp.int_group_size == 0;
        else sep = std::find(sp.int_groups.begin(), sp.int_groups.end(), from_right) != sp.int_groups.end();
      }
      if (sep) grouped.push_back(s.group);
      grouped.push_back(int_text[static_cast<size_t>(i)]);
    }
    int_text = grouped;
  }
  std::u32string frac_text;
  {
    std::u32string f = digits_text(frac_digits, s.zero);
    for (size_t i = 0; i < f.size(); ++i) {
      // A separator is written together with the digit that follows it, so a shortened fraction
      // does not end in one.
      if (i > 0 && std::find(sp.frac_groups.begin(), sp.frac_groups.end(), static_cast<int>(i)) != sp.frac_groups.end())
        frac_text.push_back(s.group);
      frac_text.push_back(f[i]);
    }
  }
  std::u32string out = sp.prefix + int_text;
  // No fraction digits, no decimal separator: "0.#" writes 3 as "3".
  if (!frac_text.empty()) {
    out.push_back(s.decimal);
    out += frac_text;
  }
  if (sp.has_exponent) {
    out.push_back(s.exponent);
    if (exponent < 0) out += minus;
    std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
    // min_exp pads but does not cut: exponent 3 under "0.0e00" becomes "03", and a longer exponent
    // keeps all its digits.
    if (static_cast<int>(e.size()) < sp.min_exp) e.insert(0, static_cast<size_t>(sp.min_exp) - e.size(), '0');
    out += digits_text(e, s.zero);
  }
  out += sp.suffix;
  return detail::encode(out);
}

}  // namespace qv::jsonata::format
