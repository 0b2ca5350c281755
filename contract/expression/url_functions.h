// The system's own URL-encoding expression functions, $encodeUrlComponent and
// $encodeUrl, as pure functions over plain values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace qv::expression {

// Kinds of error a registered expression function gives back, in this order.
enum class ErrorKind { TypeError, ReferenceError, EvaluationError };

// "TypeError", "ReferenceError", "EvaluationError".
std::string_view error_kind_name(ErrorKind kind);

struct FunctionError {
  ErrorKind kind;
  std::string message;
};

// Diagnostic form: the kind's name followed by the quoted message in
// parentheses, e.g. TypeError("T0410: Argument 1 must be String").
std::string diagnostic_text(const FunctionError& error);

// The two constant values each registered function carries.
struct UrlFunction {
  std::string_view name;  // without the dollar sign
  bool whole_url;         // true: URL delimiters are kept
};
inline constexpr UrlFunction kEncodeUrlComponent{"encodeUrlComponent", false};
inline constexpr UrlFunction kEncodeUrl{"encodeUrl", true};

// Percent-encodes the UTF-8 bytes of text: unreserved characters (A-Z a-z 0-9
// and ! ' ( ) * - . _ ~), and for a whole URL also # $ & + , / : ; = ? @, are
// copied; every other byte becomes "%XX" with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, bool whole_url);

// One argument as the function body sees it.
struct Argument {
  enum class Kind { Undefined, String, Other } kind = Kind::Undefined;
  std::string_view text;  // the string, when kind is String
};

// Result of a call: a string, or undefined (no string), or an error.
using CallResult = qv::Result<std::optional<std::string>, FunctionError>;

// The shared body of both functions: no argument is an EvaluationError
// ("$" + name + "에 인코딩할 글을 인자로 주세요"); an undefined first argument gives
// undefined; a non-string first argument is a TypeError
// ("T0410: Argument 1 must be String"); further arguments are ignored.
CallResult call_url_function(const UrlFunction& function, std::span<const Argument> args);

}  // namespace qv::expression
