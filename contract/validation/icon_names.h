#pragma once
// The shell icon names a definition may use, and the block-set edition from which each is usable.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/json/value.h"

namespace qv::validation {

// The editions that brought icon names: the media names ("film", "image-play", "sticker"), the icons of
// list items with the first set of new names, and the second set.
inline constexpr std::uint32_t kMediaIconsEdition = 32;
inline constexpr std::uint32_t kListItemIconsEdition = 46;
inline constexpr std::uint32_t kSecondIconSetEdition = 53;

// 103 names: the 15 of block set 46, the 13 of block set 53, then 75 in alphabetical order.
extern const std::array<std::string_view, 103> kShellIconNames;

bool is_shell_icon_name(std::string_view name);

// The edition of a name that came later (one of the three above); 0 for every other text.
std::uint32_t icon_min_blocks(std::string_view name);

// The largest of `running` and the editions of the string "icon" of each object item.
std::uint32_t items_icon_min_blocks(std::span<const json::Value> items, std::uint32_t running);

}  // namespace qv::validation
