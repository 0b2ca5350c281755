/*
 * Turns a block as read into the current kind that the system keeps, and builds the tables that
 * link tags, read kinds and current kinds. Conversion enters at block_from_raw_block(), which
 * visits the read variant with Fold; a chat block's children come back through
 * boxed_block_from_raw(), so nesting is folded recursively. The tables are computed at compile
 * time from kRawBlockKindFacts, and block_type_name() uses them to go from a current kind back to
 * its tag.
 */
#include "contract/definition/block.h"

#include <algorithm>
#include <utility>

#include "platform/json/value.h"

namespace qv::def {

namespace {

// A kind's names are listed with its second tag in name order, as the reader lists them.
constexpr std::array<BlockTagName, kBlockTagNameCount> tag_names() {
  // kBlockTagNameCount is counted with the same second_tag.empty() test as the loop below, so n
  // ends exactly at the array's size.
  std::array<BlockTagName, kBlockTagNameCount> out{};
  std::size_t n = 0;
  for (std::size_t k = 0; k < kRawBlockKinds; ++k) {
    const BlockKindFacts& f = kRawBlockKindFacts[k];
    if (f.second_tag.empty()) {
      out[n++] = {f.tag, k};
    } else {
      // With tag "b" and second tag "a", the entries are "a" then "b", both carrying the same k.
      out[n++] = {std::min(f.tag, f.second_tag), k};
      out[n++] = {std::max(f.tag, f.second_tag), k};
    }
  }
  return out;
}

template <std::string_view BlockKindFacts::*Name>
constexpr std::array<std::string_view, kRawBlockKinds> names() {
  std::array<std::string_view, kRawBlockKinds> out{};
  for (std::size_t k = 0; k < kRawBlockKinds; ++k) out[k] = kRawBlockKindFacts[k].*Name;
  return out;
}

// The read kind of each current kind.
constexpr std::array<std::size_t, kBlockKinds> kRawKindOfBlockKind = [] {
  std::array<std::size_t, kBlockKinds> out{};
  for (std::size_t r = 0; r < kRawBlockKinds; ++r) {
    // An older kind yields kBlockKinds, one past the last slot, and must be skipped. If read kind
    // 1 is older and 0 and 2 are not, read kind 2 maps to current kind 1, so out[1] becomes 2.
    if (block_kind_of_raw_kind(r) < kBlockKinds) out[block_kind_of_raw_kind(r)] = r;
  }
  return out;
}();

constexpr bool tags_differ() {
  constexpr auto all = tag_names();
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (all[i].name == all[j].name) return false;
    }
  }
  return true;
}
static_assert(tags_differ(), "every tag names one block kind");

}  // namespace

// constinit requires these tables to be ready before any dynamic initialization, so other statics
// may read them. The extern declarations in the header give the const arrays external linkage.
constinit const std::array<BlockTagName, kBlockTagNameCount> kBlockTagNames = tag_names();
constinit const std::array<std::string_view, kRawBlockKinds> kRawBlockTags = names<&BlockKindFacts::tag>();
constinit const std::array<std::string_view, kRawBlockKinds> kRawBlockKindNames = names<&BlockKindFacts::name>();

namespace {

// The in-place constructor accepts only a type that is an alternative of BlockVariant, so passing
// a kind that is not a current one fails to compile.
template <class T>
Block carry(T&& kind) {
  return Block(std::in_place_type<std::decay_t<T>>, std::forward<T>(kind));
}

// The set-state form of an action slot.
template <class A = Actions>
A set_state_actions(SetState target) {
  A a;
  // Handles an action type that wraps its variant in a value member as well as one that is the
  // variant itself. A must stay a template parameter: outside a template, a missing member would
  // be an error instead of false.
  if constexpr (requires { a.value; }) {
    a.value.template emplace<SetState>(std::move(target));
  } else {
    a.template emplace<SetState>(std::move(target));
  }
  return a;
}

// The kinds arrive as rvalues, so an exact overload wins over the template at the end, which
// carries the remaining kinds unchanged.
struct Fold {
  Block operator()(RawChatBlock&& raw) const {
    ChatBlock chat;
    chat.loading = std::move(raw.loading);
    chat.client = std::move(raw.client);
    // An absent child stays absent; the box is opened only when there is one.
    if (raw.footer) chat.footer = boxed_block_from_raw(std::move(*raw.footer));
    if (raw.input_header) chat.input_header = boxed_block_from_raw(std::move(*raw.input_header));
    return carry(std::move(chat));
  }
  Block operator()(TextareaBlock&& raw) const {
    InputBlock input;
    input.value = std::move(raw.value);
    input.on_change = std::move(raw.on_change);
    input.label = std::move(raw.label);
    input.kind = raw.kind;
    input.rows = raw.rows;
    input.placeholder = std::move(raw.placeholder);
    input.on_submit = std::move(raw.on_submit);
    // These two values are fixed for a converted textarea; InputBlock fields not assigned here
    // keep their defaults.
    input.multiline = true;
    input.label_position = LabelPosition::Inline;
    return carry(std::move(input));
  }
  Block operator()(FileTreeBlock&& raw) const {
    TreeBlock tree;
    tree.root = std::move(raw.root);
    tree.extensions = std::move(raw.extensions);
    tree.selected = std::move(raw.selected);
    tree.on_select = set_state_actions(std::move(raw.on_select));
    return carry(std::move(tree));
  }
  Block operator()(MarkdownEditorBlock&& raw) const {
    MarkdownBlock md;
    md.file = std::move(raw.file);
    md.document = std::move(raw.document);
    // Editor and view both become MarkdownBlock, and read_only keeps them apart.
    md.read_only = false;
    return carry(std::move(md));
  }
  Block operator()(MarkdownViewBlock&& raw) const {
    MarkdownBlock md;
    md.file = std::move(raw.file);
    md.document = std::move(raw.document);
    md.value = std::move(raw.value);
    md.read_only = true;
    return carry(std::move(md));
  }
  Block operator()(CodeEditorBlock&& raw) const {
    CodeBlock code;
    code.file = std::move(raw.file);
    code.language = raw.language;
    code.wrap = raw.wrap;
    code.read_only = false;
    code.follow = false;
    return carry(std::move(code));
  }
  Block operator()(CodeViewBlock&& raw) const {
    CodeBlock code;
    code.value = std::move(raw.value);
    code.file = std::move(raw.file);
    code.language = raw.language;
    code.follow = raw.follow;
    code.wrap = raw.wrap;
    code.read_only = true;
    return carry(std::move(code));
  }
  Block operator()(AgentChatBlock&&) const { return carry(ChatBlock{}); }
  Block operator()(KeypadBlock&& raw) const {
    ButtonGridBlock grid;
    grid.columns = raw.columns;
    grid.buttons = std::move(raw.buttons);
    grid.on_press = std::move(raw.on_press);
    return carry(std::move(grid));
  }
  template <class T>
  Block operator()(T&& current) const {
    return carry(std::move(current));
  }
};

}  // namespace

Binding ButtonBlock::default_button_variant() { return Binding(json::Value("default")); }

// The cast keeps the block an rvalue for std::visit, so its contents are moved out and raw must
// not be used for its old value afterwards.
Block block_from_raw_block(RawBlock&& raw) { return std::visit(Fold{}, static_cast<RawBlockVariant&&>(raw)); }

Box<Block> boxed_block_from_raw(Box<RawBlock> raw) {
  // The box is dereferenced without a check, so it must hold a block.
  return Box<Block>(block_from_raw_block(std::move(*raw)));
}

std::string_view block_type_name(const Block& block) {
  // The result is the kind's first tag, never its second one. The block must hold a kind, since a
  // valueless variant's index would run past the table.
  return kRawBlockTags[kRawKindOfBlockKind[block.index()]];
}

}  // namespace qv::def
