#pragma once
// The input block rules: forms of date and time bounds, one-line date, time and choice inputs,
// which input kinds may carry `spin` and `options`, literal choice lists, and the block-set
// editions from which some input, select and button fields may be used.

#include <cstdint>
#include <optional>
#include <string>

#include "contract/definition/block.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::def {

struct AppDefinition;

// The visitor's state: the first error found, and the block-set edition the app declares.
struct InputRulesState {
  std::optional<CoreError> error;
  std::uint32_t blocks = 0;
};

// Checks one block (an input, a select or a button; others pass) unless an error is already held.
void validate_input_rules(InputRulesState& state, const std::string& path, const Block& block);

// Runs the rules over "/ui", then "/settings/ui"; the first broken rule in walk order.
Result<void, CoreError> check_input_rules(const AppDefinition& definition);

}  // namespace qv::def
