#pragma once
// The names of the error kinds by ErrorCode: the written name ("not_found") and the diagnostic one
// ("NotFound"). The catalogue's generator writes the table from its one list of kinds, the one the
// front end's module gets too, and checks there that ErrorCode numbers the kinds in that order.

#include <string_view>

#include "contract/error/core_error.h"

namespace qv {

struct ErrorKindNames {
  std::string_view json;
  std::string_view diagnostic;
};

extern const ErrorKindNames kErrorKindNames[kErrorCodeCount];

}  // namespace qv
