/*
 * Turns expressions and bindings into JSON values or reason texts. An expression is found in the
 * index by its pointer, gets the input's values as variables, is run, and has its result size
 * checked. Bindings go through one switch that evaluates expressions this way and settles the
 * other kinds itself. The remaining functions prepare an input or a pointer and then hand over to
 * these two steps.
 */
#include "data/expression_eval.h"

#include "contract/definition/block_walk.h"
#include "platform/json/writer.h"

namespace qv::data {

namespace {

Err<std::string> fail(std::string_view text) { return Err(std::string(text)); }

}  // namespace

// Fails in four ways, tested in this order: no entry under the pointer, an entry that did not
// compile, an evaluator failure, and a result that is too large.
EvalOutcome evaluate_expression(const DefinitionIndex& index, std::string_view pointer, const ExpressionInput& input) {
  auto it = index.expressions.find(pointer);
  if (it == index.expressions.end()) return fail(reason::kNoExpression);
  const IndexedExpression& entry = it->second;
  // An entry without a compiled expression carries its parse message, which becomes the reason
  // here.
  if (!entry.compiled) return fail(entry.parse_error);

  Variables variables;
  // Five variables that are bound in every run plus up to four optional ones.
  variables.reserve(9);
  variables.emplace_back("state", input.state);
  variables.emplace_back("data", input.data);
  variables.emplace_back("data_meta", input.data_meta);
  variables.emplace_back("storage", input.storage);
  variables.emplace_back("storage_meta", input.storage_meta);
  // An absent optional value leaves its variable unbound instead of binding it to null.
  if (input.apps) variables.emplace_back("apps", *input.apps);
  if (input.event) variables.emplace_back("event", *input.event);
  if (input.item) variables.emplace_back("item", *input.item);
  if (input.modifiers) variables.emplace_back("modifiers", *input.modifiers);

  auto result = run_expression(*entry.compiled, std::move(variables));
  if (!result) return result;
  // Measured on the converted JSON, so a result of exactly the limit still passes.
  if (compact_json_longer_than(*result, kExpressionResultLimit)) return fail(reason::kResultTooLarge);
  return result;
}

// The pointer and the input matter only for an expression. State references read the JSON map
// directly, so the caller must build the input from the same map if both kinds are to see the same
// state.
EvalOutcome evaluate_binding_in_core(const DefinitionIndex& index, const def::Binding& binding,
                                     std::string_view pointer, const JsonMap& state, const ExpressionInput& input) {
  switch (binding.kind()) {
    case def::Binding::Kind::State: {
      auto it = state.find(std::get<def::StateRef>(binding).state);
      // A name missing from the state gives a default value, not a failure.
      return it == state.end() ? json::Value() : it->second;
    }
    case def::Binding::Kind::Expr: return evaluate_expression(index, pointer, input);
    case def::Binding::Kind::Client: return fail(reason::kClientValue);
    case def::Binding::Kind::Item: return fail(reason::kItemValue);
    case def::Binding::Kind::ParentItem: return fail(reason::kParentItemValue);
    case def::Binding::Kind::Message: return fail(reason::kMessageValue);
    case def::Binding::Kind::Literal: return *binding.literal();
  }
  return json::Value();
}

EvalOutcome evaluate_binding_in_context(const DefinitionIndex& index, const def::Binding& binding,
                                        std::string_view pointer, const ActionStepContext& context) {
  ExpressionInput input = build_expr_input(context.state, context.sources, context.storage, context.storage_meta,
                                           &context.event, context.item ? &*context.item : nullptr);
  // The input starts with empty source metadata and no apps, so both are filled in before the
  // evaluation.
  input = set_expr_input_source_meta(std::move(input), context.source_meta);
  input = set_expr_input_apps(std::move(input), context.apps ? &*context.apps : nullptr);
  return evaluate_binding_in_core(index, binding, pointer, context.state, input);
}

Result<std::map<std::string, std::string>, std::string> evaluate_binding_texts(
    const DefinitionIndex& index, const std::map<std::string, def::Binding>& bindings, std::string_view prefix,
    const JsonMap& state, const ExpressionInput& input) {
  std::map<std::string, std::string> texts;
  std::string pointer(prefix);
  pointer += '/';
  const std::size_t base = pointer.size();
  for (const auto& [name, binding] : bindings) {
    // Cuts the shared buffer back to the prefix and its slash: with the prefix "/query",
    // "/query/a" shrinks to "/query/" before "b" is added.
    pointer.resize(base);
    pointer += def::escape_pointer_token(name);
    auto value = evaluate_binding_in_core(index, binding, pointer, state, input);
    if (!value) return Err(std::move(value).error());
    if (value->is_null()) continue;
    // Names arrive in ascending order, so the end is the right insertion hint.
    if (value->is_string()) texts.emplace_hint(texts.end(), name, std::string(value->as_string()));
    else texts.emplace_hint(texts.end(), name, json::to_string(*value));
  }
  return texts;
}

EvalOutcome evaluate_app_badge(const DefinitionIndex& index, const def::AppBadge& badge,
                               const std::vector<decl::InstalledAppValue>* apps) {
  if (const auto* count = std::get_if<std::uint32_t>(&badge)) return json::Value(*count);
  // One empty map stands in for state, sources, storage and storage metadata, so those variables
  // are empty objects and only the app list carries data.
  static const JsonMap empty;
  ExpressionInput input = build_expr_input(empty, empty, empty, empty);
  input = set_expr_input_apps(std::move(input), apps);
  return evaluate_expression(index, "/badge", input);
}

}  // namespace qv::data
