/*
 * Picks the entries of a page's menu to keep in one pass, giving indices into the caller's list; a
 * separator is held back until a kept item follows it.
 */
#include "shell/context_menu.h"

#include <array>

namespace qv::shell {

bool is_kept_menu_item(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kKept = {
      "cut",    "copy",      "paste",           "undo",         "redo", "selectAll", "copyImage", "copyLinkLocation",
      "copyImageLocation", "pasteAndMatchStyle"};
  for (std::string_view k : kKept)
    if (k == name) return true;
  return false;
}

std::vector<std::size_t> kept_menu_entries(const std::vector<MenuEntry>& entries) {
  std::vector<std::size_t> kept;
  // The separator waiting for the next kept item, if any (its index; size() for none).
  std::size_t pending = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    if (e.separator) {
      // With copy, separator, reload, separator, paste the result is 0, 1, 4: dropping reload
      // leaves pending at 1, so the separator at 3 is passed over.
      if (!kept.empty() && pending == entries.size()) pending = i;
      continue;
    }
    if (!is_kept_menu_item(e.name)) continue;
    if (pending != entries.size()) kept.push_back(pending);
    pending = entries.size();
    kept.push_back(i);
  }
  return kept;
}

}  // namespace qv::shell
