// UI blocks. A block is read into its read form `RawBlock` (48 kinds, older
// kinds included) and converted at once by `block_from_raw_block` into the
// `Block` (40 kinds) that the rest of the system uses.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "contract/definition/block_kinds.h"
#include "contract/definition/tab.h"

namespace qv::def {

// The read kinds, in tag-index order 0..47.
using RawBlockVariant =
    std::variant<RepeatBlock, WhenBlock, DialogBlock, TourBlock, AnchorBlock, ProgressBlock, CanvasBlock,
                 TimelineBlock, SandboxBlock, SliderBlock, ColorBlock, SplitBlock, TreeBlock, FolderBlock,
                 MarkdownBlock, HtmlViewBlock, RawChatBlock, WebViewBlock, ExplorerBlock, StackBlock, TabsBlock,
                 ToolbarBlock, SectionBlock, ListBlock, TableBlock, PropertiesBlock, FeedBlock, TextBlock,
                 InputBlock, TextareaBlock, SelectBlock, ToggleBlock, NoticeBlock, ButtonBlock, CodeBlock,
                 ImageBlock, MediaBlock, MetricsBlock, ButtonGridBlock, ChartBlock, MapBlock, FileTreeBlock,
                 MarkdownEditorBlock, MarkdownViewBlock, CodeEditorBlock, CodeViewBlock, AgentChatBlock,
                 KeypadBlock>;

// The current kinds, in the same order as their read kinds.
using BlockVariant =
    std::variant<RepeatBlock, WhenBlock, DialogBlock, TourBlock, AnchorBlock, ProgressBlock, CanvasBlock,
                 TimelineBlock, SandboxBlock, SliderBlock, ColorBlock, SplitBlock, TreeBlock, FolderBlock,
                 MarkdownBlock, HtmlViewBlock, ChatBlock, WebViewBlock, ExplorerBlock, StackBlock, TabsBlock,
                 ToolbarBlock, SectionBlock, ListBlock, TableBlock, PropertiesBlock, FeedBlock, TextBlock,
                 InputBlock, SelectBlock, ToggleBlock, NoticeBlock, ButtonBlock, CodeBlock, ImageBlock,
                 MediaBlock, MetricsBlock, ButtonGridBlock, ChartBlock, MapBlock>;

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

inline constexpr std::size_t kRawBlockKinds = 48;
inline constexpr std::size_t kBlockKinds = 40;

// The 50 tag names, in the order in which an unknown tag lists them, and the
// read kind index that each names.
struct BlockTagName {
  std::string_view name;
  std::size_t kind;
};
extern const std::array<BlockTagName, 50> kBlockTagNames;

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
