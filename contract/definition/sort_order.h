// The initial sort of a table block.
#pragma once

#include <string>

#include "contract/codec/describe.h"

namespace qv::def {

struct SortSpec {
  std::string field;
  bool desc = false;
  bool operator==(const SortSpec&) const = default;
};

const codec::TypeDesc& qv_describe(const SortSpec*);

}  // namespace qv::def
