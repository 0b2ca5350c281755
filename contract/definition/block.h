// UI blocks. A block is read into its read form `RawBlock` (every kind, older
// kinds included) and converted at once by `block_from_raw_block` into the
// `Block` (the current kinds) that the rest of the system uses.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "contract/definition/block_kinds.h"
#include "contract/definition/tab.h"

namespace qv::def {

// The block kinds, in tag-index order: this is the one list of them. Each kind's record says its
// tag, its name in texts and whether it is an older kind (its `kKind`); the current kinds, the
// tables of tags and the unions' descriptions are made from this list and those facts.
using RawBlockVariant =
    std::variant<RepeatBlock, WhenBlock, DialogBlock, TourBlock, AnchorBlock, ProgressBlock, CanvasBlock,
                 TimelineBlock, SandboxBlock, SliderBlock, ColorBlock, SplitBlock, TreeBlock, FolderBlock,
                 MarkdownBlock, HtmlViewBlock, RawChatBlock, WebViewBlock, ExplorerBlock, StackBlock, TabsBlock,
                 ToolbarBlock, SectionBlock, ListBlock, TableBlock, PropertiesBlock, FeedBlock, TextBlock,
                 InputBlock, TextareaBlock, SelectBlock, ToggleBlock, NoticeBlock, ButtonBlock, CodeBlock,
                 ImageBlock, MediaBlock, MetricsBlock, ButtonGridBlock, ChartBlock, MapBlock, FileTreeBlock,
                 MarkdownEditorBlock, MarkdownViewBlock, CodeEditorBlock, CodeViewBlock, AgentChatBlock,
                 KeypadBlock>;

namespace block_kinds_detail {

template <class K>
concept KindWithFacts = requires {
  { K::kKind } -> std::convertible_to<const BlockKindFacts&>;
};

// The current kind that a read kind is kept as: itself, or the one its record names.
template <class K>
struct current_of {
  using type = K;
};
template <class K>
  requires requires { typename K::CurrentKind; }
struct current_of<K> {
  using type = typename K::CurrentKind;
};

// The current kinds of the read kinds In..., older kinds left out, appended to Out.
template <class Out, class... In>
struct current_kinds;
template <class Out>
struct current_kinds<Out> {
  using type = Out;
};
template <class... Out, class K, class... In>
struct current_kinds<std::variant<Out...>, K, In...> {
  static_assert(KindWithFacts<K>, "every block kind says its tag and name in a `kKind`");
  using type = typename std::conditional_t<K::kKind.older, current_kinds<std::variant<Out...>, In...>,
                                           current_kinds<std::variant<Out..., typename current_of<K>::type>,
                                                         In...>>::type;
};
template <class V>
struct current_variant;
template <class... K>
struct current_variant<std::variant<K...>> : current_kinds<std::variant<>, K...> {};

template <class V, std::size_t... I>
constexpr std::array<BlockKindFacts, sizeof...(I)> facts_of(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, V>::kKind...};
}

}  // namespace block_kinds_detail

// The current kinds, in the same order as their read kinds.
using BlockVariant = block_kinds_detail::current_variant<RawBlockVariant>::type;

// The copies, moves, destruction and comparison of the two block types are made once (block_members.cc,
// block_copies.cc, block_equality.cc and their raw_block_ counterparts) rather than in every file that
// holds a block: each of them visits every kind. The kinds' own comparisons are made once too
// (block_kind_equality.cc).

// A block in its read form. Tagged by "type"; the schema calls it `Block`.
struct RawBlock : RawBlockVariant {
  using RawBlockVariant::RawBlockVariant;
  using RawBlockVariant::operator=;
  RawBlock();
  RawBlock(const RawBlock&);
  RawBlock(RawBlock&&) noexcept;
  RawBlock& operator=(const RawBlock&);
  RawBlock& operator=(RawBlock&&) noexcept;
  ~RawBlock();
  friend bool operator==(const RawBlock& a, const RawBlock& b);
};

// A block of the tree that the system works with. Tagged by "type".
struct Block : BlockVariant {
  using BlockVariant::BlockVariant;
  using BlockVariant::operator=;
  Block();
  Block(const Block&);
  Block(Block&&) noexcept;
  Block& operator=(const Block&);
  Block& operator=(Block&&) noexcept;
  ~Block();
  friend bool operator==(const Block& a, const Block& b);
};

inline constexpr std::size_t kRawBlockKinds = std::variant_size_v<RawBlockVariant>;
inline constexpr std::size_t kBlockKinds = std::variant_size_v<BlockVariant>;

// The facts of each read kind, by kind index.
inline constexpr std::array<BlockKindFacts, kRawBlockKinds> kRawBlockKindFacts =
    block_kinds_detail::facts_of<RawBlockVariant>(std::make_index_sequence<kRawBlockKinds>{});

// The current kind that a read kind is read into; kBlockKinds for an older kind, which is folded.
constexpr std::size_t block_kind_of_raw_kind(std::size_t raw) {
  if (kRawBlockKindFacts[raw].older) return kBlockKinds;
  std::size_t current = 0;
  for (std::size_t r = 0; r < raw; ++r) current += kRawBlockKindFacts[r].older ? 0 : 1;
  return current;
}

// Every tag name (the read kinds' tags and second tags), in the order in which an unknown tag lists
// them, and the read kind index that each names.
struct BlockTagName {
  std::string_view name;
  std::size_t kind;
};
inline constexpr std::size_t kBlockTagNameCount = [] {
  std::size_t n = 0;
  for (const BlockKindFacts& k : kRawBlockKindFacts) n += k.second_tag.empty() ? 1 : 2;
  return n;
}();
extern const std::array<BlockTagName, kBlockTagNameCount> kBlockTagNames;

// The tag name of each read kind (the first of its names) and its kind name in
// texts ("struct variant RawBlock::<kind name>").
extern const std::array<std::string_view, kRawBlockKinds> kRawBlockTags;
extern const std::array<std::string_view, kRawBlockKinds> kRawBlockKindNames;

// The tag name of each current kind, as written out.
std::string_view block_type_name(const Block& block);

// Folds older kinds into current ones and converts the children of a read chat
// block; moves every field, never fails.
Block block_from_raw_block(RawBlock&& raw);
Box<Block> boxed_block_from_raw(Box<RawBlock> raw);

const codec::TypeDesc& qv_describe(const RawBlock*);
// Read through the read form and converted; written as the current kind.
const codec::TypeDesc& qv_describe(const Block*);

}  // namespace qv::def
