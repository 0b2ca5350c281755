// Picture-string formatting and parsing for the JSONata function library:
// numbers ($formatNumber, $formatInteger, $parseInteger, $formatBase), dates and
// times ($fromMillis / $formatDateTime, $toMillis / $parseDateTime) and the
// number-to-text rules ($string and JavaScript's Number#toString).
//
// Everything here works on plain C++ values; the evaluator converts its own
// values before calling and handles "undefined" arguments itself (every JSONata
// function here returns undefined when its first argument is undefined, so the
// caller never passes one in).
//
// Errors: every function reports a failure by throwing FormatError, which carries
// the JSONata error code (for example "D3110") and an English message. The
// evaluator turns it into its own error with that code; `value` holds the
// offending text when the JSONata message template mentions one.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::jsonata::format {

class FormatError : public std::runtime_error {
 public:
  FormatError(std::string code, std::string message, std::string value = {})
      : std::runtime_error(code + ": " + message),
        code(std::move(code)),
        message(std::move(message)),
        value(std::move(value)) {}
  std::string code;     // "D3080", "D3110", ...
  std::string message;  // English text without the code
  std::string value;    // offending text if any (may be empty)
};

// ---------------------------------------------------------------- numbers ---

// JavaScript's Number#toString(): shortest text that reads back to the same
// double; plain notation for 1e-7 < |x| < 1e21, otherwise "1e+21" / "1e-7"
// style. -0 gives "0"; NaN / Infinity give "NaN", "Infinity", "-Infinity".
std::string js_number_to_string(double value);

// JSONata's rendering of a number in $string and in JSON output: a value with
// a fractional part is rounded to 15 significant digits, then rendered as
// js_number_to_string does (0.1+0.2 gives "0.3"); integral values are rendered
// unrounded (5890840712243076 stays as is, 1e21 gives "1e+21"). Non-finite values are the
// caller's to reject (D3001 in $string, D1001 inside objects); here they are
// rendered as by js_number_to_string.
std::string number_to_string(double value);

// Decimal-format properties of $formatNumber's third argument, as UTF-8 text.
// The sign properties are single characters; infinity and NaN may be longer.
struct DecimalFormat {
  std::string decimal_separator = ".";
  std::string grouping_separator = ",";
  std::string exponent_separator = "e";
  std::string infinity = "Infinity";
  std::string minus_sign = "-";
  std::string nan = "NaN";
  std::string percent = "%";
  std::string per_mille = "\xE2\x80\xB0";  // U+2030
  std::string zero_digit = "0";
  std::string digit = "#";
  std::string pattern_separator = ";";

  // Sets the property named as in JSONata's options object ("decimal-separator",
  // "grouping-separator", "exponent-separator", "infinity", "minus-sign", "NaN",
  // "percent", "per-mille", "zero-digit", "digit", "pattern-separator").
  // Returns false (and changes nothing) for an unknown name, which the caller
  // may ignore as JSONata does.
  bool set(std::string_view name, std::string_view value);
};

// $formatNumber(number, picture [, options]). Throws FormatError D3080..D3093
// for a bad picture.
std::string format_number(double value, std::string_view picture,
                          const DecimalFormat& options = {});

// $formatInteger(number, picture). The number is truncated toward zero first.
// Pictures: decimal digit patterns of any Unicode digit family with '#' and
// grouping separators, "A"/"a" letters, "I"/"i" roman numerals, "W"/"w"/"Ww"
// words; ";o" asks for ordinals. Throws FormatError D3130 (unsupported or bad
// primary format token) or D3131 (digits of mixed families).
std::string format_integer(double value, std::string_view picture);

// $parseInteger(text, picture): the inverse of format_integer. Returns nullopt
// when the text does not match the picture (JSONata gives undefined). Large
// word numbers may exceed 2^53, hence double. Throws FormatError like
// format_integer for a bad picture.
std::optional<double> parse_integer(std::string_view text, std::string_view picture);

// $formatBase(number [, radix]): the number rounded half-to-even to an integer,
// written in the radix (default 10, lower-case digits). The radix is rounded
// half-to-even too; outside 2..36 throws FormatError D3100.
std::string format_base(double value, std::optional<double> radix = std::nullopt);

// ------------------------------------------------------------- date/time ---

// $fromMillis(millis [, picture [, timezone]]) and $now(picture, timezone).
// Without a picture (nullopt) the result is ISO 8601 with milliseconds:
// "2017-05-15T15:12:59.152Z" (UTC), or "...+hh:mm" when a timezone is given.
// The timezone is "+hhmm" / "-hhmm" (also "0000"); absent means UTC.
// Throws FormatError for a bad picture: D3132 (unknown component), D3133 (name
// form for a numeric component), D3130/D3131 (bad number format), D3134
// (timezone format of more than four digits), D3135 (unclosed "["); D3110 for
// a millisecond value outside JavaScript's date range or not finite.
std::string format_datetime(double millis,
                            std::optional<std::string_view> picture = std::nullopt,
                            std::optional<std::string_view> timezone = std::nullopt);

// $toMillis(timestamp [, picture]). Without a picture the timestamp must be
// ISO 8601 (date, optional time, optional offset); otherwise throws FormatError
// D3110. With a picture the text is parsed as the picture describes; returns
// nullopt (undefined) when the text does not match. Throws FormatError for a
// bad picture as format_datetime does, and D3136 when the picture leaves a gap
// between the components it gives (such as "[Y]-[D]") or uses week dates. Components the picture leaves out before the first one it gives
// (such as the date in "[H]:[m]") come from now_millis (default: the clock).
std::optional<double> to_millis(std::string_view timestamp,
                                std::optional<std::string_view> picture = std::nullopt,
                                std::optional<double> now_millis = std::nullopt);

}  // namespace qv::jsonata::format
