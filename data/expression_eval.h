#pragma once
// Evaluation of expressions and bindings over an expression input. Every failure is a plain
// reason text that the caller wraps into an error of its own.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/declarations/store.h"
#include "contract/definition/binding.h"
#include "contract/definition/declarations.h"
#include "data/action_step_context.h"
#include "data/definition_index.h"
#include "data/expression_input.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::data {

// The largest compact JSON text an expression may hand back (16 MiB).
inline constexpr std::size_t kExpressionResultLimit = 16 * 1024 * 1024;

namespace reason {
inline constexpr std::string_view kNoExpression = "없는 식입니다";
inline constexpr std::string_view kResultTooLarge = "식 결과가 너무 큽니다";
inline constexpr std::string_view kClientValue = "클라이언트 값은 코어에서 읽을 수 없습니다";
inline constexpr std::string_view kItemValue = "반복 항목 값은 코어에서 읽을 수 없습니다";
inline constexpr std::string_view kParentItemValue = "부모 반복 항목 값은 코어에서 읽을 수 없습니다";
inline constexpr std::string_view kMessageValue = "메시지는 코어에서 읽을 수 없습니다";
}  // namespace reason

using EvalOutcome = Result<json::Value, std::string>;

// The expression stored under `pointer`, evaluated over `input` without a context value.
EvalOutcome evaluate_expression(const DefinitionIndex& index, std::string_view pointer, const ExpressionInput& input);

// A binding as the core reads it: a state reference reads `state`, an expression is looked up by
// `pointer`, a literal is copied; client values, items, parent items and messages fail.
EvalOutcome evaluate_binding_in_core(const DefinitionIndex& index, const def::Binding& binding,
                                     std::string_view pointer, const JsonMap& state, const ExpressionInput& input);

// The same over a window's event data (its modifier keys are not bound).
EvalOutcome evaluate_binding_in_context(const DefinitionIndex& index, const def::Binding& binding,
                                        std::string_view pointer, const ActionStepContext& context);

// Each binding under "<prefix>/<escaped name>", in name order: null leaves the name out, a string
// is taken as it is, any other value as its compact JSON text. The first failure is the result.
Result<std::map<std::string, std::string>, std::string> evaluate_binding_texts(
    const DefinitionIndex& index, const std::map<std::string, def::Binding>& bindings, std::string_view prefix,
    const JsonMap& state, const ExpressionInput& input);

// A count as it is; an expression under "/badge" over empty data with the given app list.
EvalOutcome evaluate_app_badge(const DefinitionIndex& index, const def::AppBadge& badge,
                               const std::vector<decl::InstalledAppValue>* apps);

}  // namespace qv::data
