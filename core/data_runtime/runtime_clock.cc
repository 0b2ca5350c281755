#include "core/data_runtime/runtime_clock.h"

#include <ctime>

#include "contract/error/data.h"

namespace qv::runtime {

std::string rfc3339_utc(WallTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!gmtime_r(&tt, &tm)) return "1970-01-01T00:00:00Z";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string local_hour_minute_of(WallTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  return local_hour_minute(static_cast<std::time_t>(secs));
}

}  // namespace qv::runtime
