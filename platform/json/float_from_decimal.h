// Decimal significand and power of ten to the nearest double.
#pragma once

#include <cstdint>

namespace qv::json {

// w * 10^q rounded to the nearest double (ties to even) into `out`: 0 when too small, infinity when too
// large. False, with `out` untouched, for the rare inputs it cannot round with certainty.
bool float_from_decimal(uint64_t w, int64_t q, double& out) noexcept;

}  // namespace qv::json
