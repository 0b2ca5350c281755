/*
 * Checks which entries of a context menu survive filtering, given as indexes into the original
 * menu, so the order and the choice of separator are both pinned down.
 */
#include "shell/context_menu.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

// "-" is a separator.
std::vector<MenuEntry> menu(std::initializer_list<const char*> names) {
  std::vector<MenuEntry> out;
  for (const char* n : names) out.push_back(std::string_view(n) == "-" ? MenuEntry{true, ""} : MenuEntry{false, n});
  return out;
}

// A separator stays only with a kept item on both sides, judged after other items are dropped. In
// copy, -, -, reload, -, paste the reload goes, all three separators become one run, and its first
// stands for it: 0, 1, 5. In the text field menu, separator 9 goes because only inspectElement
// follows it.
TEST(HostedContextMenu, KeepsEditingItemsWithSeparatorsOnlyBetweenThem) {
  struct Case {
    const char* what;
    std::vector<MenuEntry> entries;
    std::vector<std::size_t> kept;
  };
  const std::vector<Case> cases = {
      {"a text field", menu({"undo", "redo", "-", "cut", "copy", "paste", "delete", "-", "selectAll", "-", "inspectElement"}),
       {0, 1, 2, 3, 4, 5, 7, 8}},
      {"a link", menu({"openLink", "openLinkInNewWindow", "downloadLink", "copyLinkLocation", "-", "inspectElement"}), {3}},
      {"plain page space", menu({"back", "forward", "reload", "-", "savePage", "-", "inspectElement"}), {}},
      {"a run of separators counts once", menu({"copy", "-", "-", "reload", "-", "paste"}), {0, 1, 5}},
      {"separators at the ends are dropped", menu({"-", "copy", "-"}), {1}},
      {"names are exact", menu({"Copy", "select_all", "copyImage", "pasteAndMatchStyle", "copyImageLocation"}), {2, 3, 4}},
      {"a submenu is dropped", menu({"fontMenu", "-", "cut"}), {2}},
      {"an empty menu", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kept_menu_entries(c.entries), c.kept) << c.what;
}

}  // namespace
}  // namespace qv::shell
