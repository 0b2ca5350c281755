// Commits: modes, change marks, the backup put back on a failing mutation or write, events and
// their sequence numbers, deferred marks, and a fault that breaks the lock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/state/testing/link_statuses.h"
#include "core/state/state_store.h"

namespace qv::core {
namespace {

// Records what it is asked to write and fails when told to.
class FakeWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks marks) override {
    writes.push_back(marks);
    if (fail) return Err(core_error_new("TEST_WRITE_FAILED", ErrorCode::Io, "disk full"));
    return Ok();
  }
  std::vector<ChangeMarks> writes;
  bool fail = false;
};

AppWindow window(std::string id, std::int32_t x) {
  AppWindow w;
  w.id = std::move(id);
  w.desktop_id = "d1";
  w.app_id = "a1";
  w.rect = {x, 0, 100, 100};
  w.state["count"] = json::Value(1);
  return w;
}

CoreState sample() {
  CoreState s;
  s.shared.workspaces.push_back({"w1", "Main", "t0", "t0"});
  s.shared.windows.push_back(window("win1", 10));
  s.shared.windows.push_back(window("win2", 20));
  s.device.active_workspace_id = "w1";
  return s;
}

using Mut = std::function<Result<int, CoreError>(CoreState&)>;
Result<int, CoreError> ok(int v) { return v; }

TEST(Commit, ModesMarksAndEvents) {
  struct Case {
    const char* name;
    CommitMode mode;
    Mut mutation;
    std::vector<ChangeMarks> writes;  // immediate writes made
    bool event;
    ChangeMarks pending;
  };
  auto move_window = [](CoreState& s) { s.shared.windows[0].rect.x += 5; return ok(1); };
  auto pick_desktop = [](CoreState& s) { s.device.active_desktop_ids["w1"] = "d2"; return ok(2); };
  auto nothing = [](CoreState&) { return ok(3); };
  auto same_values = [](CoreState& s) { s.shared.windows[0].rect.x = 10; return ok(4); };
  auto theme_only = [](CoreState& s) { s.theme = core_request::ShellTheme::Dark; return ok(5); };
  auto reorder = [](CoreState& s) { std::swap(s.shared.windows[0], s.shared.windows[1]); return ok(6); };
  auto to_float = [](CoreState& s) { s.shared.windows[0].state["count"] = json::Value(1.0); return ok(7); };
  auto link_only = [](CoreState& s) { s.link = qv::core::LinkRevoked{"u"}; return ok(8); };
  auto link_rewritten = [](CoreState& s) { s.link = qv::core::LinkStatus(qv::core::LinkUnlinked{}); return ok(9); };
  auto sync_only = [](CoreState& s) { s.sync.record(EntityKey{EntityKind::Window, "win1"}); return ok(10); };
  auto memory_only = [](CoreState& s) { s.app_badges["a1"] = json::Value(3); s.update = qv::core::UpdateIdle{}; return ok(11); };
  const ChangeMarks S{true, false, false}, D{false, true, false}, none{};
  const Case cases[] = {
      {"tracked move", CommitMode::Tracked, move_window, {S}, true, none},
      {"tracked device", CommitMode::Tracked, pick_desktop, {D}, true, none},
      {"tracked nothing", CommitMode::Tracked, nothing, {}, true, none},
      {"tracked same values", CommitMode::Tracked, same_values, {}, true, none},
      {"tracked theme only", CommitMode::Tracked, theme_only, {}, true, none},
      {"tracked reorder", CommitMode::Tracked, reorder, {S}, true, none},
      {"tracked 1 to 1.0", CommitMode::Tracked, to_float, {S}, true, none},
      {"deferred move", CommitMode::TrackedDeferred, move_window, {}, true, S},
      {"deferred nothing", CommitMode::TrackedDeferred, nothing, {}, true, none},
      {"untracked nothing", CommitMode::Untracked, nothing, {}, false, none},
      {"untracked theme only", CommitMode::Untracked, theme_only, {}, false, none},
      {"untracked move", CommitMode::Untracked, move_window, {S}, true, none},
      {"layout device", CommitMode::UntrackedLayout, pick_desktop, {D}, true, none},
      // The link status is not stored but is seen: a change of it alone is published, nothing written.
      {"untracked link only", CommitMode::Untracked, link_only, {}, true, none},
      {"layout link only", CommitMode::UntrackedLayout, link_only, {}, true, none},
      {"untracked link rewritten equal", CommitMode::Untracked, link_rewritten, {}, false, none},
      // The sync record is stored but not seen.
      {"untracked sync only", CommitMode::Untracked, sync_only, {{false, false, true}}, false, none},
      {"tracked sync only", CommitMode::Tracked, sync_only, {{false, false, true}}, true, none},
      {"untracked memory only", CommitMode::Untracked, memory_only, {}, false, none},
  };
  for (const auto& c : cases) {
    FakeWriter writer;
    StateStore store(sample(), writer, {}, 41);
    auto r = store.commit<int>(c.mode, c.mutation);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(writer.writes, c.writes) << c.name;
    EXPECT_EQ(static_cast<bool>(r->second), c.event) << c.name;
    if (c.event) EXPECT_EQ(r->second->sequence, 42u) << c.name;
    EXPECT_EQ(store.last_sequence(), c.event ? 42u : 41u) << c.name;
    EXPECT_EQ(store.pending(), c.pending) << c.name;
  }
}

TEST(Commit, FailingMutationLeavesNoTrace) {
  FakeWriter writer;
  StateStore store(sample(), writer);
  auto before = store.snapshot();
  auto r = store.commit<int>(CommitMode::Tracked, [](CoreState& s) -> Result<int, CoreError> {
    s.shared.windows.clear();
    s.device.active_workspace_id.reset();
    return Err(core_error_new("TEST_REFUSED", ErrorCode::InvalidRequest, "no"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no");
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_EQ(store.last_sequence(), 0u);
  auto after = store.snapshot();
  EXPECT_EQ(after->snapshot, before->snapshot);
}

TEST(Commit, FailingWriteRestoresAndKeepsPendingMarks) {
  FakeWriter writer;
  StateStore store(sample(), writer);
  std::vector<std::uint64_t> delivered;
  store.set_sink([&](const StateChangedPtr& e) { delivered.push_back(e->sequence); });
  // A deferred change leaves the shared mark pending.
  ASSERT_TRUE(store.commit_and_publish<int>(CommitMode::TrackedDeferred, [](CoreState& s) {
    s.shared.windows[0].rect.y = 7;
    return ok(0);
  }));
  EXPECT_EQ(store.pending(), (ChangeMarks{true, false, false}));
  auto before = store.snapshot();

  writer.fail = true;
  auto r = store.commit_and_publish<int>(CommitMode::Tracked, [](CoreState& s) {
    s.device.active_workspace_id = "w2";
    return ok(0);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "disk full");
  // The write was asked for both the new and the pending part, and failed: nothing published.
  ASSERT_EQ(writer.writes.size(), 1u);
  EXPECT_EQ(writer.writes[0], (ChangeMarks{true, true, false}));
  EXPECT_EQ(store.snapshot()->snapshot, before->snapshot);
  // The parts of the failed write stay pending with the earlier mark: the next write takes them all.
  EXPECT_EQ(store.pending(), (ChangeMarks{true, true, false}));
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(store.read([](const CoreState& s) { return *s.device.active_workspace_id; }), "w1");

  // The storage thread's flush fails too and keeps the marks; once the disk is back it clears them.
  EXPECT_FALSE(store.flush_pending());
  EXPECT_TRUE(store.pending().shared);
  writer.fail = false;
  EXPECT_TRUE(store.flush_pending());
  EXPECT_FALSE(store.pending().any());
}

// Keeps what was last written of each part, as the files would, and fails the parts it is told to:
// the parts before a failing one are written, as the state files are written one after another.
class PartWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState& s, ChangeMarks marks) override {
    if (marks.shared) {
      if (fail.shared) return Err(core_error_new("TEST_WRITE_FAILED", ErrorCode::Io, "disk full"));
      on_disk.shared = s.shared;
    }
    if (marks.device) {
      if (fail.device) return Err(core_error_new("TEST_WRITE_FAILED", ErrorCode::Io, "disk full"));
      on_disk.device = s.device;
    }
    if (marks.sync) {
      if (fail.sync) return Err(core_error_new("TEST_WRITE_FAILED", ErrorCode::Io, "disk full"));
      on_disk.sync = s.sync;
    }
    return Ok();
  }
  CoreState on_disk;
  ChangeMarks fail;
};

// A commit whose write fails after writing some of its parts is put back in memory; the parts it was
// to write are left pending, so the next flush brings the files back to what the state holds and
// reports a failure for as long as the disk refuses.
TEST(Commit, AWriteThatFailsHalfwayLeavesItsPartsPending) {
  PartWriter writer;
  writer.on_disk = sample();
  StateStore store(sample(), writer);
  writer.fail.device = true;
  auto r = store.commit<int>(CommitMode::Tracked, [](CoreState& s) {
    s.shared.windows[0].rect.y = 7;
    s.device.active_workspace_id = "w2";
    return ok(0);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(writer.on_disk.shared.windows[0].rect.y, 7) << "the first file was written before the failure";
  EXPECT_EQ(store.read([](const CoreState& s) { return s.shared.windows[0].rect.y; }), 0) << "put back";
  EXPECT_EQ(store.pending(), (ChangeMarks{true, true, false}));
  EXPECT_FALSE(store.flush_pending()) << "the disk still refuses";
  writer.fail.device = false;
  ASSERT_TRUE(store.flush_pending());
  EXPECT_FALSE(store.pending().any());
  EXPECT_EQ(writer.on_disk.shared.windows[0].rect.y, 0) << "the file holds what the state holds again";
  EXPECT_EQ(*writer.on_disk.device.active_workspace_id, "w1");
}

// Dropping the sync record of a revoked link: the record is emptied and its pending mark cleared, the
// other marks stay; when the file cannot be removed, the empty record is marked for the next write.
TEST(Commit, DroppedSyncRecordIsNotWrittenBack) {
  for (const bool removed : {true, false}) {
    FakeWriter writer;
    StateStore store(sample(), writer);
    ASSERT_TRUE(store.commit<int>(CommitMode::TrackedDeferred, [](CoreState& s) {
      s.sync.device_id = "dev";
      s.sync.record(EntityKey{EntityKind::Window, "win1"});
      s.shared.windows[0].rect.y = 7;
      return ok(0);
    }));
    ASSERT_EQ(store.pending(), (ChangeMarks{true, false, true}));
    int calls = 0;
    auto r = store.drop_sync([&]() -> Result<void, CoreError> {
      ++calls;
      if (removed) return Ok();
      return Err(core_error_new("TEST_REMOVE_FAILED", ErrorCode::Io, "busy"));
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(static_cast<bool>(r), removed);
    EXPECT_TRUE(store.read([](const CoreState& s) { return s.sync == SyncState{}; }));
    EXPECT_EQ(store.pending(), (ChangeMarks{true, false, !removed})) << removed;
    ASSERT_TRUE(store.flush_pending());
    ASSERT_EQ(writer.writes.size(), 1u);
    EXPECT_EQ(writer.writes[0], (ChangeMarks{true, false, !removed})) << removed;
  }
}

// Writing both state files takes their pending marks; a pending sync record is still written later.
TEST(Commit, WritingBothStateFilesKeepsThePendingSyncMark) {
  FakeWriter writer;
  StateStore store(sample(), writer);
  ASSERT_TRUE(store.commit<int>(CommitMode::TrackedDeferred, [](CoreState& s) {
    s.sync.record(EntityKey{EntityKind::Window, "win1"});
    s.shared.windows[0].rect.y = 7;
    s.device.active_workspace_id = "w2";
    return ok(0);
  }));
  ASSERT_EQ(store.pending(), (ChangeMarks{true, true, true}));
  ASSERT_TRUE(store.write_all());
  EXPECT_EQ(store.pending(), (ChangeMarks{false, false, true}));
  ASSERT_TRUE(store.flush_pending());
  EXPECT_EQ(writer.writes, (std::vector<ChangeMarks>{{true, true, false}, {false, false, true}}));
}

TEST(Commit, EventsArePublishedInSequenceOrderOnly) {
  FakeWriter writer;
  StateStore store(sample(), writer);
  std::vector<std::uint64_t> delivered;
  store.set_sink([&](const StateChangedPtr& e) { delivered.push_back(e->sequence); });
  auto a = store.commit<int>(CommitMode::Tracked, [](CoreState&) { return ok(0); });
  auto b = store.commit<int>(CommitMode::Tracked, [](CoreState&) { return ok(0); });
  ASSERT_TRUE(a && b);
  store.publish(b->second);
  store.publish(a->second);  // older than the last delivered: dropped
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{2}));
}

TEST(Commit, FaultInsideAMutationBreaksTheLock) {
  FakeWriter writer;
  StateStore store(sample(), writer);
  EXPECT_THROW((void)store.commit<int>(CommitMode::Tracked,
                                       [](CoreState& s) -> Result<int, CoreError> {
                                         s.shared.windows.clear();
                                         throw std::runtime_error("fault");
                                       }),
               std::runtime_error);
  EXPECT_THROW((void)store.commit<int>(CommitMode::Tracked, [](CoreState&) { return ok(0); }), std::logic_error);
}

}  // namespace
}  // namespace qv::core
