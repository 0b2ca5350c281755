// The number format of an input block.
#pragma once

#include <cstdint>


#include "contract/codec/describe.h"

namespace qv::def {

enum class InputFormatKind : std::uint8_t { Decimal };

struct InputFormat {
  InputFormatKind kind = InputFormatKind::Decimal;
  std::uint8_t digits = 0;
  bool operator==(const InputFormat&) const = default;
};

const codec::TypeDesc& qv_describe(const InputFormatKind*);
const codec::TypeDesc& qv_describe(const InputFormat*);

}  // namespace qv::def
