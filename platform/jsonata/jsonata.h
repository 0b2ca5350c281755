// The JSONata expression evaluator.
//
//   auto expr = qv::jsonata::Expression::compile("items[price > 10].name");
//   if (!expr) ... expr.error() is the syntax error
//   qv::jsonata::Environment env;
//   env.input = qv::jsonata::from_json(doc);
//   env.bind("limit", qv::jsonata::Value(10));
//   env.time_limit_ms = 1000;
//   env.depth_limit = 2000;
//   qv::Result<qv::jsonata::Value, qv::jsonata::Error> r = (*expr)->evaluate(env);
//   if (!r) ... r.error() else qv::jsonata::to_json(*r);
//
// A compiled Expression is immutable: share it (std::shared_ptr<const Expression>) and
// evaluate it from several threads at once, each evaluation with its own Environment.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/value.h"
#include "platform/jsonata/value.h"

namespace qv::jsonata {

// A parse or evaluation error: the language's code ("S0202", "T2001", "U1001", ...),
// an English message, the character offset in the expression (-1 when unknown) and the
// token it concerns (may be empty).
struct Error {
  std::string code;
  std::string message;
  int position = -1;
  std::string token;
};

// ---------------------------------------------------------------- native functions

enum class NativeErrorKind { TypeError, ReferenceError, EvaluationError };

const char* kind_name(NativeErrorKind kind);  // "TypeError", ...

struct NativeError {
  NativeErrorKind kind = NativeErrorKind::EvaluationError;
  std::string message;
};

// What a native function gives back: a value (Value() when undefined) or an error.
using NativeResult = qv::Result<Value, NativeError>;

using NativeFunction = std::function<NativeResult(std::span<const Value> args)>;

// Functions registered by name (without "$"), callable from expressions as $name.
// An error from a native function fails the evaluation: a message that begins with a
// code ("T0410: Argument 1 must be String") keeps that code; otherwise the code is
// T0410 (TypeError), T1005 (ReferenceError) or D3137 (EvaluationError), and the message
// is the function's text.
class Functions {
 public:
  // Refuses (returns false) an empty name or the name of a built-in function.
  bool add(std::string name, NativeFunction fn);
  bool contains(std::string_view name) const;
  const std::unordered_map<std::string, std::shared_ptr<const NativeFunction>>& all() const { return fns_; }

 private:
  std::unordered_map<std::string, std::shared_ptr<const NativeFunction>> fns_;
};

bool is_builtin_function(std::string_view name);

// ---------------------------------------------------------------- evaluation

struct Environment {
  std::optional<Value> input;  // the context value `$`; none: no input (undefined)
  std::vector<std::pair<std::string, Value>> bindings;  // variables (names without "$")
  const Functions* functions = nullptr;
  int time_limit_ms = 0;  // 0: no limit
  int depth_limit = 0;    // 0: no limit (the native stack is still guarded)

  void bind(std::string name, Value value) { bindings.emplace_back(std::move(name), std::move(value)); }
};

namespace detail {
struct Program;
}

class Expression {
 public:
  // Compiles text; the syntax error when it is not an expression.
  static qv::Result<std::shared_ptr<const Expression>, Error> compile(std::string_view text);
  // The value of the expression (undefined when it yields nothing), or the evaluation's error.
  qv::Result<Value, Error> evaluate(const Environment& env) const;
  const std::string& source() const;

  explicit Expression(std::shared_ptr<const detail::Program> p) : program_(std::move(p)) {}

 private:
  std::shared_ptr<const detail::Program> program_;
};

// Parses only: success when the text is a valid expression, else the parser's error.
Result<void, Error> check_syntax(std::string_view text);

// ---------------------------------------------------------------- tokens

enum class TokenKind { Operator, Name, Variable, String, Number, Value, Regex };

struct TokenInfo {
  TokenKind kind;
  std::string text;  // operator, name, variable name without "$", string value, regex pattern
  int position;      // offset of the token's first character
};

// The token stream of an expression, comments skipped. Stops quietly (returning what it
// read so far) at the first point it cannot read; `complete`, when given, tells whether the
// whole text was read.
std::vector<TokenInfo> tokenize(std::string_view text, bool* complete = nullptr);

// ---------------------------------------------------------------- JSON values

// JSON to evaluator value (numbers become doubles).
Value from_json(const json::Value& v);
// Evaluator value to JSON: undefined becomes null, numbers are doubles (3 becomes 3.0),
// non-finite numbers and functions become null, objects keep their member order.
json::Value to_json(const Value& v);

}  // namespace qv::jsonata
