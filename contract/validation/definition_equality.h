#pragma once
// Whether two app definitions are the same definition, as publishing and account import decide it:
// every member equal, nothing normalised, except that JSON values held in the definition compare as
// stored values compare (objects with the same members in any order; 1 and 1.0 differ). An absent
// optional member never equals a present one, whatever the present value.

#include "contract/definition/app_definition.h"

namespace qv::validation {

bool definitions_equal(const def::AppDefinition& a, const def::AppDefinition& b);

}  // namespace qv::validation
