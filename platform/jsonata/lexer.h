// Internal: the tokens of the expression language and the lexer that reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::jsonata::detail {

enum class TokKind { End, Operator, Name, Variable, String, Number, Value, Regex };

// An operator's symbol (at most three bytes: "~>", "and") as one number, byte i in bits 8i..8i+7,
// so that operators compare as integers.
constexpr uint32_t op_code(std::string_view symbol) {
  uint32_t code = 0;
  for (size_t i = 0; i < symbol.size() && i < 4; ++i) code |= uint32_t(static_cast<unsigned char>(symbol[i])) << (8 * i);
  return code;
}
constexpr uint32_t operator""_op(const char* symbol, size_t size) { return op_code(std::string_view(symbol, size)); }

struct Token {
  TokKind kind = TokKind::End;
  uint32_t op = 0;    // op_code of the symbol of an Operator token, else 0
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
  // The same, read into `t` (its text keeps its buffer).
  void next(bool prefix, Token& t);
  size_t offset() const { return pos_; }

 private:
  std::string_view src_;
  size_t pos_ = 0;
};

}  // namespace qv::jsonata::detail
