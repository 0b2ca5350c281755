#pragma once
// The rules of each block kind, run by the per-block check after its shared steps.

#include <optional>
#include <string>

#include "contract/definition/block.h"
#include "contract/validation/check_context.h"
#include "platform/json/value.h"

namespace qv::validation {

void check_block_kind_rules(CheckContext& cx, const def::Block& block, const std::string& path);

// The slider's value is a clock: its known starting value (the literal, a client output's default, a
// state key's initial value or a storage entry's default) reads as a `Clock`.
bool slider_value_is_clock(const CheckContext& cx, const def::SliderBlock& slider);

}  // namespace qv::validation
