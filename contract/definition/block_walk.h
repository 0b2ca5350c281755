#pragma once
// The walk over a UI block tree: every block once, depth first, a parent before its children,
// each with its JSON Pointer path inside the definition ("/ui", "/ui/child/children/0", ...).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "contract/definition/block.h"

namespace qv::def {

struct AppDefinition;

// Receives each block with its path; it cannot stop the walk.
using BlockVisitor = std::function<void(const std::string& path, const Block& block)>;

// The children of `block` at `path`, in walk order, each with its own path.
std::vector<std::pair<std::string, const Block*>> child_blocks(const Block& block, std::string_view path);

// Calls `visit` for `block` and then for every block below it, in the order of walk_blocks but
// without paths; stops (false) when `visit` returns false.
bool each_block(const Block& block, const std::function<bool(const Block&)>& visit);

// Calls `visit` for `block` at `path` and then for every block below it.
void walk_blocks(const Block& block, std::string path, const BlockVisitor& visit);

// Walks "/ui", then "/settings/ui" when the definition has settings.
void walk_ui_trees(const AppDefinition& definition, const BlockVisitor& visit);

// A set of block kinds (bit i: the kind at index i of BlockVariant).
using BlockKinds = std::uint64_t;
static_assert(std::variant_size_v<BlockVariant> <= 64);

template <class Kind>
constexpr std::size_t block_kind_index() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = 0;
    ((std::is_same_v<Kind, std::variant_alternative_t<I, BlockVariant>> ? (found = I, true) : false) || ...);
    return found;
  }(std::make_index_sequence<std::variant_size_v<BlockVariant>>());
}

template <class... Kinds>
constexpr BlockKinds block_kinds() {
  return ((BlockKinds{1} << block_kind_index<Kinds>()) | ...);
}

// walk_ui_trees visiting only the blocks of the given kinds (same order, same paths). Under a
// gathering of the definition the other blocks are not touched at all.
void walk_ui_trees_of(const AppDefinition& definition, BlockKinds kinds, const BlockVisitor& visit);
template <class... Kinds>
void walk_ui_trees_of(const AppDefinition& definition, const BlockVisitor& visit) {
  walk_ui_trees_of(definition, block_kinds<Kinds...>(), visit);
}

// Every block of a definition's UI trees with its path, gathered in one walk. While one is alive on
// a thread, walks of that definition's trees on the same thread (walk_ui_trees, and walk_blocks and
// each_block from the root of "/ui" or "/settings/ui" at its own path) replay the gathered list
// instead of walking again, in the same order with the same paths. The definition must not change
// while it is alive. Checks that each walk the trees (the upload check runs about fifteen) then
// share one walk.
class GatheredUiTrees {
 public:
  explicit GatheredUiTrees(const AppDefinition& definition);
  ~GatheredUiTrees();
  GatheredUiTrees(const GatheredUiTrees&) = delete;
  GatheredUiTrees& operator=(const GatheredUiTrees&) = delete;

  struct Entry {
    std::string path;
    const Block* block = nullptr;
    std::size_t end = 0;  // one past the last entry of this block's subtree
    std::uint8_t kind = 0;  // block->index()
  };
  const AppDefinition& definition() const { return *definition_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const GatheredUiTrees* previous() const { return previous_; }  // the one active before this
  // Tells gatherings apart for caches keyed by them (no two share one in a process).
  std::uint64_t serial() const { return serial_; }
  // Whether `block` at `path` is the root of one of the gathered trees.
  bool holds_root(const Block& block, std::string_view path) const;

  // What a walk over these trees records for later walks while the gathering lives (the block slot
  // walk keeps its slots here); released with the gathering.
  mutable std::shared_ptr<void> recorded;

 private:
  std::uint64_t serial_;
  const AppDefinition* definition_;
  std::vector<Entry> entries_;
  const GatheredUiTrees* previous_;
};

// The innermost gathering alive on this thread, or none.
const GatheredUiTrees* active_gathered_ui_trees();

// One JSON Pointer reference token: "~" becomes "~0", then "/" becomes "~1".
std::string escape_pointer_token(std::string_view text);

// True when `path` is `base` or lies below it ("/ui/a" is within "/ui", "/uix" is not).
bool path_is_within(std::string_view path, std::string_view base);

}  // namespace qv::def
