// The copies of RawBlock, made once: each of them visits every kind.

#include "contract/definition/block.h"

namespace qv::def {

RawBlock::RawBlock(const RawBlock&) = default;
RawBlock& RawBlock::operator=(const RawBlock&) = default;

}  // namespace qv::def
