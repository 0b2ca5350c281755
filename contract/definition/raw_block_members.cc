// The copies, moves, destruction and comparison of RawBlock, made once: each of them visits every
// kind.

#include "contract/definition/block.h"

namespace qv::def {

RawBlock::RawBlock() : RawBlockVariant(std::in_place_type<AgentChatBlock>) {}
RawBlock::RawBlock(const RawBlock&) = default;
RawBlock::RawBlock(RawBlock&&) noexcept = default;
RawBlock& RawBlock::operator=(const RawBlock&) = default;
RawBlock& RawBlock::operator=(RawBlock&&) noexcept = default;
RawBlock::~RawBlock() = default;
bool operator==(const RawBlock& a, const RawBlock& b) {
  return static_cast<const RawBlockVariant&>(a) == static_cast<const RawBlockVariant&>(b);
}

}  // namespace qv::def
