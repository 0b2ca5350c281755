#pragma once
// The times the data runtime shows: RFC 3339 texts (UTC with "Z", or local with its offset) and local "%H:%M".

#include <chrono>
#include <string>

#include "core/data_runtime/backoff_gates.h"
#include "core/data_runtime/request_cache.h"

namespace qv::runtime {

inline SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

// "2026-12-18T10:05:00Z", whole seconds.
std::string rfc3339_utc(WallTime t);
// The local time with its offset, whole seconds: "2026-12-18T19:05:00+09:00", "Z" for a zero offset.
std::string rfc3339_local(WallTime t);
// The local time "10:05".
std::string local_hour_minute_of(WallTime t);

}  // namespace qv::runtime
