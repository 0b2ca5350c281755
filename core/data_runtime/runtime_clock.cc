#include "core/data_runtime/runtime_clock.h"

#include <ctime>

#include "contract/error/data.h"
#include "platform/text/rfc3339.h"

namespace qv::runtime {

std::string rfc3339_utc(WallTime t) {
  return text::format_rfc3339(std::chrono::floor<std::chrono::seconds>(t));
}

std::string local_hour_minute_of(WallTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  return local_hour_minute(static_cast<std::time_t>(secs));
}

}  // namespace qv::runtime
