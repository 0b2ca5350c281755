#include "contract/validation/block_first_problems.h"

namespace qv::validation {

std::optional<CoreError> check_first_problem_blocks(const def::AppDefinition& definition) { return std::nullopt; }
std::optional<CoreError> check_stack_fill_lists(const def::AppDefinition& definition) { return std::nullopt; }
std::optional<CoreError> check_late_block_problems(const def::AppDefinition& definition) { return std::nullopt; }

}  // namespace qv::validation
