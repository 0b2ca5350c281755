/*
 * Compiles expression texts, evaluates compiled ones in a freshly filled environment, and measures
 * JSON values. Evaluator failures leave here as message strings, so callers handle no evaluator
 * error type. The length check walks a value recursively with one running total instead of
 * building its whole text.
 */
#include "data/evaluator.h"

#include "contract/expression/register.h"
#include "platform/json/writer.h"

namespace qv::data {

namespace {

// Built on the first call and kept until the program ends, because the environments hold only a
// pointer to it.
const jsonata::Functions& system_functions() {
  static const jsonata::Functions functions = [] {
    jsonata::Functions f;
    expression::register_url_functions(f);
    return f;
  }();
  return functions;
}

// Counts bytes, not characters, plus the two quotes: the letter a, a quote and a newline give 2 +
// 1 + 2 + 2 = 7. Must agree with the escapes the JSON writer uses.
std::size_t quoted_length(std::string_view text) {
  std::size_t n = 2;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') n += 2;
    else if (c < 0x20) n += 6;
    else n += 1;
  }
  return n;
}

// Adds the compact length of `v` to `total`; false as soon as it passes `limit`.
bool add_length(const json::Value& v, std::size_t limit, std::size_t& total) {
  switch (v.kind()) {
    case json::Kind::Null: total += 4; break;
    case json::Kind::Bool: total += v.as_bool() ? 4 : 5; break;
    case json::Kind::Uint:
    case json::Kind::Int:
    case json::Kind::Double: {
      // The length depends on the number's formatting, so the writer itself produces the text.
      std::string text;
      json::write(text, v);
      total += text.size();
      break;
    }
    case json::Kind::String: total += quoted_length(v.as_string()); break;
    case json::Kind::Array: {
      auto items = v.items();
      // Brackets plus the commas between items: [true,null] adds 2 + 1, then 4 + 4, which makes
      // 11.
      total += 2 + (items.empty() ? 0 : items.size() - 1);
      for (const auto& item : items) {
        if (total > limit || !add_length(item, limit, total)) return false;
      }
      break;
    }
    case json::Kind::Object: {
      auto members = v.members();
      total += 2 + (members.empty() ? 0 : members.size() - 1);
      for (const auto& m : members) {
        total += quoted_length(m.key()) + 1;
        // Testing before the descent ends the walk at a long key without visiting its value.
        if (total > limit || !add_length(m.value, limit, total)) return false;
      }
      break;
    }
  }
  return total <= limit;
}

}  // namespace

Result<CompiledExpression, std::string> compile_expression(std::string_view text) {
  auto compiled = jsonata::Expression::compile(text);
  if (!compiled) return Err(std::move(compiled.error().message));
  return std::move(compiled).value();
}

Result<json::Value, std::string> run_expression(const jsonata::Expression& expression, Variables variables,
                                                const jsonata::Value* context) {
  jsonata::Environment env;
  if (context != nullptr) env.input = *context;
  env.bindings = std::move(variables);
  env.functions = &system_functions();
  env.time_limit_ms = kExpressionTimeLimitMs;
  env.depth_limit = kExpressionDepthLimit;
  auto result = expression.evaluate(env);
  if (!result) return Err(std::move(result.error().message));
  return jsonata::to_json(*result);
}

bool compact_json_longer_than(const json::Value& value, std::size_t limit) {
  std::size_t total = 0;
  // A length equal to the limit does not count as longer.
  return !add_length(value, limit, total);
}

}  // namespace qv::data
