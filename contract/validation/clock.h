#pragma once
// The playback position a clock snapshot stands for at a given moment.

#include "contract/definition/items.h"

namespace qv::validation {

// position + (now - sampled_at) / 1000 x rate while running, else position; held within 0 and duration.
double clock_position_at(const def::Clock& clock, double now_ms);

}  // namespace qv::validation
