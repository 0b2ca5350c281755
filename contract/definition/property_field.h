// One line of a properties block.
#pragma once

#include "contract/codec/describe.h"
#include "contract/definition/binding.h"
#include <cstdint>

namespace qv::def {

enum class FieldFormat : std::uint8_t { Text, Markdown, Badge, Date, Code, Swatches };

struct PropertyField {
  Binding label;
  Binding value;
  // A line without a format, such as one holding only label and value, is Text.
  FieldFormat format = FieldFormat::Text;
  bool operator==(const PropertyField&) const = default;
};

// The pointer only picks the overload by type; its value is not read.
const codec::TypeDesc& qv_describe(const FieldFormat*);
const codec::TypeDesc& qv_describe(const PropertyField*);

}  // namespace qv::def
