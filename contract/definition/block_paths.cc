/*
 * Builds and compares block paths as plain strings, a child's path being its parent's plus a fixed
 * suffix, so a `when` at "/ui/children/2" pairs with the entry at "/ui/children/2/child".
 */
#include "contract/definition/block_paths.h"

#include <string_view>
#include <unordered_map>

namespace qv::def {

std::vector<std::pair<std::string, const Block*>> section_block_children(const SectionBlock& section,
                                                                         const std::string& path) {
  std::vector<std::pair<std::string, const Block*>> out;
  if (section.actions) {
    for (std::size_t i = 0; i < section.actions->size(); ++i) {
      out.emplace_back(path + "/actions/" + std::to_string(i), &(*section.actions)[i]);
    }
  }
  // The child is dereferenced unchecked, so the section must hold one; absent actions simply add
  // nothing.
  out.emplace_back(path + "/child", &*section.child);
  return out;
}

std::vector<KeyedEntry> attach_when_parents(std::vector<KeyedEntry> entries, const std::vector<std::string>& when_paths) {
  // One pass over each list (rather than every entry against every when path), same result.
  std::unordered_map<std::string, std::vector<const std::string*>> by_child;
  // The map stores pointers into `when_paths`, which stays unchanged throughout the call.
  for (const std::string& w : when_paths) by_child[w + "/child"].push_back(&w);
  for (KeyedEntry& e : entries) {
    // Clearing first keeps a second run from piling up parents.
    e.when_parents.clear();
    auto it = by_child.find(e.path);
    if (it == by_child.end()) continue;
    for (const std::string* w : it->second) e.when_parents.push_back(*w);
  }
  return entries;
}

std::optional<std::string> first_open_url_action_path(std::vector<std::pair<std::string, Actions>> actions) {
  for (auto& [path, action] : actions) {
    // The list was taken by value, so its path can be moved out.
    if (action.kind() == Actions::Kind::OpenUrl) return std::move(path);
  }
  return std::nullopt;
}

}  // namespace qv::def
