// The construction, moves and destruction of RawBlock, made once: each of them visits every kind. Its copies
// are in raw_block_copies.cc and its comparison in raw_block_equality.cc, so that each file stays a short compile.

#include "contract/definition/block.h"

namespace qv::def {

RawBlock::RawBlock() : RawBlockVariant(std::in_place_type<AgentChatBlock>) {}
RawBlock::RawBlock(RawBlock&&) noexcept = default;
RawBlock& RawBlock::operator=(RawBlock&&) noexcept = default;
RawBlock::~RawBlock() = default;

}  // namespace qv::def
