// The number format of a chart block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>


#include "contract/codec/describe.h"

namespace qv::def {

// The order must match the name list in number_format.cc, which maps by position.
enum class NumberNotation : std::uint8_t { Standard, Compact };
enum class NumberStyle : std::uint8_t { Decimal, Currency, Percent };

// A default-constructed value is the plain decimal form, with no currency set.
struct NumberFormat {
  NumberNotation notation = NumberNotation::Standard;
  NumberStyle style = NumberStyle::Decimal;
  std::optional<std::string> currency;
  // Unset leaves the choice to the device, while 0 asks for no fraction digits, so the two must
  // not be merged.
  std::optional<std::uint8_t> maximum_fraction_digits;
  bool operator==(const NumberFormat&) const = default;
};

const codec::TypeDesc& qv_describe(const NumberNotation*);
const codec::TypeDesc& qv_describe(const NumberStyle*);
const codec::TypeDesc& qv_describe(const NumberFormat*);

}  // namespace qv::def
