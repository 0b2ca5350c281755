#include "contract/definition/block_walk.h"

#include <atomic>
#include <type_traits>

#include "contract/definition/app_definition.h"
#include "contract/definition/tab.h"

namespace qv::def {
namespace {

using Children = std::vector<std::pair<std::string, const Block*>>;

constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

// Calls `fn(child, segment, index, tail)` for each child of `block` in walk order; the child's path
// below its parent is `segment`, then `index` in decimal unless it is kNoIndex, then `tail`.
template <class F>
void each_child_part(const Block& block, F&& fn) {
  auto list = [&](const std::vector<Block>& items, std::string_view segment) {
    for (std::size_t i = 0; i < items.size(); ++i) fn(items[i], segment, i, std::string_view());
  };
  std::visit(
      [&](const auto& b) {
        using K = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<K, RepeatBlock>) {
          fn(*b.template_, "/template", kNoIndex, std::string_view());
        } else if constexpr (std::is_same_v<K, WhenBlock> || std::is_same_v<K, DialogBlock> ||
                             std::is_same_v<K, AnchorBlock>) {
          fn(*b.child, "/child", kNoIndex, std::string_view());
        } else if constexpr (std::is_same_v<K, SplitBlock> || std::is_same_v<K, StackBlock>) {
          list(b.children, "/children/");
        } else if constexpr (std::is_same_v<K, ChatBlock>) {
          if (b.footer) fn(**b.footer, "/footer", kNoIndex, std::string_view());
          if (b.input_header) fn(**b.input_header, "/input_header", kNoIndex, std::string_view());
        } else if constexpr (std::is_same_v<K, TabsBlock>) {
          for (std::size_t i = 0; i < b.tabs.size(); ++i) fn(*b.tabs[i].child, "/tabs/", i, "/child");
        } else if constexpr (std::is_same_v<K, ToolbarBlock>) {
          list(b.start, "/start/");
          list(b.end, "/end/");
        } else if constexpr (std::is_same_v<K, SectionBlock>) {
          if (b.actions) list(*b.actions, "/actions/");
          fn(*b.child, "/child", kNoIndex, std::string_view());
        } else if constexpr (std::is_same_v<K, ButtonBlock>) {
          if (b.preview) fn(**b.preview, "/preview", kNoIndex, std::string_view());
        }
      },
      static_cast<const BlockVariant&>(block));
}

// Appends a child's path below its parent, as each_child_part gives it.
void append_child_part(std::string& path, std::string_view segment, std::size_t index, std::string_view tail) {
  path += segment;
  if (index != kNoIndex) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* at = end;
    do {
      *--at = static_cast<char>('0' + index % 10);
      index /= 10;
    } while (index != 0);
    path.append(at, end);
  }
  path += tail;
}

// Calls `fn(child, suffix)` for each child of `block` in walk order; `suffix(std::string&)` appends
// the child's path below its parent, so a walk without paths builds none.
template <class F>
void each_child(const Block& block, F&& fn) {
  each_child_part(block, [&](const Block& child, std::string_view segment, std::size_t index, std::string_view tail) {
    fn(child, [=](std::string& p) { append_child_part(p, segment, index, tail); });
  });
}

// The gathered trees replayed on this thread, innermost first through `previous_`.
thread_local const GatheredUiTrees* t_gathered = nullptr;
std::atomic<std::uint64_t> next_serial{1};

// The gathered entries of the tree whose root is `block` (at `path`, when one is given), from the
// innermost active gathering that holds it.
const GatheredUiTrees::Entry* gathered_root(const Block& block, const std::string* path,
                                            const std::vector<GatheredUiTrees::Entry>*& entries) {
  for (const GatheredUiTrees* g = t_gathered; g != nullptr; g = g->previous()) {
    const auto& list = g->entries();
    for (std::size_t i = 0; i < list.size(); i = list[i].end) {  // the roots only
      if (list[i].block == &block && (path == nullptr || list[i].path == *path)) {
        entries = &list;
        return &list[i];
      }
    }
  }
  return nullptr;
}

}  // namespace

GatheredUiTrees::GatheredUiTrees(const AppDefinition& definition)
    : serial_(next_serial.fetch_add(1, std::memory_order_relaxed)), definition_(&definition), previous_(t_gathered) {
  // Walked in order with an explicit stack of the blocks still to visit, each knowing its parent's
  // entry and its own place below it; each entry's path is built once, at its final size.
  struct Pending {
    const Block* block;
    std::size_t parent;  // entry index; kNoIndex for a root
    std::string_view segment;
    std::size_t index;
    std::string_view tail;
  };
  std::vector<Pending> stack;
  std::vector<Pending> children;
  // A block's subtree ends where the walk next comes back to a block that is not below it: the
  // entries still open form the chain from the root to the last entry.
  std::vector<std::size_t> open;
  auto gather = [&](const Block& root, std::string_view root_path) {
    stack.push_back(Pending{&root, kNoIndex, root_path, kNoIndex, {}});
    while (!stack.empty()) {
      const Pending at = stack.back();
      stack.pop_back();
      while (!open.empty() && open.back() != at.parent) {
        entries_[open.back()].end = entries_.size();
        open.pop_back();
      }
      std::string path;
      if (at.parent == kNoIndex) {
        path.assign(at.segment);
      } else {
        const std::string& base = entries_[at.parent].path;
        path.reserve(base.size() + at.segment.size() + 20 + at.tail.size());
        path = base;
        append_child_part(path, at.segment, at.index, at.tail);
      }
      const std::size_t me = entries_.size();
      entries_.push_back({std::move(path), at.block, 0, static_cast<std::uint8_t>(at.block->index())});
      open.push_back(me);
      children.clear();
      each_child_part(*at.block, [&](const Block& child, std::string_view segment, std::size_t index, std::string_view tail) {
        children.push_back(Pending{&child, me, segment, index, tail});
      });
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    for (std::size_t i : open) entries_[i].end = entries_.size();
    open.clear();
  };
  gather(definition.ui, "/ui");
  if (definition.settings) gather(definition.settings->ui, "/settings/ui");
  t_gathered = this;
}

GatheredUiTrees::~GatheredUiTrees() { t_gathered = previous_; }

bool GatheredUiTrees::holds_root(const Block& block, std::string_view path) const {
  for (std::size_t i = 0; i < entries_.size(); i = entries_[i].end)
    if (entries_[i].block == &block && entries_[i].path == path) return true;
  return false;
}

const GatheredUiTrees* active_gathered_ui_trees() { return t_gathered; }

Children child_blocks(const Block& block, std::string_view path) {
  Children out;
  each_child(block, [&](const Block& child, auto suffix) {
    std::string p(path);
    suffix(p);
    out.emplace_back(std::move(p), &child);
  });
  return out;
}

bool each_block(const Block& block, const std::function<bool(const Block&)>& visit) {
  const std::vector<GatheredUiTrees::Entry>* entries = nullptr;
  if (const GatheredUiTrees::Entry* root = t_gathered ? gathered_root(block, nullptr, entries) : nullptr) {
    for (std::size_t i = static_cast<std::size_t>(root - entries->data()); i < root->end; ++i)
      if (!visit(*(*entries)[i].block)) return false;
    return true;
  }
  std::vector<const Block*> stack{&block};
  std::vector<const Block*> children;
  while (!stack.empty()) {
    const Block* b = stack.back();
    stack.pop_back();
    if (!visit(*b)) return false;
    children.clear();
    each_child(*b, [&](const Block& child, auto) { children.push_back(&child); });
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return true;
}

void walk_blocks(const Block& block, std::string path, const BlockVisitor& visit) {
  const std::vector<GatheredUiTrees::Entry>* entries = nullptr;
  if (const GatheredUiTrees::Entry* root = t_gathered ? gathered_root(block, &path, entries) : nullptr) {
    for (std::size_t i = static_cast<std::size_t>(root - entries->data()); i < root->end; ++i)
      visit((*entries)[i].path, *(*entries)[i].block);
    return;
  }
  // An explicit stack: the depth of a tree is bounded by the JSON reader, but a walk should not
  // spend the native stack on it.
  std::vector<std::pair<std::string, const Block*>> stack;
  stack.emplace_back(std::move(path), &block);
  while (!stack.empty()) {
    auto [p, b] = std::move(stack.back());
    stack.pop_back();
    visit(p, *b);
    Children children = child_blocks(*b, p);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
}

void walk_ui_trees(const AppDefinition& definition, const BlockVisitor& visit) {
  walk_blocks(definition.ui, "/ui", visit);
  if (definition.settings) walk_blocks(definition.settings->ui, "/settings/ui", visit);
}

void walk_ui_trees_of(const AppDefinition& definition, BlockKinds kinds, const BlockVisitor& visit) {
  if (t_gathered != nullptr && &t_gathered->definition() == &definition) {
    // The innermost gathering holds both trees of this definition (a root of each, in order).
    for (const GatheredUiTrees::Entry& e : t_gathered->entries())
      if ((kinds >> e.kind) & 1) visit(e.path, *e.block);
    return;
  }
  walk_ui_trees(definition, [&](const std::string& path, const Block& block) {
    if ((kinds >> block.index()) & 1) visit(path, block);
  });
}

std::string escape_pointer_token(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

bool path_is_within(std::string_view path, std::string_view base) {
  if (path == base) return true;
  return path.size() > base.size() && path.substr(0, base.size()) == base && path[base.size()] == '/';
}

}  // namespace qv::def
