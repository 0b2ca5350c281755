// The grid arrangement of a repeat block.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>


#include "contract/codec/describe.h"

namespace qv::def {

enum class RepeatGridItemWidth : std::uint8_t { Small, Medium, Large };

// The automatic column count, written "auto".
enum class RepeatAuto : std::uint8_t { Auto };

// A column count, or automatic. Untagged, tried in that order.
struct RepeatColumns : std::variant<std::uint32_t, RepeatAuto> {
  using Variant = std::variant<std::uint32_t, RepeatAuto>;
  using Variant::Variant;
  using Variant::operator=;
};

struct RepeatGrid {
  RepeatColumns columns;
  std::optional<RepeatGridItemWidth> item_width;
  bool operator==(const RepeatGrid&) const = default;
};

const codec::TypeDesc& qv_describe(const RepeatGridItemWidth*);
const codec::TypeDesc& qv_describe(const RepeatAuto*);
const codec::TypeDesc& qv_describe(const RepeatColumns*);
const codec::TypeDesc& qv_describe(const RepeatGrid*);

}  // namespace qv::def
