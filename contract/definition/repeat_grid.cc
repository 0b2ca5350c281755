// Descriptions of the grid arrangement of a repeat block.
#include "contract/definition/repeat_grid.h"

#include "contract/codec/codec.h"
#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Enumeration;
using codec::Record;
using codec::TypeDesc;
using codec::Union;
using namespace fields;

// Names pair with the enumerators by position: small, medium, large.
const TypeDesc& qv_describe(const RepeatGridItemWidth*) {
  static const TypeDesc d = Enumeration<RepeatGridItemWidth>("RepeatGridItemWidth", {"small", "medium", "large"})
                                .doc("자동 열 격자 칸의 최소 폭. (블록 세트 20판)")
                                .build();
  return d;
}

// An enumeration of one name, so that the word "auto" can be an alternative of RepeatColumns.
const TypeDesc& qv_describe(const RepeatAuto*) {
  static const TypeDesc d = Enumeration<RepeatAuto>("RepeatAuto", {"auto"}).build();
  return d;
}

// With no tag in the text, the form of the value decides: 3 fits the count at index 0, while
// "auto" is no number and falls to index 1. The indices follow the order of the std::variant.
const TypeDesc& qv_describe(const RepeatColumns*) {
  static const TypeDesc d = Union<RepeatColumns>("RepeatColumns")
                                .untagged()
                                .variant<0>("count")
                                .variant<1>("auto")
                                .build();
  return d;
}

// {"columns":3} is complete and leaves item_width empty.
const TypeDesc& qv_describe(const RepeatGrid*) {
  static const TypeDesc d = Record<RepeatGrid>("RepeatGrid")
                                .field<&RepeatGrid::columns>("columns", req())
                                .field<&RepeatGrid::item_width>("item_width", opt())
                                .build();
  return d;
}

}  // namespace qv::def
