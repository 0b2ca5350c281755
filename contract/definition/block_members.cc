// The copies, moves, destruction and comparison of Block, made once: each of them visits every kind.

#include "contract/definition/block.h"

namespace qv::def {

Block::Block() : BlockVariant(std::in_place_type<ChatBlock>) {}
Block::Block(const Block&) = default;
Block::Block(Block&&) noexcept = default;
Block& Block::operator=(const Block&) = default;
Block& Block::operator=(Block&&) noexcept = default;
Block::~Block() = default;
bool operator==(const Block& a, const Block& b) {
  return static_cast<const BlockVariant&>(a) == static_cast<const BlockVariant&>(b);
}

}  // namespace qv::def
