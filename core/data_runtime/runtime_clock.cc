#include "core/data_runtime/runtime_clock.h"

#include <cstdio>
#include <ctime>

#include "contract/error/data.h"
#include "platform/text/rfc3339.h"

namespace qv::runtime {

std::string rfc3339_utc(WallTime t) {
  return text::format_rfc3339(std::chrono::floor<std::chrono::seconds>(t));
}

std::string rfc3339_local(WallTime t) {
  const std::time_t secs = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return rfc3339_utc(t);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  long offset = tm.tm_gmtoff;
  if (offset == 0) return out + "Z";
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
  return out + zone;
}

std::string local_hour_minute_of(WallTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  return local_hour_minute(static_cast<std::time_t>(secs));
}

}  // namespace qv::runtime
