#pragma once
// The per-block check: the block's edition, its menus, the block set 14 fields and the rules of its kind.

#include <string>

#include "contract/definition/block.h"
#include "contract/validation/check_context.h"

namespace qv::validation {

void check_block(CheckContext& cx, const def::Block& block, const std::string& path);

}  // namespace qv::validation
