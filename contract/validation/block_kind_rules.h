#pragma once
// The rules of each block kind, run by the per-block check after its shared steps.

#include <string>

#include "contract/definition/block.h"
#include "contract/validation/check_context.h"

namespace qv::validation {

void check_block_kind_rules(CheckContext& cx, const def::Block& block, const std::string& path);

// The slider's value is a clock (a literal or an initial value that reads as one).
bool slider_value_is_clock(const def::SliderBlock& slider);

}  // namespace qv::validation
