// Shared helpers of the picture formatters (not part of the public interface).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jsonata/format/format.h"

namespace qv::jsonata::format::detail {

// UTF-8 <-> code points. Malformed bytes decode to U+FFFD.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view text);
// The text as a quoted JSON string, as messages name the part of a picture or value at fault.
std::string quoted(std::string_view text);
void append_utf8(std::string& out, char32_t c);

// Decimal digit value (0..9) of a Unicode decimal digit, or -1.
int digit_value(char32_t c);
// Letters and digits of any script (Unicode L* and N*).
bool is_alnum(char32_t c);

// Exact decimal digits of a finite, non-negative double: value =
// 0.d1d2d3... x 10^point. Digits without leading or trailing zeros; zero gives
// empty digits and point 0. `shortest` gives the shortest round-trip digits.
struct Decimal {
  std::string digits;
  int point = 0;
};
Decimal decimal_of(double value, bool shortest);

// Rounds a decimal to `fraction_digits` digits after the point, half to even.
void round_half_even(Decimal& d, int fraction_digits);

// Integer picture ("primary format token" plus modifiers) shared by
// $formatInteger, $parseInteger and the numeric date-time components.
struct IntegerPicture {
  enum class Kind { Decimal, Letters, Roman, Words };
  Kind kind = Kind::Decimal;
  bool upper = false;   // letters, roman, words: upper case
  bool title = false;   // words: "Ww"
  bool ordinal = false; // "o" modifier
  // Decimal: digit family, mandatory digit count, optional digit count,
  // grouping separators (position counted from the right, character).
  char32_t zero = U'0';
  int mandatory = 0;
  int optional = 0;
  bool regular = false;
  int group_size = 0;
  std::vector<std::pair<int, char32_t>> groups;
};

// Analyses a primary format token (without the ";o" modifier part).
// Throws FormatError D3130 / D3131.
IntegerPicture analyse_integer_token(std::u32string_view token);
// Analyses a whole $formatInteger picture ("token;o" / "token;c").
IntegerPicture analyse_integer_picture(std::string_view picture);

// Formats an integral, non-negative-or-negative value by the picture.
std::string format_integer_with(double value, const IntegerPicture& pic);

// English words of a non-negative integral value.
std::string to_words(double value, bool ordinal);
// Value of English number words ("three hundred and twelfth"), or nullopt.
std::optional<double> from_words(std::string_view text);
std::string to_roman(double value);
std::optional<double> from_roman(std::string_view text);
std::string to_letters(double value, bool upper);
std::optional<double> from_letters(std::string_view text);

// Parses text formatted by `pic` (whole text must match). nullopt if not.
std::optional<double> parse_integer_with(std::u32string_view text, const IntegerPicture& pic);

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

}  // namespace qv::jsonata::format::detail
