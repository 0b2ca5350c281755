// The comparison of RawBlock, made once: it visits every kind.

#include "contract/definition/block.h"

namespace qv::def {

bool operator==(const RawBlock& a, const RawBlock& b) {
  return static_cast<const RawBlockVariant&>(a) == static_cast<const RawBlockVariant&>(b);
}

}  // namespace qv::def
