/*
 * Turns walks over a definition's block trees into flat lists of paths and slots. The two collect
 * functions run the walks and pass each block to a visitor, which tests its type and appends to
 * the caller's list. Conditions need two walks, since the second tests paths against the repeat
 * templates found by the first; hidden children need one walk and the initial state.
 */
#include "contract/definition/walk_callbacks.h"

#include "contract/definition/app_definition.h"
#include "contract/definition/block_walk.h"
#include "contract/definition/tab.h"

namespace qv::def {

void template_path_visitor(std::vector<std::string>& template_paths, const std::string& path, const Block& block) {
  if (std::holds_alternative<RepeatBlock>(block)) template_paths.push_back(path + "/template");
}

void when_condition_visitor(const std::unordered_set<std::string>& template_paths, std::vector<WhenCondition>& out,
                            const std::string& path, const Block& block) {
  const auto* when = std::get_if<WhenBlock>(&block);
  if (when == nullptr || !when->value) return;
  // The path lies inside a template when the path itself, or one of its prefixes ending before a
  // "/", is a template path.
  if (template_paths.count(path) != 0) return;
  // Tries each prefix that ends before a later slash: "/ui/template/child" is dropped when
  // "/ui/template" is a template path, while "/ui/templates" is kept. Starting at 1 skips the
  // empty prefix before the leading slash.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' && template_paths.count(path.substr(0, i)) != 0) return;
  }
  switch (when->value->kind()) {
    case Binding::Kind::State:
    case Binding::Kind::Expr:
    case Binding::Kind::Literal:
      out.push_back(WhenCondition{path + "/value", path + "/child", *when->value, std::nullopt});
      return;
    default:
      return;
  }
}

void hidden_child_visitor(const std::map<std::string, json::Value>& state, std::vector<std::string>& out,
                          const std::string& path, const Block& block) {
  if (const auto* tabs = std::get_if<TabsBlock>(&block)) {
    std::size_t selected = 0;
    if (tabs->selected) {
      auto it = state.find(tabs->selected->state);
      // Only an unsigned integer below the tab count is accepted, so with three tabs a state value
      // of 2 selects the last, while 3, -1 or a missing key falls back to tab 0.
      if (it != state.end() && it->second.is_uint() && it->second.as_uint() < tabs->tabs.size()) {
        selected = static_cast<std::size_t>(it->second.as_uint());
      }
    }
    for (std::size_t i = 0; i < tabs->tabs.size(); ++i) {
      if (i != selected) out.push_back(path + "/tabs/" + std::to_string(i) + "/child");
    }
  } else if (const auto* section = std::get_if<SectionBlock>(&block)) {
    if (section->collapsed) out.push_back(path + "/child");
  }
}

void action_slot_filter(std::vector<std::pair<std::string, const Actions*>>& out, const std::string& path,
                        const SlotRef& slot) {
  // Stores a borrowed pointer, so the list is usable only while the slot's actions live.
  if (slot.kind == SlotRef::Kind::Action && slot.actions != nullptr) out.emplace_back(path, slot.actions);
}

void value_slot_filter(std::vector<std::pair<std::string, const Binding*>>& out, const std::string& path,
                       const SlotRef& slot) {
  if (slot.kind == SlotRef::Kind::Value && slot.binding != nullptr) out.emplace_back(path, slot.binding);
}

std::vector<WhenCondition> collect_when_conditions(const AppDefinition& definition) {
  std::vector<std::string> list;
  walk_ui_trees(definition, [&](const std::string& p, const Block& b) { template_path_visitor(list, p, b); });
  // Must be complete before the second walk, because each when block is tested against the whole
  // set.
  const std::unordered_set<std::string> templates(list.begin(), list.end());
  std::vector<WhenCondition> out;
  walk_ui_trees(definition, [&](const std::string& p, const Block& b) { when_condition_visitor(templates, out, p, b); });
  return out;
}

std::vector<std::string> collect_hidden_child_paths(const AppDefinition& definition) {
  std::vector<std::string> out;
  walk_blocks(definition.ui, "/ui",
              [&](const std::string& p, const Block& b) { hidden_child_visitor(definition.state, out, p, b); });
  return out;
}

}  // namespace qv::def
