#include "contract/validation/clock.h"

#include <algorithm>

namespace qv::validation {

double clock_position_at(const def::Clock& clock, double now_ms) {
  double p = clock.position;
  if (clock.running) p += (now_ms - clock.sampled_at) / 1000.0 * clock.rate;
  // Held within 0 and duration; a negative duration holds at 0.
  return std::max(0.0, std::min(p, clock.duration));
}

}  // namespace qv::validation
