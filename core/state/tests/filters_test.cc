// Text filters, path and header tests, and the choosers and collectors over the layout lists.
#include <gtest/gtest.h>

#include "core/state/record_choosers.h"
#include "core/tests/test_apps.h"
#include "core/state/text_filters.h"
#include "contract/validation/storage_keys.h"

namespace qv::core {
namespace {

// The two filters differ on control characters. Both turn the nine reserved characters into
// underscores, but only the file-name filter also replaces the tab, U+007F and U+0085. The last is
// two bytes in UTF-8 and becomes one underscore, so replacement goes by character and not by byte.
TEST(TextFilters, NameCharacters) {
  struct Case {
    std::string in;
    std::string file_name;
    std::string reserved;
  } cases[] = {
      {"a:b\tc", "a_b_c", "a_b\tc"},
      {"x\xC2\x85y", "x_y", "x\xC2\x85y"},  // U+0085
      {"<>:\"/\\|?*", "_________", "_________"},
      {"é한글\x7F", "é한글_", "é한글\x7F"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string a = "keep:", b = "keep:";
    replace_file_name_chars(c.in, a);
    replace_reserved_name_chars(c.in, b);
    EXPECT_EQ(a, "keep:" + c.file_name) << c.in;  // appended, the output is not cleared
    EXPECT_EQ(b, "keep:" + c.reserved) << c.in;
  }
}

// The placeholder must match exactly, including case and the closing brace; anything else is left
// as written. Each occurrence is filled, and an empty workspace id is not refused but leaves an
// empty segment, as in "a//b".
TEST(TextFilters, WorkspaceKeyTemplates) {
  struct Case {
    const char* key;
    const char* workspace;
    const char* filled;
  } cases[] = {
      {"items/{workspace_id}/{workspace_id}", "w1", "items/w1/w1"},
      {"items/{workspace_id", "w1", "items/{workspace_id"},
      {"items/{WORKSPACE_ID}", "w1", "items/{WORKSPACE_ID}"},
      {"a/{workspace_id}/b", "", "a//b"},
      {"{workspace_id}", "{workspace_id}x", "{workspace_id}x"},  // the inserted text is not scanned again
      {"plain", "w1", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(validation::fill_workspace_placeholder(c.key, c.workspace), c.filled) << c.key;
}

TEST(TextFilters, CutsAndTests) {
  // Each of these characters takes three bytes in UTF-8, so the text is 299 characters but 897
  // bytes. A limit counted in bytes would fail the first check below.
  std::string k299;
  for (int i = 0; i < 299; ++i) k299 += "가";
  // The second text has 300 characters and loses its last one to the ellipsis; the first, at 299,
  // must come back untouched.
  auto cut = truncate_each_text({k299, k299 + "나", "short"});
  EXPECT_EQ(cut[0], k299);
  EXPECT_EQ(cut[1], k299 + "…");
  EXPECT_EQ(cut[2], "short");

  // Only a whole segment equal to "." or ".." counts. Names that merely begin with dots, and empty
  // segments, do not.
  struct Dot {
    const char* text;
    bool expected;
  } dots[] = {{"a/.b/c", false}, {"a//b", false}, {"./a", true}, {"a/../b", true}, {"a/..", true}, {"..a", false}, {"", false}};
  for (const Dot& d : dots) EXPECT_EQ(has_dot_segment(d.text, '/'), d.expected) << d.text;

  // The value is split at commas; blanks around an item, empty items and letter case do not
  // matter. Items are compared whole, so "rangex" counts as something other than range.
  struct Header {
    const char* value;
    bool expected;
  } headers[] = {{"Range", false}, {" , RANGE ,", false}, {"", false}, {"range, bytes", true}, {"rangex", true}};
  for (const Header& h : headers) EXPECT_EQ(lists_token_besides_range(h.value), h.expected) << h.value;

  using V = std::vector<std::string>;
  // A path is dropped when another listed path lies above it at a slash boundary, wherever that
  // one stands in the list. "a" therefore removes "a/b" but not "ab", and the empty path covers
  // everything. Exact repeats are both kept.
  struct Paths {
    V in;
    V out;
  } paths[] = {
      {{"", "a", "b/c"}, {""}},
      {{"a", "a/b", "ab"}, {"a", "ab"}},
      {{"a/b", "a/b"}, {"a/b", "a/b"}},
      {{"a/bc", "a/b"}, {"a/bc", "a/b"}},
      {{"a/b/c", "a/b"}, {"a/b"}},
      {{}, {}},
  };
  for (const Paths& p : paths) EXPECT_EQ(top_level_paths(p.in), p.out);
}

// Sets just these three members; the rest stay as default construction leaves them. The two
// builders below work the same way.
Desktop desktop(std::string id, std::string ws, std::uint32_t position) {
  Desktop d;
  d.id = std::move(id);
  d.workspace_id = std::move(ws);
  d.position = position;
  return d;
}

AppWindow window(std::string id, std::string desktop, std::string app, std::uint32_t z) {
  AppWindow w;
  w.id = std::move(id);
  w.desktop_id = std::move(desktop);
  w.app_id = std::move(app);
  w.z = z;
  return w;
}

RawDesktopShortcut shortcut(std::string desktop, std::uint32_t column, std::uint32_t row) {
  RawDesktopShortcut s;
  s.desktop_id = std::move(desktop);
  s.column = column;
  s.row = row;
  return s;
}

TEST(RecordChoosers, Choices) {
  // In row 0 of desktop "d" columns 0, 1 and 3 are taken. Column 2 is used only in row 1 or on
  // desktop "e", so it is still free.
  std::vector<RawDesktopShortcut> shortcuts = {shortcut("d", 0, 0), shortcut("d", 1, 0), shortcut("d", 3, 0),
                                               shortcut("d", 2, 1), shortcut("e", 2, 0)};
  std::uint32_t counter = 0;
  // The counter carries the search on between calls, though the list itself does not change. The
  // first call passes 0 and 1, returns 2 and leaves 3; the second finds 3 taken and returns 4.
  EXPECT_EQ(next_free_shortcut_column(shortcuts, "d", counter), 2u);
  EXPECT_EQ(counter, 3u);
  EXPECT_EQ(next_free_shortcut_column(shortcuts, "d", counter), 4u);
  std::uint32_t other = 0;
  EXPECT_EQ(next_free_shortcut_column({shortcut("d", 0, 1)}, "d", other), 0u);  // row 1 blocks nothing

  // Desktop "c" has the highest position but belongs to workspace "v", so it must not affect the
  // answers for "w".
  std::vector<Desktop> desktops = {desktop("a", "w", 2), desktop("b", "w", 6), desktop("c", "v", 9), desktop("d", "w", 4)};
  EXPECT_EQ(highest_desktop_position(desktops, "w"), 6u);
  // No desktop at all gives no value, which a caller can tell apart from a highest position of 0.
  EXPECT_EQ(highest_desktop_position(desktops, "none"), std::nullopt);
  EXPECT_EQ(desktop_nearest_position(desktops, "w", 3)->id, "a");  // 2 and 4 equally near: the first
  EXPECT_EQ(desktop_nearest_position(desktops, "w", 100)->id, "b");
  EXPECT_EQ(desktop_nearest_position(desktops, "none", 1), nullptr);

  // Windows 4 and 5 have the greatest z, but one is on another desktop and the other belongs to
  // another app, so neither may win.
  std::vector<AppWindow> windows = {window("1", "d", "x", 5), window("2", "d", "x", 7), window("3", "d", "x", 7),
                                    window("4", "e", "x", 9), window("5", "d", "y", 9)};
  EXPECT_EQ(topmost_app_window(windows, "d", "x")->id, "3");  // equal z: the later
  EXPECT_EQ(topmost_app_window(windows, "d", "z"), nullptr);
  std::vector<std::tuple<std::string, std::string, std::string>> listed = {{"1", "f", "g"}, {"3", "f", "other"}};
  // Window 3 is higher but listed with "other", and window 2 is not listed, so window 1 wins. With
  // the flag true, window 3 is chosen despite that entry.
  EXPECT_EQ(topmost_listed_app_window(windows, "d", "x", false, listed, "f", "g")->id, "1");
  EXPECT_EQ(topmost_listed_app_window(windows, "d", "x", true, listed, "f", "g")->id, "3");
}

TEST(RecordChoosers, Collectors) {
  using V = std::vector<std::string>;
  std::vector<Desktop> desktops = {desktop("a", "w", 0), desktop("b", "v", 0), desktop("c", "w", 1)};
  std::vector<Workspace> workspaces = {{"w", "W", "t", "t"}, {"v", "V", "t", "t"}, {"u", "U", "t", "t"}};
  std::vector<AppWindow> windows = {window("1", "a", "store", 0), window("2", "b", "storefront", 0),
                                    window("3", "a", "slackbot", 0), window("4", "c", "md-viewer", 0)};
  std::vector<registry::App> apps = {testing::test_app("md-viewer", 1), testing::test_app("earth", 1),
                                     testing::test_app("market", 1)};
  // The store origin is what keeps "market" out of the retired ids below, while "earth", which
  // gets none here, is reported.
  apps[2].origin = decl::StoreOrigin{"https://store.example", "market", 1, "sha256:00"};

  EXPECT_EQ(workspace_ids_of_desktops(desktops, {"a", "c"}), (V{"w", "w"}));  // repeats kept
  EXPECT_EQ(desktop_ids_in_workspaces(desktops, {"w"}), (V{"a", "c"}));
  // An empty selection means nothing is selected, not that there is no restriction.
  EXPECT_EQ(desktop_ids_in_workspaces(desktops, {}), V{});
  EXPECT_EQ(workspace_ids_not_in(workspaces, {"v"}), (V{"w", "u"}));
  EXPECT_EQ(child_ids_of(desktops, "w"), (V{"a", "c"}));
  EXPECT_EQ(child_ids_of(windows, "a"), (V{"1", "3"}));
  EXPECT_EQ(child_ids_of_any(windows, {"b", "c"}), (V{"2", "4"}));
  EXPECT_EQ(child_ids_of_any(desktops, {}), V{});
  EXPECT_EQ(window_ids_of_app(windows, "slackbot"), V{"3"});
  EXPECT_EQ(store_window_ids(windows), V{"1"});  // the whole id, not a prefix
  EXPECT_EQ(retired_builtin_app_ids(apps), V{"earth"});  // a store app of a legacy id stays
  // Window 3 is reported although "slackbot" is not among the apps. Window 4 is spared only while
  // "md-viewer" is in the list, as the next check with no apps shows.
  EXPECT_EQ(windows_of_retired_builtin_apps(windows, apps), V{"3"});
  EXPECT_EQ(windows_of_retired_builtin_apps(windows, {}), (V{"3", "4"}));
  EXPECT_EQ(all_window_ids(windows), (V{"1", "2", "3", "4"}));
  // The result follows the order of the ids asked for, not of the windows.
  EXPECT_EQ(ids_of_missing_windows({"9", "1", "8"}, windows), (V{"9", "8"}));
  EXPECT_EQ(ids_of_missing_windows({"1"}, {}), V{"1"});
}

}  // namespace
}  // namespace qv::core
