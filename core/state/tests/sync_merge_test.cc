// Sync bookkeeping ("sync.json", recording of local changes) and the merges with the server's layout
// under the pending rules, with the repair of dangling entities.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/state/core.h"
#include "core/state/layout_merge.h"
#include "core/state/state_commands.h"
#include "core/tests/test_apps.h"
#include "core/state_files/state_file.h"
#include "platform/json/reader.h"
#include "platform/testing/temp_dir.h"
#include "core/state_files/sync_file.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

Desktop desk(std::string id, std::string ws, std::uint32_t pos = 0) {
  Desktop d;
  d.id = std::move(id);
  d.workspace_id = std::move(ws);
  d.position = pos;
  return d;
}

AppWindow win(std::string id, std::string desktop) {
  AppWindow w;
  w.id = std::move(id);
  w.desktop_id = std::move(desktop);
  return w;
}

// Separates two ways of ending with no pending entries: a well-formed file that does not apply to
// the current link stays where it is, while one that does not read under the format's rules is
// moved away.
TEST(SyncFile, ReadingRules) {
  struct Case {
    const char* text;
    // Device id of the current link, compared with the file's device_id; none stands for an
    // unlinked device.
    std::optional<std::string> link;
    std::size_t pending;  // entries kept
    bool set_aside;
  };
  // Covers the accepted spellings of an entry: an object, a [kind, id] pair, and an object with an
  // extra member, which is ignored.
  const char* three = R"({"format":1,"device_id":"dev","merged":true,"pending":[{"kind":"window","id":"b"},["workspace","a"],{"kind":"desktop","id":"c","x":1}]})";
  // The first three cases share one text and differ only in the link. A different format number or
  // a null device_id also yields nothing but leaves the file alone. A missing "merged", an unknown
  // kind or cut-off JSON sets the whole file aside.
  const Case cases[] = {
      {three, "dev", 3, false},
      {three, "other", 0, false},
      {three, std::nullopt, 0, false},
      {R"({"format":2,"device_id":"dev","merged":true,"pending":[]})", "dev", 0, false},
      {R"({"format":1,"device_id":null,"merged":true,"pending":[]})", "dev", 0, false},
      {R"({"format":1,"device_id":"dev","pending":[]})", "dev", 0, true},
      {R"({"format":1,"device_id":"dev","merged":false,"pending":[{"kind":"app","id":"x"}]})", "dev", 0, true},
      {"{", "dev", 0, true},
  };
  for (const auto& c : cases) {
    TempDir t;
    std::ofstream(t.path / "sync.json") << c.text;
    auto r = load_sync_json(t.path, c.link);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->pending.size(), c.pending) << c.text;
    EXPECT_EQ(fs::exists(t.path / "sync.json"), !c.set_aside) << c.text;
  }
  TempDir t;
  std::ofstream(t.path / "sync.json") << three;
  auto r = *load_sync_json(t.path, std::string("dev"));
  // Sequence numbers are not in the file: entries are numbered from 1 in list order, so "b" gets
  // 1, "a" 2 and "c" 3, and the counter stands at 3.
  EXPECT_EQ(r.sequence, 3u);
  EXPECT_TRUE(r.merged);
  EXPECT_EQ((r.pending.at(EntityKey{EntityKind::Window, "b"})), 1u);
  EXPECT_EQ((r.pending.at(EntityKey{EntityKind::Desktop, "c"})), 3u);
  // The folder itself does not exist here; that reads as an empty record, not as an error.
  EXPECT_TRUE(load_sync_json(t.path / "none", std::string("dev"))->pending.empty());

  SyncState empty;
  empty.device_id = "dev";
  ASSERT_TRUE(save_sync_json(t.path, empty));
  auto text = read_file_if_exists(t.path / "sync.json");
  // An empty list is still written out as a member instead of being dropped.
  EXPECT_NE((*text)->find(R"("pending": [])"), std::string::npos) << **text;
  ASSERT_TRUE(remove_sync_json(t.path));
  // The second call finds no file and must still succeed, so removal can be repeated.
  ASSERT_TRUE(remove_sync_json(t.path));
}

// Stands in for the file writer: it keeps the marks of each write for the tests to look at and
// reports success, so no commit fails on account of the disk.
class CountingWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks m) override {
    marks.push_back(m);
    return Ok();
  }
  std::vector<ChangeMarks> marks;
};

TEST(SyncTracking, CommitsRecordLocalChangesWhileLinked) {
  CoreState s;
  s.shared.workspaces = {{"w1", "One", "t", "t"}};
  s.shared.desktops = {desk("d1", "w1")};
  auto writer = std::make_unique<CountingWriter>();
  // The plain pointer is taken before ownership moves into the core; it is usable only while the
  // core keeps the writer alive.
  auto* w = writer.get();
  Core core(std::move(s), std::move(writer));
  auto rename = [&](const char* name) {
    core_request::WorkspaceRename r;
    r.workspace_id = "w1";
    r.name = name;
    return core.commit_state<CoreResponse>(CommitMode::Tracked,
                                           [&](CoreState& st) { return apply_state_command(st, CoreRequest(r)); });
  };
  ASSERT_TRUE(rename("A"));  // unlinked: nothing recorded, sync.json not written
  EXPECT_FALSE(w->marks.back().sync);

  core.set_current_link(LinkFile{false, LinkMode::Remote, 1, "u", "dev", "n", "t"});
  ASSERT_TRUE(rename("B"));
  ASSERT_TRUE(rename("C"));
  auto sync = core.store().read([](const CoreState& st) { return st.sync; });
  EXPECT_EQ(sync.device_id, "dev");
  // Renames B and C touch the same workspace, so they share one key, which carries the later
  // number: B recorded 1, C replaced it with 2.
  ASSERT_EQ(sync.pending.size(), 1u);
  EXPECT_EQ((sync.pending.at(EntityKey{EntityKind::Workspace, "w1"})), 2u);
  EXPECT_TRUE(w->marks.back().sync);

  // A device-only change records nothing.
  ASSERT_TRUE((core.commit_state<int>(CommitMode::Tracked, [](CoreState& st) -> Result<int, CoreError> {
    st.device.active_workspace_id = "w1";
    return 0;
  })));
  // The marks left by rename C had sync set, so a false value here also shows that this commit
  // reached the writer with marks of its own.
  EXPECT_FALSE(w->marks.back().sync);

  // A link to another device resets the record first.
  core.set_current_link(LinkFile{false, LinkMode::Remote, 1, "u", "dev2", "n", "t"});
  ASSERT_TRUE(rename("D"));
  sync = core.store().read([](const CoreState& st) { return st.sync; });
  EXPECT_EQ(sync.device_id, "dev2");
  // Counting starts again for the new device: rename D gets 1, where carrying on from C would have
  // given 3.
  EXPECT_EQ(sync.sequence, 1u);
}

// Deletions show up only by comparing the two states, as the later one no longer holds the
// entities. The sync record has no device id here, so collect_changed_entities records without
// looking at the link.
TEST(SyncTracking, DeletedDesktopAndItsChildrenAreRecorded) {
  SharedState before;
  before.desktops = {desk("d1", "w"), desk("d2", "w")};
  before.windows = {win("x", "d2")};
  SharedState after = before;
  after.desktops.pop_back();
  after.windows.clear();
  SyncState sync;
  collect_changed_entities(sync, before, after);
  EXPECT_TRUE(sync.is_pending(EntityKind::Desktop, "d2"));
  EXPECT_TRUE(sync.is_pending(EntityKind::Window, "x"));
  EXPECT_FALSE(sync.is_pending(EntityKind::Desktop, "d1"));
}

// Shared start of the merge tests: w1 holds d1 with window x and d2 with window y, w2 holds e1. d2
// is the active desktop of w1, so deleting it forces a new choice, and merged is set so that a
// full layout counts as a later merge.
CoreState layout() {
  CoreState s;
  s.shared.workspaces = {{"w1", "One", "t", "t"}, {"w2", "Two", "t", "t"}};
  s.shared.desktops = {desk("d1", "w1", 0), desk("d2", "w1", 1), desk("e1", "w2", 0)};
  s.shared.windows = {win("x", "d1"), win("y", "d2")};
  s.device.active_workspace_id = "w1";
  s.device.active_desktop_ids = {{"w1", "d2"}, {"w2", "e1"}};
  s.sync.device_id = "dev";
  s.sync.merged = true;
  return s;
}

TEST(LayoutMerge, IncrementalChangesRespectPendingKeys) {
  CoreState s = layout();
  // Makes w1 pending, which shields it from both the server's rename and the server's deletion
  // below.
  s.sync.record({EntityKind::Workspace, "w1"});
  LayoutChanges c;
  c.workspaces = {{"w1", "Server", "t", "t"}, {"w3", "New", "t", "t"}};
  c.deleted_workspaces = {"w1"};
  c.desktops = {desk("e1", "w2", 5), desk("f1", "w3", 0)};
  c.deleted_desktops = {"d2"};
  c.windows = {win("z", "f1")};
  c.deleted_windows = {"z"};  // listed as changed and deleted: deleted
  merge_layout_changes(s, c);
  EXPECT_EQ(s.shared.workspaces[0].name, "One");  // pending: the local one wins, deletion ignored
  // w1 and w2 stay and w3 is added.
  EXPECT_EQ(s.shared.workspaces.size(), 3u);
  // e1 was at index 2; the removal of d2 moves it to index 1.
  EXPECT_EQ(s.shared.desktops[1].id, "e1");  // replaced in place
  EXPECT_EQ(s.shared.desktops[1].position, 5u);
  EXPECT_EQ(s.shared.desktops.back().id, "f1");  // appended
  // d2 deleted: its window goes with it, and w1's active desktop falls back to d1.
  ASSERT_EQ(s.shared.windows.size(), 1u);
  // y left together with d2, and z was dropped as deleted, which leaves x.
  EXPECT_EQ(s.shared.windows[0].id, "x");
  EXPECT_EQ(s.device.active_desktop_ids["w1"], "d1");
}

TEST(LayoutMerge, FullLayout) {
  // Later merges: a non-pending window the server lacks goes; a pending local one stays after the
  // server's; one deleted locally (pending, no record) does not come back.
  CoreState s = layout();
  s.shared.windows.push_back(win("mine", "d1"));
  s.sync.record({EntityKind::Window, "mine"});
  s.sync.record({EntityKind::Window, "deleted"});
  LayoutChanges full;
  // Workspaces and desktops match the local ones, so only the windows differ: x is missing from
  // the server's list and "deleted" is still in it.
  full.workspaces = s.shared.workspaces;
  full.desktops = s.shared.desktops;
  full.windows = {win("y", "d2"), win("deleted", "d1")};
  merge_layout_snapshot(s, "dev", full);
  ASSERT_EQ(s.shared.windows.size(), 2u);
  EXPECT_EQ(s.shared.windows[0].id, "y");
  EXPECT_EQ(s.shared.windows[1].id, "mine");

  // First merge of a fresh device: its empty workspace goes, nothing of it stays pending.
  CoreState fresh;
  // merged is still false in a new state, which selects the first-merge rules. The workspace
  // counts as empty although it has a desktop, since that desktop holds no window.
  fresh.shared.workspaces = {{"local", "작업 1", "t", "t"}};
  fresh.shared.desktops = {desk("ld", "local")};
  fresh.sync.record({EntityKind::Workspace, "local"});
  fresh.sync.record({EntityKind::Desktop, "ld"});
  fresh.shared.desktops[0].sharing = {"someone"};
  merge_layout_snapshot(fresh, "dev", full);
  EXPECT_TRUE(fresh.sync.merged);
  EXPECT_EQ(fresh.sync.device_id, "dev");
  EXPECT_TRUE(fresh.sync.pending.empty());
  EXPECT_EQ(fresh.shared.workspaces.size(), 2u);
  EXPECT_EQ(fresh.device.active_workspace_id, "w1");
  EXPECT_EQ(fresh.device.active_desktop_ids["w1"], "d1");

  // First merge when the server has nothing: every local entity becomes pending.
  CoreState alone = layout();
  // Clearing the record makes this a first merge again, now for a device that has a layout of its
  // own.
  alone.sync = SyncState{};
  merge_layout_snapshot(alone, "dev", LayoutChanges{});
  EXPECT_EQ(alone.shared.workspaces.size(), 2u);
  // Two workspaces, three desktops and two windows make seven keys.
  EXPECT_EQ(alone.sync.pending.size(), 7u);
  for (const auto& d : alone.shared.desktops) EXPECT_TRUE(d.sharing.empty());
}

TEST(LayoutMerge, PruneMovesWindowsToTheCurrentVersion) {
  CoreState s = layout();
  s.shared.apps = {testing::test_app("a", 3), testing::test_app("b", 9)};
  // Version 3 declares only the state key "n", with 0 as its value; the windows below carry other
  // values and keys to tell what survives a move.
  const registry::AppVersion a3 = testing::test_app_version("a", 3, R"("state":{"n":0})");
  s.shared.app_versions = {a3};
  s.shared.windows[0].app_id = "a";
  s.shared.windows[0].app_version = 2;
  s.shared.windows[0].state = {{"n", json::Value(5)}, {"gone", json::Value(1)}};
  s.shared.windows[1].app_id = "b";  // version 9 is not held: stays
  s.shared.windows[1].app_version = 2;
  // Both windows sit on desktops of w1, so one erased workspace has to take the desktops and then
  // their windows along.
  s.shared.workspaces.erase(s.shared.workspaces.begin());  // the active workspace is gone
  prune_dangling_entities(s);
  // w1's desktops and windows went with it.
  EXPECT_TRUE(s.shared.windows.empty());
  EXPECT_EQ(s.device.active_workspace_id, "w2");

  // Starts over with w1 kept, so that window x outlives the pruning and its move from version 2 to
  // the held version 3 can be seen.
  s = layout();
  s.shared.apps = {testing::test_app("a", 3)};
  s.shared.app_versions = {a3};
  s.shared.windows[0].app_id = "a";
  s.shared.windows[0].app_version = 2;
  s.shared.windows[0].state = {{"n", json::Value(5)}, {"gone", json::Value(1)}};
  prune_dangling_entities(s);
  if (s.shared.windows[0].app_version == 3) {
    // A key that version 3 does not declare is dropped, while "n" keeps the window's 5 and is not
    // reset to the declared 0.
    EXPECT_EQ(s.shared.windows[0].state.count("gone"), 0u);
    EXPECT_EQ(s.shared.windows[0].state.at("n").as_double(), 5.0);
  } else {
    ADD_FAILURE() << "the window was not moved to version 3 (definition did not read?)";
  }
}

}  // namespace
}  // namespace qv::core
