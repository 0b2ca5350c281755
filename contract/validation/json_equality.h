#pragma once
// Equality of JSON values as stored values compare: same kind; numbers equal only when both are
// integers of the same value or both are non-integers of the same value; objects with the same
// members in any order. And a hash that agrees with it, for finding repeats in linear time.

#include <cstddef>

#include "platform/json/value.h"

namespace qv::validation {

bool json_values_equal(const json::Value& a, const json::Value& b);

std::size_t json_value_hash(const json::Value& v);

// The same value with every object's members, at every depth, in ascending byte order of names.
json::Value canonical_json_value(json::Value v);

}  // namespace qv::validation
