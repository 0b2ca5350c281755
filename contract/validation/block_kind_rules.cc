#include "contract/validation/block_kind_rules.h"

namespace qv::validation {

bool slider_value_is_clock(const def::SliderBlock& slider) { return false; }

void check_block_kind_rules(CheckContext& cx, const def::Block& block, const std::string& path) {}

}  // namespace qv::validation
