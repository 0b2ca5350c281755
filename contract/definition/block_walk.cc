#include "contract/definition/block_walk.h"

#include <type_traits>

#include "contract/definition/app_definition.h"
#include "contract/definition/tab.h"

namespace qv::def {
namespace {

using Children = std::vector<std::pair<std::string, const Block*>>;

void add(Children& out, std::string_view base, std::string_view suffix, const Block& b) {
  std::string p(base);
  p += suffix;
  out.emplace_back(std::move(p), &b);
}

void add_list(Children& out, std::string_view base, std::string_view segment, const std::vector<Block>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string p(base);
    p += segment;
    p += std::to_string(i);
    out.emplace_back(std::move(p), &list[i]);
  }
}

}  // namespace

Children child_blocks(const Block& block, std::string_view path) {
  Children out;
  std::visit(
      [&](const auto& b) {
        using K = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<K, RepeatBlock>) {
          add(out, path, "/template", *b.template_);
        } else if constexpr (std::is_same_v<K, WhenBlock> || std::is_same_v<K, DialogBlock> ||
                             std::is_same_v<K, AnchorBlock>) {
          add(out, path, "/child", *b.child);
        } else if constexpr (std::is_same_v<K, SplitBlock> || std::is_same_v<K, StackBlock>) {
          add_list(out, path, "/children/", b.children);
        } else if constexpr (std::is_same_v<K, ChatBlock>) {
          if (b.footer) add(out, path, "/footer", **b.footer);
          if (b.input_header) add(out, path, "/input_header", **b.input_header);
        } else if constexpr (std::is_same_v<K, TabsBlock>) {
          for (std::size_t i = 0; i < b.tabs.size(); ++i) {
            add(out, path, "/tabs/" + std::to_string(i) + "/child", *b.tabs[i].child);
          }
        } else if constexpr (std::is_same_v<K, ToolbarBlock>) {
          add_list(out, path, "/start/", b.start);
          add_list(out, path, "/end/", b.end);
        } else if constexpr (std::is_same_v<K, SectionBlock>) {
          if (b.actions) add_list(out, path, "/actions/", *b.actions);
          add(out, path, "/child", *b.child);
        } else if constexpr (std::is_same_v<K, ButtonBlock>) {
          if (b.preview) add(out, path, "/preview", **b.preview);
        }
      },
      static_cast<const BlockVariant&>(block));
  return out;
}

void walk_blocks(const Block& block, std::string path, const BlockVisitor& visit) {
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
