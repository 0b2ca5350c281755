/*
 * Runs both URL-encoding functions through one body, call_url_function, which the UrlFunction
 * constant steers: its name goes into the error text and its whole_url flag picks the set of
 * characters that percent_encode keeps.
 */
#include "contract/expression/url_functions.h"

#include "platform/url/percent.h"

namespace qv::expression {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeError: return "TypeError";
    case ErrorKind::ReferenceError: return "ReferenceError";
    case ErrorKind::EvaluationError: return "EvaluationError";
  }
  // Reached only when kind holds a value outside the enumerators.
  return "EvaluationError";
}

std::string diagnostic_text(const FunctionError& error) {
  std::string out(error_kind_name(error.kind));
  out += "(\"";
  for (char c : error.message) {
    // Quotes and backslashes get a backslash in front, so a quote in the message can't be taken
    // for the closing one: a"b becomes a\"b.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\")";
  return out;
}

std::string percent_encode(std::string_view text, bool whole_url) {
  return url::percent_encoded(text, whole_url ? url::percent_sets::kWholeUrl : url::percent_sets::kComponent);
}

CallResult call_url_function(const UrlFunction& function, std::span<const Argument> args) {
  // Must come before args[0], since indexing an empty span is undefined behaviour.
  if (args.empty()) {
    return qv::Err(FunctionError{ErrorKind::EvaluationError,
                                 "$" + std::string(function.name) + "에 인코딩할 글을 인자로 주세요"});
  }
  const Argument& first = args[0];
  switch (first.kind) {
    case Argument::Kind::Undefined:
      // Undefined is a success without a string, distinct from the empty string that encoding ""
      // gives.
      return std::optional<std::string>();
    case Argument::Kind::String:
      return std::optional<std::string>(percent_encode(first.text, function.whole_url));
    case Argument::Kind::Other:
      return qv::Err(FunctionError{ErrorKind::TypeError, "T0410: Argument 1 must be String"});
  }
  return std::optional<std::string>();
}

}  // namespace qv::expression
