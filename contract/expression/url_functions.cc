#include "contract/expression/url_functions.h"

namespace qv::expression {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeError: return "TypeError";
    case ErrorKind::ReferenceError: return "ReferenceError";
    case ErrorKind::EvaluationError: return "EvaluationError";
  }
  return "EvaluationError";
}

std::string diagnostic_text(const FunctionError& error) {
  std::string out(error_kind_name(error.kind));
  out += "(\"";
  for (char c : error.message) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\")";
  return out;
}

namespace {

bool is_unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '\'': case '(': case ')': case '*': case '-': case '.': case '_': case '~': return true;
    default: return false;
  }
}

bool is_url_delimiter(unsigned char c) {
  switch (c) {
    case '#': case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      return true;
    default: return false;
  }
}

}  // namespace

std::string percent_encode(std::string_view text, bool whole_url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || (whole_url && is_url_delimiter(c))) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

CallResult call_url_function(const UrlFunction& function, std::span<const Argument> args) {
  if (args.empty()) {
    return qv::Err(FunctionError{ErrorKind::EvaluationError,
                                 "$" + std::string(function.name) + "에 인코딩할 글을 인자로 주세요"});
  }
  const Argument& first = args[0];
  switch (first.kind) {
    case Argument::Kind::Undefined:
      return std::optional<std::string>();
    case Argument::Kind::String:
      return std::optional<std::string>(percent_encode(first.text, function.whole_url));
    case Argument::Kind::Other:
      return qv::Err(FunctionError{ErrorKind::TypeError, "T0410: Argument 1 must be String"});
  }
  return std::optional<std::string>();
}

}  // namespace qv::expression
