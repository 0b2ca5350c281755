#pragma once
// The failure of a step or source resolution: a reason text that the caller wraps into its own
// error, or a finished catalogue error that passes unchanged.

#include <string>
#include <variant>

#include "contract/error/core_error.h"

namespace qv::data {

using CheckFailure = std::variant<std::string, CoreError>;

}  // namespace qv::data
