#pragma once
// The store and shell requirements of a definition: module editions and store permissions of the
// store sources and actions, and the shell module of the shell actions. The first fault ends loading.

#include <optional>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"

namespace qv::validation {

std::optional<CoreError> check_store_requirements(const def::AppDefinition& definition);
std::optional<CoreError> check_shell_requirements(const def::AppDefinition& definition);

}  // namespace qv::validation
