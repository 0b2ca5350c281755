#pragma once
// The block checks of loading that stop at the first problem, each walking "/ui" then "/settings/ui".

#include <optional>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"

namespace qv::validation {

// Button rows, icons and variants; list current and stack scroll_reset editions (block set 49 or
// lower); lists; trees and sections; the file-drop requirements.
std::optional<CoreError> check_first_problem_blocks(const def::AppDefinition& definition);
// Stack fill lists.
std::optional<CoreError> check_stack_fill_lists(const def::AppDefinition& definition);
// repeat.gap and split.column_below editions, repeat grid item widths with fixed columns, timelines.
std::optional<CoreError> check_late_block_problems(const def::AppDefinition& definition);

}  // namespace qv::validation
