#pragma once
// The lowest block-set edition that can show a block with the properties it uses (the block itself,
// not its children; for lists, trees, tables and charts also their literal item data). The editions
// stand on the descriptions: a kind's on its record, a later field's on the field (`since`), the
// fields of item data on the item's record. The edition notes in the description texts are for
// readers; only `since` is checked.

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/codec/describe.h"
#include "contract/definition/block.h"
#include "platform/json/value.h"

namespace qv::validation {

// The fields that came with block set 14 are named by a line of their own ("새 필드는 블록 세트 14판이
// 필요합니다") and leave the kind's line to the kind: they do not raise block_required_edition.
inline constexpr std::uint32_t kNewFieldsEdition = 14;

std::uint32_t block_required_edition(const def::Block& block);

using codec::field_edition;

// The line of a check whose feature came with block set `edition`: "<what>는 블록 세트 N판이라
// requires.blocks가 N 이상이어야 합니다" (`topic` ends with its own particle).
std::string block_set_line(std::string_view topic, std::uint32_t edition);

// Whether the block gives a field of exactly this edition.
bool block_gives_fields_of(const def::Block& block, std::uint32_t edition);

bool tree_items_have_image(const json::Value& items);
bool tree_items_have_subtitle(const json::Value& items);
bool list_items_use_dot(const json::Value& items, bool rows_layout);
bool list_item_uses_dot(const json::Value& item, bool rows_layout);

}  // namespace qv::validation
