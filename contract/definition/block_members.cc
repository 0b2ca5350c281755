// The construction, moves and destruction of Block, made once: each of them visits every kind. Its copies
// are in block_copies.cc and its comparison in block_equality.cc, so that each file stays a short compile.

#include "contract/definition/block.h"

namespace qv::def {

Block::Block() : BlockVariant(std::in_place_type<ChatBlock>) {}
Block::Block(Block&&) noexcept = default;
Block& Block::operator=(Block&&) noexcept = default;
Block::~Block() = default;

}  // namespace qv::def
