// The copies of Block, made once: each of them visits every kind.

#include "contract/definition/block.h"

namespace qv::def {

Block::Block(const Block&) = default;
Block& Block::operator=(const Block&) = default;

}  // namespace qv::def
