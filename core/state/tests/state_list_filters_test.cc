// The list filters of the shell state: removal by id or parent, the merge and repair rules and the
// re-checks after an app update.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/state/state_list_filters.h"
#include "core/tests/test_apps.h"

namespace qv::core {
namespace {

// Leaves the members other than the id and the parent id at their defaults. The checks compare
// lists by id, so a filter that looked at another member would see the same default in all records
// built here.
Desktop desktop(std::string id, std::string ws) {
  Desktop d;
  d.id = std::move(id);
  d.workspace_id = std::move(ws);
  return d;
}
AppWindow window(std::string id, std::string desktop_id) {
  AppWindow w;
  w.id = std::move(id);
  w.desktop_id = std::move(desktop_id);
  return w;
}
RawDesktopShortcut shortcut(std::string id, std::string desktop_id) {
  RawDesktopShortcut s;
  s.id = std::move(id);
  s.desktop_id = std::move(desktop_id);
  return s;
}
// The last three members are equal in all grants built here, so two grants differ by window and
// permission alone, which is also what grant_names prints.
Grant grant(std::string window_id, std::string permission) { return Grant{std::move(window_id), std::move(permission), "/r", "r", "t"}; }

// Keeps the list order, so comparing the result with an expected vector checks which records
// stayed and also that their order did not change. Works for record types with an `id` member;
// versions and access records are checked through `app_id` instead.
template <class T>
std::vector<std::string> ids(const std::vector<T>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}
// Joins both parts, as in "w1:docs", because one window can hold several grants and the window id
// alone would not tell them apart.
std::vector<std::string> grant_names(const std::vector<Grant>& list) {
  std::vector<std::string> out;
  for (const auto& g : list) out.push_back(g.window_id + ":" + g.permission);
  return out;
}

TEST(StateListFilters, RemoveByIdOrParentKeepsOrder) {
  // Three desktops share workspace "a" and one is in "b", so removing by workspace must take
  // several records that are not adjacent. "D1" differs from "d1" in letter case alone and shows
  // that ids are matched exactly.
  const std::vector<Desktop> desktops = {desktop("d1", "a"), desktop("d2", "b"), desktop("d3", "a"), desktop("D1", "a")};
  const std::vector<AppWindow> windows = {window("w1", "d1"), window("w2", "d2"), window("w3", "d1"),
                                          window("w4", "d3")};
  // The filters edit the list in place, so a row holds a call to run on a list and the ids that
  // must be left, in order. Ids that match nothing, such as "zz" or "x", must change nothing and
  // raise no error.
  struct DesktopCase {
    const char* name;
    std::function<void(std::vector<Desktop>&)> apply;
    std::vector<std::string> kept;
  } desktop_cases[] = {
      {"by id", [](auto& l) { remove_desktop(l, "d3"); }, {"d1", "d2", "D1"}},
      {"id compared by bytes", [](auto& l) { remove_desktop(l, "D3"); }, {"d1", "d2", "d3", "D1"}},
      {"of workspace", [](auto& l) { remove_desktops_of_workspace(l, "a"); }, {"d2"}},
      {"workspace without desktops", [](auto& l) { remove_desktops_of_workspace(l, "zz"); }, {"d1", "d2", "d3", "D1"}},
      {"in set", [](auto& l) { remove_desktops_in_set(l, {"d2", "D1", "x"}); }, {"d1", "d3"}},
      {"empty set", [](auto& l) { remove_desktops_in_set(l, {}); }, {"d1", "d2", "d3", "D1"}},
  };
  for (const auto& c : desktop_cases) {
    // A fresh copy for each row: the first row removes "d3", and the second expects it still to be
    // there.
    auto list = desktops;
    c.apply(list);
    EXPECT_EQ(ids(list), c.kept) << c.name;
  }
  // Covers both ways to pick windows. With desktops {"d3", "d2"}, "w4" and "w2" go because of
  // their parent; with window ids {"w4", "w2", "w9"}, the same two go by their own id and "w9" is
  // ignored. An empty set removes nothing.
  struct WindowCase {
    const char* name;
    std::function<void(std::vector<AppWindow>&)> apply;
    std::vector<std::string> kept;
  } window_cases[] = {
      {"by id", [](auto& l) { remove_window(l, "w1"); }, {"w2", "w3", "w4"}},
      {"of desktop", [](auto& l) { remove_windows_of_desktop(l, "d1"); }, {"w2", "w4"}},
      {"of desktops", [](auto& l) { remove_windows_of_desktops(l, {"d3", "d2"}); }, {"w1", "w3"}},
      {"of no desktops", [](auto& l) { remove_windows_of_desktops(l, {}); }, {"w1", "w2", "w3", "w4"}},
      {"with ids", [](auto& l) { remove_windows_with_ids(l, {"w4", "w2", "w9"}); }, {"w1", "w3"}},
  };
  for (const auto& c : window_cases) {
    auto list = windows;
    c.apply(list);
    EXPECT_EQ(ids(list), c.kept) << c.name;
  }

  const std::vector<Grant> grants = {grant("w1", "docs"), grant("w2", "docs"), grant("w1", "pics")};
  // A grant has no id of its own: remove_records_with_ids matches it by its window, so {"w2",
  // "w1"} empties the list. remove_window_grant needs window and permission to match in the same
  // record; "w2" and "pics" both occur, but not together, so nothing goes.
  struct GrantCase {
    const char* name;
    std::function<void(std::vector<Grant>&)> apply;
    std::vector<std::string> kept;
  } grant_cases[] = {
      {"of window", [](auto& l) { remove_grants_of_window(l, "w1"); }, {"w2:docs"}},
      {"of windows", [](auto& l) { remove_records_with_ids(l, {"w2", "w1"}); }, {}},
      {"one grant", [](auto& l) { remove_window_grant(l, "w1", "pics"); }, {"w1:docs", "w2:docs"}},
      {"pair must match", [](auto& l) { remove_window_grant(l, "w2", "pics"); }, {"w1:docs", "w2:docs", "w1:pics"}},
  };
  for (const auto& c : grant_cases) {
    auto list = grants;
    c.apply(list);
    EXPECT_EQ(grant_names(list), c.kept) << c.name;
  }

  // "w1" stands here twice, not side by side, to show that remove_string takes out all equal
  // entries and not just the first.
  std::vector<std::string> shared = {"w1", "w2", "w1", "w3"};
  remove_string(shared, "w1");
  EXPECT_EQ(shared, (std::vector<std::string>{"w2", "w3"}));
  remove_listed_strings(shared, {"w3", "x"});
  EXPECT_EQ(shared, (std::vector<std::string>{"w2"}));
}

TEST(StateListFilters, AppRemovalAndRetiredBuiltins) {
  using testing::test_app;
  using testing::test_app_version;
  // "slackbot" and "md-viewer" are the ids the retired filters below must know by themselves,
  // since those calls take no id. "a" and "b" are ordinary apps that must stay, and "a" has two
  // versions with others between them.
  std::vector<registry::App> apps = {test_app("a", 1), test_app("slackbot", 1), test_app("b", 1),
                                     test_app("md-viewer", 1)};
  std::vector<registry::AppVersion> versions = {test_app_version("a", 1), test_app_version("b", 1),
                                                test_app_version("md-viewer", 1), test_app_version("a", 2)};
  std::vector<PcAccess> pc = {{"a", "p", "t"}, {"slackbot", "p", "t"}, {"b", "p", "t"}};

  // The removals by id work on copies, so that `apps` and `versions` are still complete for the
  // retired filters further down.
  auto apps2 = apps;
  remove_app(apps2, "a");
  EXPECT_EQ(ids(apps2), (std::vector<std::string>{"slackbot", "b", "md-viewer"}));
  auto versions2 = versions;
  remove_app_versions_of_app(versions2, "a");
  // The size is asserted before indexing: a list that came out too short ends the test here
  // instead of being read past its end.
  ASSERT_EQ(versions2.size(), 2u);
  EXPECT_EQ(versions2[0].app_id, "b");
  remove_apps_with_ids(apps2, {"b", "x"});
  EXPECT_EQ(ids(apps2), (std::vector<std::string>{"slackbot", "md-viewer"}));

  remove_retired_builtin_apps(apps);
  EXPECT_EQ(ids(apps), (std::vector<std::string>{"a", "b"}));
  remove_retired_builtin_app_versions(versions);
  ASSERT_EQ(versions.size(), 3u);
  // The order was a 1, b 1, md-viewer 1, a 2. With the third gone, the second version of "a" moves
  // up to index 2.
  EXPECT_EQ(versions[2].app_id, "a");
  remove_retired_builtin_pc_access(pc);
  ASSERT_EQ(pc.size(), 2u);
  EXPECT_EQ(pc[1].app_id, "b");
  // Starts from the three versions left above. Both versions of "a" go in one call, which leaves
  // "b".
  remove_app_versions_of_apps(versions, {"a"});
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].app_id, "b");
}

TEST(StateListFilters, ServerDeletionsSpareTombstones) {
  const std::vector<AppWindow> windows = {window("w1", "d"), window("w2", "d"), window("w3", "d")};
  // A tombstone is keyed by kind and id together. "w3" is entombed as a desktop, so it protects a
  // desktop of that id and not the window "w3".
  const EntityKeySet tombstones = {EntityKey{EntityKind::Window, "w2"}, EntityKey{EntityKind::Desktop, "w3"}};
  struct Case {
    std::vector<std::string> deleted;
    std::vector<std::string> kept;
  } cases[] = {
      {{}, {"w1", "w2", "w3"}},
      {{"w2"}, {"w1", "w2", "w3"}},  // tombstoned: stays
      {{"w1", "w3", "w9"}, {"w2"}},  // a tombstone of another kind does not count
  };
  for (const auto& c : cases) {
    auto list = windows;
    drop_server_deleted_windows(list, c.deleted, tombstones);
    EXPECT_EQ(ids(list), c.kept);
  }
  // The mirror of the window cases: now a desktop has the id "w3", so the same tombstone does hold
  // and it stays, while "d" has none and goes.
  std::vector<Desktop> desktops = {desktop("w3", "a"), desktop("d", "a")};
  drop_server_deleted_desktops(desktops, {"w3", "d"}, tombstones);
  EXPECT_EQ(ids(desktops), (std::vector<std::string>{"w3"}));
  std::vector<RawDesktopShortcut> shortcuts = {shortcut("s", "d")};
  drop_server_deleted_shortcuts(shortcuts, {"s"}, tombstones);
  EXPECT_TRUE(shortcuts.empty());
}

TEST(StateListFilters, RepairRemovesDanglingChildrenAndRecordsThem) {
  // "d2" names a workspace that is not in the set passed below. A shortcut, a wallpaper and a
  // window hang on "d2", so its removal must reach all three, and through window "w1" also a
  // grant.
  std::vector<Desktop> desktops = {desktop("d1", "a"), desktop("d2", "gone")};
  std::vector<RawDesktopShortcut> shortcuts = {shortcut("s1", "d1"), shortcut("s2", "d2")};
  std::vector<RawDesktopWallpaper> wallpapers(1);
  // A wallpaper's id equals its desktop's id here, so "d2" is expected in `changed` twice, told
  // apart by kind.
  wallpapers[0].id = wallpapers[0].desktop_id = "d2";
  std::vector<AppWindow> windows = {window("w1", "d2"), window("w2", "d1")};
  std::vector<Grant> grants = {grant("w1", "p"), grant("w2", "p")};

  // One set is passed through the whole run; the prune calls add to it, so at the end it names the
  // records removed at all levels.
  EntityKeySet changed;
  prune_desktops_without_workspace(desktops, {"a"}, changed);
  // Must be built after the desktops are pruned. Taken earlier it would still hold "d2", and the
  // children of that desktop would count as having a parent and stay.
  IdSet remaining_desktops;
  for (const auto& d : desktops) remaining_desktops.insert(d.id);
  prune_shortcuts_without_desktop(shortcuts, remaining_desktops, changed);
  prune_wallpapers_without_desktop(wallpapers, remaining_desktops, changed);
  prune_windows_without_desktop(windows, remaining_desktops, changed);
  // Comes last, as grants depend on the windows that survived. The set {"w2"} is what the window
  // step leaves.
  prune_grants_without_window(grants, {"w2"});

  EXPECT_EQ(ids(desktops), (std::vector<std::string>{"d1"}));
  EXPECT_EQ(ids(shortcuts), (std::vector<std::string>{"s1"}));
  EXPECT_TRUE(wallpapers.empty());
  EXPECT_EQ(ids(windows), (std::vector<std::string>{"w2"}));
  EXPECT_EQ(grant_names(grants), (std::vector<std::string>{"w2:p"}));
  // Grants leave no record.
  EXPECT_EQ(changed, (EntityKeySet{{EntityKind::Desktop, "d2"}, {EntityKind::DesktopShortcut, "s2"},
                                   {EntityKind::DesktopWallpaper, "d2"}, {EntityKind::Window, "w1"}}));

  // No parents at all: every record goes and is recorded.
  EntityKeySet all;
  std::vector<AppWindow> more = {window("x", "d1"), window("y", "d2")};
  prune_windows_without_desktop(more, {}, all);
  EXPECT_TRUE(more.empty());
  EXPECT_EQ(all.size(), 2u);
}

def::PermissionDecl files(std::string id, def::FilesScope scope) {
  def::FilesPermission f;
  f.id = std::move(id);
  f.scope = scope;
  return f;
}
def::PermissionDecl process(std::string id) {
  def::ProcessPermission p;
  p.id = std::move(id);
  return p;
}

TEST(StateListFilters, AccessRecheckedAfterAppUpdate) {
  // "b" holds a permission called "gone" that no row declares. It must survive each time, because
  // the recheck is run for app "a" alone.
  const std::vector<PcAccess> pc = {{"a", "keep", "t"}, {"a", "folder", "t"}, {"a", "gone", "t"}, {"b", "gone", "t"}};
  const std::vector<ProcessAccess> proc = {{"a", "run", "h", "t"}, {"a", "keep", "h", "t"}, {"b", "run", "h", "t"}};
  auto names = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.app_id + ":" + r.permission);
    return out;
  };
  // In the first row "keep" stays since it is still a files permission with Pc scope, "folder"
  // goes although declared because its scope is Folder, and "gone" goes because it is not
  // declared. In the process list "run" goes for the same reason as "gone".
  struct Case {
    const char* name;
    std::vector<def::PermissionDecl> declared;
    std::vector<std::string> pc_kept, process_kept;
  } cases[] = {
      {"declared as before",
       {files("keep", def::FilesScope::Pc), files("folder", def::FilesScope::Folder), process("keep")},
       {"a:keep", "b:gone"},
       {"a:keep", "b:run"}},
      // A files permission is no process permission, and the other way round.
      {"other module", {process("keep"), files("run", def::FilesScope::Pc)}, {"b:gone"}, {"a:keep", "b:run"}},
      {"no permissions", {}, {"b:gone"}, {"b:run"}},
  };
  for (const auto& c : cases) {
    auto p = pc;
    recheck_pc_access_after_app_update(p, "a", c.declared);
    EXPECT_EQ(names(p), c.pc_kept) << c.name;
    auto q = proc;
    recheck_process_access_after_app_update(q, "a", c.declared);
    EXPECT_EQ(names(q), c.process_kept) << c.name;
  }
}

TEST(StateListFilters, GrantsRecheckedAfterAppUpdate) {
  const std::vector<Grant> grants = {grant("w1", "same"),  grant("w1", "moved"), grant("w1", "new"),
                                     grant("w1", "dropped"), grant("w2", "dropped"), grant("w3", "same")};
  // Maps a window to the permissions of the version it ran before, each with its module. A window
  // missing from the map was not moved; a window with an empty map was moved, but nothing is known
  // of what it had.
  const std::map<std::string, PermissionModules> moved = {
      {"w1", {{"same", "files"}, {"moved", "files"}, {"dropped", "files"}}},
      {"w3", {}},  // its former version was not found
  };
  auto g = grants;
  // A grant of a moved window stays if its permission has the same module before and after. "same"
  // is files both times and stays; "moved" changes from files to connection, "new" has no former
  // module and "dropped" has no new one, so they go. "w3:same" goes too, as its former map is
  // empty.
  recheck_grants_after_app_update(g, moved, {{"same", "files"}, {"moved", "connection"}, {"new", "files"}});
  // w2 was not moved: its grant stays whatever it names.
  EXPECT_EQ(grant_names(g), (std::vector<std::string>{"w1:same", "w2:dropped"}));
  // With nothing declared any more, the moved windows lose all their grants, while "w2" is still
  // left alone.
  g = grants;
  recheck_grants_after_app_update(g, moved, {});
  EXPECT_EQ(grant_names(g), (std::vector<std::string>{"w2:dropped"}));
}

}  // namespace
}  // namespace qv::core
