#pragma once
// Fresh identifiers and time stamps of the core's records.

#include <string>

#include "platform/text/rfc3339.h"
#include "platform/text/uuid.h"

namespace qv::core {

// A random version-4 UUID in the lower-case hyphenated form (36 characters).
inline std::string new_uuid_v4() { return text::uuid_v4(); }

// The current UTC time as RFC 3339 text with whole seconds and "Z": "2026-12-16T14:58:55Z".
inline std::string core_now_rfc3339() { return text::now_rfc3339(); }

}  // namespace qv::core
