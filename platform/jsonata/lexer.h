// Internal: the tokens of the expression language and the lexer that reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::jsonata::detail {

enum class TokKind { End, Operator, Name, Variable, String, Number, Value, Regex };

struct Token {
  TokKind kind = TokKind::End;
  std::string text;   // operator symbol, name, variable name (no $), string value, regex pattern
  std::string flags;  // regex flags
  double number = 0;
  int position = 0;   // offset just after the token
  int start = 0;
};

// Reads tokens one at a time; skips whitespace and comments.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  // prefix: a '/' starts a regular expression (the parser expects an operand).
  Token next(bool prefix);
  size_t offset() const { return pos_; }

 private:
  std::string_view src_;
  size_t pos_ = 0;
};

}  // namespace qv::jsonata::detail
