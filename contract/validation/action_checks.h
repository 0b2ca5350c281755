#pragma once
// The check of one `Actions` value at its place: declared state keys, sources, storage entries,
// worker actions, permissions and client actions; actions that must stand alone; the value slots
// inside actions; and the actions newer than the definition's block set.

#include <string_view>

#include "contract/definition/actions.h"
#include "contract/validation/check_context.h"

namespace qv::validation {

void check_actions(CheckContext& cx, const def::Actions& actions, std::string_view pointer);

}  // namespace qv::validation
