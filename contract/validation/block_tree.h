#pragma once
// The block tree walk of the definition checks: every block once, depth first, a parent before its
// children, each with its JSON Pointer path ("/ui", "/ui/children/0", "/settings/ui/child", ...).
// The walk itself lives with the block types; this header is the one the checks include.

#include "contract/definition/app_definition.h"
#include "contract/definition/block_walk.h"

namespace qv::validation {

using def::BlockVisitor;
using def::child_blocks;
using def::escape_pointer_token;
using def::path_is_within;
using def::walk_blocks;
using def::walk_ui_trees;

}  // namespace qv::validation
