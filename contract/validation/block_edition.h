#pragma once
// The lowest block-set edition that can show a block with the properties it uses (the block itself,
// not its children; for lists, trees and charts also their literal item data).

#include <cstdint>

#include "contract/definition/block.h"
#include "platform/json/value.h"

namespace qv::validation {

std::uint32_t block_required_edition(const def::Block& block);

bool tree_items_have_image(const json::Value& items);
bool tree_items_have_subtitle(const json::Value& items);
bool list_items_use_dot(const json::Value& items, bool rows_layout);
bool list_item_uses_dot(const json::Value& item, bool rows_layout);

}  // namespace qv::validation
