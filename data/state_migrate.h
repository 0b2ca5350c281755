#pragma once
// A window's state carried to another version of its app: the new version's declared keys keep the
// window's values, keys it no longer declares are dropped, and each `state_migrate` expression fills
// a key the window did not have, reading `$state` (the carried state before any expression ran).

#include "contract/definition/app_definition.h"
#include "data/expression_input.h"

namespace qv::data {

// Never fails: an expression that does not parse or evaluate leaves its key as carried.
JsonMap apply_state_migrate(const def::AppDefinition& definition, const JsonMap& old_state);

}  // namespace qv::data
