// Reading errors of the JSON text reader, and the descriptions of found values used in type errors.
//
//   auto r = qv::json::parse(text);
//   if (!r) r.error().text();  // "expected value at line 1 column 3"
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace qv::json {

class Value;

enum class ErrorKind : uint8_t {
  Syntax,  // malformed text ("expected value", "invalid number", "trailing characters", ...)
  Eof,     // the text ended inside a value ("EOF while parsing ...")
  Data,    // the text is JSON but does not fit what the reader wants (invalid type, missing field, ...)
};

// A failed read: a message, and (once positioned) a 1-based line and column. Line 0 means no position.
class ParseError : public std::exception {
 public:
  ParseError(std::string message, ErrorKind kind, uint32_t line = 0, uint32_t column = 0);

  const std::string& message() const noexcept { return message_; }
  ErrorKind kind() const noexcept { return kind_; }
  bool has_position() const noexcept { return line_ != 0; }
  uint32_t line() const noexcept { return line_; }
  uint32_t column() const noexcept { return column_; }
  // Attaches a position unless the error already has one.
  void set_position(uint32_t line, uint32_t column);

  // "{message} at line {line} column {column}", or the message alone without a position.
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string text_;
  ErrorKind kind_;
  uint32_t line_;
  uint32_t column_;
};

// The exact texts of the reader's syntax and end-of-input errors.
namespace msg {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedCommaOrBracket = "expected `,` or `]`";
inline constexpr std::string_view kExpectedCommaOrBrace = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace msg

// How a found value is named in "invalid type: {found}, expected {expecting}" and "invalid value: ..."
// messages: "null", "boolean `true`", "integer `5`", "integer `-5`", "floating point `1.5`" (shortest
// round-trip form, whole numbers as "2.0", minus zero as "-0.0"), "string \"...\"" (quotes, backslashes
// and control characters escaped), "sequence", "map".
std::string describe(const Value& v);
std::string describe_string(std::string_view s);
std::string describe_uint(uint64_t u);
std::string describe_int(int64_t i);
std::string describe_double(double d);
inline std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

// "invalid type: {found}, expected {expecting}" / "invalid value: {found}, expected {expecting}"
std::string invalid_type(std::string_view found, std::string_view expecting);
std::string invalid_value(std::string_view found, std::string_view expecting);

}  // namespace qv::json
