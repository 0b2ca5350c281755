#pragma once
// The value slots (bindings) and action slots of every block kind, with their paths relative to
// the block, and the walk that visits them over a whole tree.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/definition/block.h"
#include "contract/definition/walk_callbacks.h"

namespace qv::validation {

// A borrowed value slot (a Binding) or action slot (an Actions value) of a block.
using BlockSlot = def::SlotRef;

// One slot of a block: its path relative to the block ("on_click", "confirm/body", "steps/3/title").
struct SlotEntry {
  std::string path;
  BlockSlot slot;
};

// Receives the full path of each slot and the slot; it cannot stop the walk.
using SlotVisitor = std::function<void(const std::string& path, const BlockSlot& slot)>;

// The slots of one block (not of its children), in their fixed order.
std::vector<SlotEntry> block_slots(const def::Block& block);

// Every slot of `block` at `path` and of all blocks below it: blocks in walk order, a block's own
// slots before its children's.
void walk_block_slots(const def::Block& block, std::string path, const SlotVisitor& visit);
// The same keeping only the slots of one kind (all of them without one).
void walk_block_slots_of(const def::Block& block, std::string path, std::optional<BlockSlot::Kind> kind,
                         const SlotVisitor& visit);

}  // namespace qv::validation
