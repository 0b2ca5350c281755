#pragma once
// The context menu of a hosted web page: only the editing and copying items stay, with single separators
// between the groups that remain; a menu left empty is not shown at all.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

struct MenuEntry {
  bool separator = false;
  std::string name;  // the item's name ("copy", "selectAll", ...); empty for a separator
};

// Whether an item of this name stays in a hosted page's menu.
bool is_kept_menu_item(std::string_view name);

// The indices, in order, of the entries that stay: kept items, and a separator only between two of
// them (of a run of separators only the first; none before the first or after the last kept item).
std::vector<std::size_t> kept_menu_entries(const std::vector<MenuEntry>& entries);

}  // namespace qv::shell
