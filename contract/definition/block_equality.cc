// The comparison of Block, made once: it visits every kind.

#include "contract/definition/block.h"

namespace qv::def {

bool operator==(const Block& a, const Block& b) {
  return static_cast<const BlockVariant&>(a) == static_cast<const BlockVariant&>(b);
}

}  // namespace qv::def
