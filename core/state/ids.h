#pragma once
// Fresh identifiers and time stamps of the core's records.

#include <string>

namespace qv::core {

// A random version-4 UUID in the lower-case hyphenated form (36 characters).
std::string new_uuid_v4();

// The current UTC time as RFC 3339 text with whole seconds and "Z": "2026-12-16T14:58:55Z".
std::string core_now_rfc3339();

}  // namespace qv::core
