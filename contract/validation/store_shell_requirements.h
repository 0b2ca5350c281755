#pragma once
// The store and shell requirements of a definition: module editions and store permissions of the
// store sources and actions, and the shell module of the shell actions. The first fault ends loading.

#include <optional>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "contract/validation/definition_slots.h"

namespace qv::validation {

Result<void, CoreError> check_store_requirements(const def::AppDefinition& definition);
Result<void, CoreError> check_shell_requirements(const def::AppDefinition& definition);

// The same over the definition's `collect_actions`, gathered once by the caller.
Result<void, CoreError> check_store_requirements(const def::AppDefinition& definition,
                                                  const std::vector<ActionEntry>& actions);
Result<void, CoreError> check_shell_requirements(const def::AppDefinition& definition,
                                                  const std::vector<ActionEntry>& actions);

}  // namespace qv::validation
