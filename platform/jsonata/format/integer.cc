// $formatInteger, $parseInteger: decimal digit patterns, words, roman
// numerals and letters.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/jsonata/format/internal.h"

namespace qv::jsonata::format {
namespace detail {

namespace {

// Converts whole numbers to text and back under a picture that selects decimal digits, letters,
// roman numerals or English words. The two entry points at the bottom first have the picture
// analysed into an IntegerPicture, then pass it to format_integer_with or parse_integer_with,
// which switch on its kind and either call a converter or do the decimal work themselves.
// Formatting handles the magnitude first and adds the sign last. The word tables serve both
// directions and their order carries the value: index i of this one spells i.
const char* const kFew[] = {"zero",    "one",     "two",       "three",    "four",
                            "five",    "six",     "seven",     "eight",    "nine",
                            "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                            "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kFewOrdinal[] = {"zeroth",     "first",      "second",      "third",      "fourth",
                                   "fifth",      "sixth",      "seventh",     "eighth",     "ninth",
                                   "tenth",      "eleventh",   "twelfth",     "thirteenth", "fourteenth",
                                   "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth"};
// Index 0 stands for twenty, so words_into subtracts 2 from the tens digit and from_words adds it
// back. The ordinal table must keep the same order.
const char* const kTens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
const char* const kTensOrdinal[] = {"twentieth", "thirtieth",  "fortieth",  "fiftieth",
                                    "sixtieth",  "seventieth", "eightieth", "ninetieth"};
// Entry i names 1000 to the power i + 1. Both directions compute the power from the index, so a
// further name must continue the sequence, and the limit of 4 in words_into and from_words must
// grow with it.
const char* const kMagnitudes[] = {"thousand", "million", "billion", "trillion"};

[[noreturn]] void fail_token(std::u32string_view token) {
  throw FormatError("D3130", "Formatting or parsing an integer as a sequence starting with " +
                                 detail::quoted(detail::encode(token)) + " is not supported by this implementation");
}

// Appends n by size class and recurses on the remainder. `prev` says that words already stand in
// front, which selects the joiner: " and " below 100, ", " from 100 up. `ordinal` travels down to
// the last part, so just the final word changes. 1234 splits into 1 and 234, then 2 and 34, giving
// "one thousand, two hundred and thirty-four".
void words_into(std::string& out, double n, bool prev, bool ordinal) {
  if (n <= 19) {
    if (prev) out += " and ";
    out += ordinal ? kFewOrdinal[static_cast<int>(n)] : kFew[static_cast<int>(n)];
  } else if (n < 100) {
    int v = static_cast<int>(n);
    int tens = v / 10, rem = v % 10;
    if (prev) out += " and ";
    if (rem == 0) {
      // to_words floors its input, so n is at least 20 here and tens - 2 cannot be negative.
      out += ordinal ? kTensOrdinal[tens - 2] : kTens[tens - 2];
    } else {
      out += kTens[tens - 2];
      out += '-';
      // The hyphen is the joiner, hence prev is false; 21 as an ordinal becomes "twenty-first".
      words_into(out, rem, false, ordinal);
    }
  } else if (n < 1000) {
    int v = static_cast<int>(n);
    int hundreds = v / 100, rem = v % 100;
    if (prev) out += ", ";
    out += kFew[hundreds];
    out += " hundred";
    if (rem > 0) words_into(out, rem, true, ordinal);
    else if (ordinal) out += "th";
  } else {
    int mag = static_cast<int>(std::floor(std::log10(n)));
    if (std::pow(10.0, mag) > n) --mag;  // guard against log10 rounding up
    // Beyond the last named magnitude the count itself is spelled out: 1e15 has mag 15, is capped
    // at index 4, and its mantissa of 1000 gives "one thousand trillion".
    int index = std::min(mag / 3, 4);
    double factor = std::pow(10.0, 3 * index);
    double mant = std::floor(n / factor);
    double rem = n - mant * factor;
    if (rem < 0) rem = 0;
    if (prev) out += ", ";
    // The count stays cardinal even for an ordinal, whose ending belongs to the end of the whole
    // number.
    words_into(out, mant, false, false);
    out += ' ';
    out += kMagnitudes[index - 1];
    // The rest follows as ", ..." (100 and more) or " and ..." (less than 100).
    if (rem > 0) words_into(out, rem, true, ordinal);
    else if (ordinal) out += "th";
  }
}

std::string title_case(const std::string& s) {
  std::string out = s;
  bool start = true;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == ' ' || c == '-' || c == ',') {
      start = true;
      continue;
    }
    if (start) {
      // "and" stays lower case as a whole word, so "one hundred and twenty-one" becomes "One
      // Hundred and Twenty-One". Checking the character after it keeps longer words with the same
      // beginning out of the exception.
      bool is_and = out.compare(i, 3, "and") == 0 && (i + 3 == out.size() || out[i + 3] == ' ');
      if (!is_and && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
      start = false;
    }
  }
  return out;
}

std::string ordinal_suffix(double value) {
  double a = std::fabs(value);
  int last2 = static_cast<int>(std::fmod(a, 100.0));
  int last = last2 % 10;
  // 11 to 13 must be tested before the last digit: 112 gives "th", while 121 gives "st".
  if (last2 >= 11 && last2 <= 13) return "th";
  if (last == 1) return "st";
  if (last == 2) return "nd";
  if (last == 3) return "rd";
  return "th";
}

}  // namespace

std::string to_words(double value, bool ordinal) {
  std::string out;
  words_into(out, std::floor(std::fabs(value)), false, ordinal);
  return out;
}

// Keeps two sums: `current` collects the group being read, `total` the groups already closed by a
// magnitude. For "one thousand, two hundred and thirty-four", "thousand" moves 1 into total as
// 1000, then current grows 2, 200, 230, 234, and the result is 1234. An unknown word makes the
// whole text fail.
std::optional<double> from_words(std::string_view text_in) {
  std::string text = ascii_lower(text_in);
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == ',') {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) tokens.push_back(cur);
  if (tokens.empty()) return std::nullopt;
  double total = 0, current = 0;
  bool any = false;
  for (const auto& t : tokens) {
    if (t == "and") continue;
    // -1 marks a word not found, because 0 is the value of "zero".
    double v = -1;
    for (int i = 0; i < 20; ++i)
      if (t == kFew[i] || t == kFewOrdinal[i]) v = i;
    for (int i = 0; i < 8 && v < 0; ++i)
      if (t == kTens[i] || t == kTensOrdinal[i]) v = (i + 2) * 10;
    if (v >= 0) {
      current += v;
      any = true;
      continue;
    }
    if (t == "hundred" || t == "hundredth") {
      // "three hundred" turns current from 3 into 300; "hundred" without a count is 100.
      current = (current == 0 ? 1 : current) * 100;
      any = true;
      continue;
    }
    double mag = 0;
    for (int i = 0; i < 4; ++i) {
      std::string m = kMagnitudes[i];
      if (t == m || t == m + "th") mag = std::pow(10.0, 3 * (i + 1));
    }
    if (mag == 0) return std::nullopt;
    // A magnitude directly after another multiplies what is there: in "one thousand trillion"
    // current is 0 at the last word, so total goes from 1000 to 1e15.
    if (current == 0) total = (total == 0 ? 1 : total) * mag;
    else total += current * mag;
    current = 0;
    any = true;
  }
  // Text made up of nothing but "and" has tokens yet no number.
  if (!any) return std::nullopt;
  return total + current;
}

// Greedy subtraction, which depends on the table running from large to small with the subtractive
// pairs in place: 1994 takes M, CM, XC and IV. Zero gives empty text.
std::string to_roman(double value) {
  static const std::pair<int, const char*> kTable[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"},
                                                      {100, "C"},  {90, "XC"},  {50, "L"},  {40, "XL"},
                                                      {10, "X"},   {9, "IX"},   {5, "V"},   {4, "IV"},
                                                      {1, "I"}};
  double n = std::floor(std::fabs(value));
  std::string out;
  // Very large values would produce absurdly long text; cap the count of "M".
  if (n > 1e7) n = 1e7;
  long v = static_cast<long>(n);
  for (const auto& [num, sym] : kTable) {
    while (v >= num) {
      out += sym;
      v -= num;
    }
  }
  return out;
}

// A numeral smaller than its right neighbour is subtracted, otherwise added: "XIV" is 10 - 1 + 5 =
// 14. Past the end `next` is 0, so the last numeral is added. Repetition is not limited, so "IIII"
// reads as 4.
std::optional<double> from_roman(std::string_view text) {
  auto val = [](char c) -> int {
    switch (c) {
      case 'I': return 1;
      case 'V': return 5;
      case 'X': return 10;
      case 'L': return 50;
      case 'C': return 100;
      case 'D': return 500;
      case 'M': return 1000;
      default: return -1;
    }
  };
  std::string up = ascii_upper(text);
  double total = 0;
  for (size_t i = 0; i < up.size(); ++i) {
    int v = val(up[i]);
    if (v < 0) return std::nullopt;
    int next = i + 1 < up.size() ? val(up[i + 1]) : 0;
    if (next < 0) return std::nullopt;
    total += v < next ? -v : v;
  }
  return total;
}

// Counts in base 26 with digits 1 to 26 and no zero, which is why 1 is subtracted before both the
// remainder and the division. 26 gives "Z"; 27 gives remainder 0, then 1, hence "AA". Letters come
// out last first and are reversed.
std::string to_letters(double value, bool upper) {
  double n = std::floor(std::fabs(value));
  std::string out;
  char base = upper ? 'A' : 'a';
  while (n > 0) {
    double r = std::fmod(n - 1, 26.0);
    out.push_back(static_cast<char>(base + static_cast<int>(r)));
    n = std::floor((n - 1) / 26);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Inverse of to_letters in either case, mixed case included: "AB" is 1 * 26 + 2 = 28.
std::optional<double> from_letters(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double total = 0;
  for (char c : text) {
    int v;
    if (c >= 'a' && c <= 'z') v = c - 'a' + 1;
    else if (c >= 'A' && c <= 'Z') v = c - 'A' + 1;
    else return std::nullopt;
    total = total * 26 + v;
  }
  return total;
}

// The ordinal flag stays false here; analyse_integer_picture sets it from the modifier. The
// decimal scan runs from the right because group positions count the digits to their right.
// "#,##0" yields one mandatory and three optional digits and a comma at position 3.
IntegerPicture analyse_integer_token(std::u32string_view token) {
  IntegerPicture pic;
  if (token == U"A" || token == U"a") {
    pic.kind = IntegerPicture::Kind::Letters;
    pic.upper = token == U"A";
    return pic;
  }
  if (token == U"I" || token == U"i") {
    pic.kind = IntegerPicture::Kind::Roman;
    pic.upper = token == U"I";
    return pic;
  }
  if (token == U"W" || token == U"w" || token == U"Ww") {
    pic.kind = IntegerPicture::Kind::Words;
    pic.upper = token == U"W";
    pic.title = token == U"Ww";
    return pic;
  }
  // Decimal digit pattern: optional digits '#', digits of one family, and
  // grouping separators (anything that is neither a letter nor a digit).
  pic.kind = IntegerPicture::Kind::Decimal;
  bool have_zero = false;
  int digits_right = 0;
  std::vector<std::pair<int, char32_t>> groups;
  for (size_t i = token.size(); i-- > 0;) {
    char32_t c = token[i];
    int dv = digit_value(c);
    if (c == U'#') {
      ++pic.optional;
      ++digits_right;
    } else if (dv >= 0) {
      char32_t zero = c - static_cast<char32_t>(dv);
      // Formatting and parsing derive digits from a single zero character, so a second digit
      // family cannot be represented.
      if (have_zero && zero != pic.zero)
        throw FormatError("D3131", "In a decimal digit pattern, all digits must be from the same decimal group");
      pic.zero = zero;
      have_zero = true;
      ++pic.mandatory;
      ++digits_right;
    } else if (is_alnum(c)) {
      fail_token(token);
    } else {
      groups.emplace_back(digits_right, c);
    }
  }
  if (!have_zero) fail_token(token);
  pic.groups = groups;
  if (!groups.empty()) {
    int g = 0;
    bool same = true;
    for (const auto& [pos, ch] : groups) {
      g = std::gcd(g, pos);
      if (ch != groups[0].second) same = false;
    }
    // Regular means one separator character at each multiple of g inside the picture; such
    // grouping is later continued to the left without limit. "#,##0" qualifies with g = 3, while
    // "#,##,##0" has positions 3 and 5, so g = 1 and no separator at 1. A lone separator at the
    // right end has position 0, and g > 0 keeps the loop below from standing still.
    bool regular = same && g > 0;
    int total = pic.mandatory + pic.optional;
    for (int p = g; regular && p < total; p += g) {
      bool found = std::any_of(groups.begin(), groups.end(), [&](const auto& gp) { return gp.first == p; });
      if (!found) regular = false;
    }
    pic.regular = regular;
    pic.group_size = g;
  }
  return pic;
}

IntegerPicture analyse_integer_picture(std::string_view picture) {
  std::u32string pic = decode(picture);
  std::u32string token = pic;
  std::u32string modifier;
  // The last semicolon splits off the modifier, so earlier ones stay in the token and can act as
  // grouping separators.
  size_t semi = pic.rfind(U';');
  if (semi != std::u32string::npos) {
    token = pic.substr(0, semi);
    modifier = pic.substr(semi + 1);
  }
  IntegerPicture result = analyse_integer_token(token);
  if (!modifier.empty() && modifier[0] == U'o') result.ordinal = true;
  return result;
}

std::string format_integer_with(double value, const IntegerPicture& pic) {
  bool negative = value < 0;
  double a = std::floor(std::fabs(value));
  std::string out;
  switch (pic.kind) {
    case IntegerPicture::Kind::Letters:
      out = to_letters(a, pic.upper);
      break;
    case IntegerPicture::Kind::Roman:
      // Values above this limit leave the switch with plain digits, so the cap inside to_roman is
      // not reached from here.
      if (a > 1e7) {
        // beyond ten million roman numerals give way to plain digits
        Decimal d = decimal_of(a, true);
        out = d.digits;
        if (d.point > static_cast<int>(out.size())) out.append(static_cast<size_t>(d.point) - out.size(), '0');
        break;
      }
      out = to_roman(a);
      if (!pic.upper) out = ascii_lower(out);
      break;
    case IntegerPicture::Kind::Words:
      out = to_words(a, pic.ordinal);
      if (pic.upper) out = ascii_upper(out);
      else if (pic.title) out = title_case(out);
      break;
    case IntegerPicture::Kind::Decimal: {
      Decimal d = decimal_of(a, true);
      std::string digits = d.digits;
      // decimal_of strips trailing zeros, so they are put back up to the decimal point: 1200
      // arrives as "12" with point 4.
      if (d.point > static_cast<int>(digits.size())) digits.append(static_cast<size_t>(d.point) - digits.size(), '0');
      if (digits.empty()) digits.push_back('0');
      if (static_cast<int>(digits.size()) < pic.mandatory)
        digits.insert(0, static_cast<size_t>(pic.mandatory) - digits.size(), '0');
      std::u32string text;
      int n = static_cast<int>(digits.size());
      for (int i = 0; i < n; ++i) {
        int from_right = n - i;
        if (i > 0) {
          // Regular grouping repeats beyond the picture's length, so "#,##0" writes 1234567 as
          // "1,234,567". Otherwise separators appear just at the listed positions: "#,##,##0"
          // writes "12,34,567".
          if (pic.regular) {
            if (from_right % pic.group_size == 0) text.push_back(pic.groups[0].second);
          } else {
            for (const auto& [pos, ch] : pic.groups)
              if (pos == from_right) text.push_back(ch);
          }
        }
        text.push_back(pic.zero + static_cast<char32_t>(digits[static_cast<size_t>(i)] - '0'));
      }
      out = encode(text);
      if (pic.ordinal) out += ordinal_suffix(a);
      break;
    }
  }
  // A zero magnitude gets no sign, so -0.4 does not become "-0".
  if (negative && a != 0) out.insert(out.begin(), '-');
  return out;
}

std::optional<double> parse_integer_with(std::u32string_view text, const IntegerPicture& pic) {
  switch (pic.kind) {
    case IntegerPicture::Kind::Letters:
      return from_letters(encode(text));
    case IntegerPicture::Kind::Roman:
      return from_roman(encode(text));
    case IntegerPicture::Kind::Words:
      return from_words(encode(text));
    case IntegerPicture::Kind::Decimal: {
      std::u32string_view t = text;
      bool negative = false;
      if (!t.empty() && t[0] == U'-') {
        negative = true;
        t.remove_prefix(1);
      }
      // The length check keeps substr's start from wrapping below zero. Any of the four endings is
      // accepted whatever the number is.
      if (pic.ordinal && t.size() >= 2) {
        std::string suffix = ascii_lower(encode(t.substr(t.size() - 2)));
        if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") t.remove_suffix(2);
      }
      double total = 0;
      bool any = false;
      for (char32_t c : t) {
        if (c >= pic.zero && c <= pic.zero + 9) {
          total = total * 10 + static_cast<double>(c - pic.zero);
          any = true;
        } else {
          // Separators are skipped wherever they stand; their positions are not compared with the
          // picture.
          bool is_group = std::any_of(pic.groups.begin(), pic.groups.end(),
                                      [&](const auto& g) { return g.second == c; });
          if (!is_group) return std::nullopt;
        }
      }
      if (!any) return std::nullopt;
      return negative ? -total : total;
    }
  }
  return std::nullopt;
}

}  // namespace detail

std::string format_integer(double value, std::string_view picture) {
  // The picture is analysed before the value is looked at, so a bad picture throws even for NaN or
  // infinity.
  detail::IntegerPicture pic = detail::analyse_integer_picture(picture);
  if (!std::isfinite(value)) return js_number_to_string(value);
  return detail::format_integer_with(std::trunc(value), pic);
}

std::optional<double> parse_integer(std::string_view text, std::string_view picture) {
  detail::IntegerPicture pic = detail::analyse_integer_picture(picture);
  // Zero formats as empty roman text, so empty text reads back as 0.
  if (pic.kind == detail::IntegerPicture::Kind::Roman && text.empty()) return 0.0;
  return detail::parse_integer_with(detail::decode(text), pic);
}

}  // namespace qv::jsonata::format
