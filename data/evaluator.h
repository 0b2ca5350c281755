#pragma once
// The one place where this library calls the JSONata evaluator: compiling a text, and running a
// compiled expression with the system's fixed settings (1000 ms, nesting depth 2000, the URL
// functions registered, no context value unless one is given).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/value.h"
#include "platform/jsonata/jsonata.h"

namespace qv::data {

inline constexpr int kExpressionTimeLimitMs = 1000;
inline constexpr int kExpressionDepthLimit = 2000;

using CompiledExpression = std::shared_ptr<const jsonata::Expression>;

// The compiled expression, or the parser's message.
Result<CompiledExpression, std::string> compile_expression(std::string_view text);

// Variables bound in the given order (names without "$").
using Variables = std::vector<std::pair<std::string, jsonata::Value>>;

// The result converted to JSON (undefined becomes null, numbers are doubles, non-finite numbers and
// functions become null), or the evaluator's message.
Result<json::Value, std::string> run_expression(const jsonata::Expression& expression, Variables variables,
                                                const jsonata::Value* context = nullptr);

// True when the compact JSON text of `value` is longer than `limit` bytes. Stops counting early.
bool compact_json_longer_than(const json::Value& value, std::size_t limit);

}  // namespace qv::data
