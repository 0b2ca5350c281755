#pragma once
// The core's state behind its lock, changed only through commits.
//
// A commit copies the whole state as its backup, runs the mutation on the live state, finds which
// stored parts changed, writes them at once or marks them for the deferred save, puts the backup back
// whole when the mutation or the write fails, and builds the "state.changed" event (snapshot and next
// sequence number) under the lock. The event is published after the lock is released. A write that
// fails leaves the parts it was to write pending (the files written before the failing one hold what
// was put back), so a later flush rewrites them and reports failure while the disk refuses.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "contract/error/core_error.h"
#include "core/state/core_state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {

enum class CommitMode : std::uint8_t {
  Tracked = 0,          // stored parts written at once; an event always
  TrackedDeferred = 1,  // stored parts marked for the deferred save; an event always
  Untracked = 2,        // written at once; an event only when something visible changed
  UntrackedLayout = 3,  // as Untracked; the layout observer is told first when the shared state changed
};

// The three change marks, in their order: "state.json", "device.json", "sync.json".
struct ChangeMarks {
  bool shared = false;
  bool device = false;
  bool sync = false;
  bool any() const { return shared || device || sync; }
  friend bool operator==(const ChangeMarks&, const ChangeMarks&) = default;
};

// Where the stored parts go. The core's own writes the state files in its folder; tests inject faults.
class StateWriter {
 public:
  virtual ~StateWriter() = default;
  // Writes the parts that `marks` names; the first failure ends the write.
  virtual Result<void, CoreError> write(const CoreState& state, ChangeMarks marks) = 0;
};

// The "state.changed" event: the snapshot and its sequence number, shared by every receiver.
struct StateChanged {
  json::Value snapshot;
  std::uint64_t sequence = 0;
};
using StateChangedPtr = std::shared_ptr<const StateChanged>;

class StateStore {
 public:
  using SnapshotFn = std::function<json::Value(const CoreState&)>;
  using SinkFn = std::function<void(const StateChangedPtr&)>;
  // Records a local commit's changes for the linked server (tracked modes only), before the comparison.
  using TrackFn = std::function<void(const CoreState& before, CoreState& after)>;
  using LayoutFn = std::function<void(const SharedState& before, const SharedState& after)>;

  // `snapshot` builds the event's snapshot from the locked state (the default: both stored parts as
  // their file members). `first_sequence` is the last number already handed out.
  StateStore(CoreState initial, StateWriter& writer, SnapshotFn snapshot = {}, std::uint64_t first_sequence = 0);

  // Runs `mutation(state) -> Result<R, CoreError>` as one commit. On success: the result and the
  // event (none only in the untracked modes when nothing visible changed). Nothing is published.
  template <class R, class F>
  Result<std::pair<R, StateChangedPtr>, CoreError> commit(CommitMode mode, F&& mutation) {
    std::optional<R> out;
    auto ev = commit_with(mode, [&](CoreState& s) -> Result<void, CoreError> {
      auto r = mutation(s);
      if (!r) return Err(std::move(r.error()));
      out.emplace(std::move(*r));
      return Ok();
    });
    if (!ev) return Err(std::move(ev.error()));
    return std::pair<R, StateChangedPtr>(std::move(*out), std::move(*ev));
  }

  // The commit, then the event handed to the sink after the lock is released; gives the result.
  template <class R, class F>
  Result<R, CoreError> commit_and_publish(CommitMode mode, F&& mutation) {
    auto r = commit<R>(mode, std::forward<F>(mutation));
    if (!r) return Err(std::move(r.error()));
    if (r->second) publish(r->second);
    return std::move(r->first);
  }

  // Changes fields kept in memory only (`change(CoreState&) -> bool`, true when it changed
  // something); a change gets a new snapshot and sequence number, nothing is written.
  template <class F>
  StateChangedPtr change_unsaved(F&& change) {
    std::lock_guard lock(mu_);
    if (!change(state_)) return StateChangedPtr();
    return make_event_locked();
  }
  // The current snapshot with its sequence number, taken together under the lock.
  StateChangedPtr snapshot() const;
  // Reads the state under the lock.
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mu_);
    return f(static_cast<const CoreState&>(state_));
  }

  // Hands events to `sink` in sequence order; an event not newer than the last delivered is dropped.
  void set_sink(SinkFn sink);
  void set_layout_observer(LayoutFn fn);
  void set_change_tracker(TrackFn fn);
  // Told of every save handed to the storage thread: whether it joined one already pending.
  void set_save_counter(std::function<void(bool coalesced)> fn);
  // Told of every write of the state files that succeeded, with the time it took.
  void set_flush_recorder(std::function<void(double ms)> fn);
  void publish(const StateChangedPtr& event);

  // Writes both state files now, whatever the marks (start-up's write-back).
  Result<void, CoreError> write_all();
  // The parts marked by deferred commits and not yet written.
  ChangeMarks pending() const;
  // Writes the pending parts (the storage thread's step); the marks stay set when the write fails.
  Result<void, CoreError> flush_pending();
  // Forgets the sync record of a dropped link, all under the lock: the record is emptied, its pending
  // mark cleared and `remove` (the removal of its file) runs before any later write could bring it
  // back. When `remove` fails the empty record is marked pending, so the next write replaces the
  // file's content; its error is handed back.
  Result<void, CoreError> drop_sync(const std::function<Result<void, CoreError>()>& remove);
  // The same inside `exclusive` only (the lock is already held).
  Result<void, CoreError> drop_sync_locked(const std::function<Result<void, CoreError>()>& remove);

  std::uint64_t last_sequence() const { return sequence_.load(); }

  // Work on the whole state under the lock that is no commit: it may replace the state outright and
  // writes the files itself (a change of server). `work(state, write)` gets the live state and a
  // writer of the named parts (the parts deferred commits left pending are written with them and their
  // marks cleared). On success a new snapshot event; on failure the work has put back what it changed.
  using WriteFn = std::function<Result<void, CoreError>(ChangeMarks)>;
  // Inside `exclusive` only: records the changes between two states for the linked server, as a
  // tracked commit does.
  void track_changes_locked(const CoreState& before, CoreState& after) {
    if (track_fn_) track_fn_(before, after);
  }
  Result<StateChangedPtr, CoreError> exclusive(const std::function<Result<void, CoreError>(CoreState&, const WriteFn&)>& work);
  // As `exclusive`, for work that may find nothing to do: `work` answers whether it changed the
  // state, and unchanged work gets no event (no snapshot, no sequence number).
  Result<StateChangedPtr, CoreError> exclusive_if_changed(
      const std::function<Result<bool, CoreError>(CoreState&, const WriteFn&)>& work);

 private:
  Result<StateChangedPtr, CoreError> commit_with(CommitMode mode,
                                                 const std::function<Result<void, CoreError>(CoreState&)>& mutation);
  StateChangedPtr make_event_locked();

  mutable std::mutex mu_;
  CoreState state_;
  bool broken_ = false;
  ChangeMarks pending_;
  StateWriter& writer_;
  SnapshotFn snapshot_fn_;
  LayoutFn layout_fn_;
  TrackFn track_fn_;
  std::function<void(bool)> save_counter_;
  std::function<void(double)> flush_recorder_;
  // The writer's write, timed for the flush recorder.
  Result<void, CoreError> write_locked(ChangeMarks marks);
  std::atomic<std::uint64_t> sequence_;

  std::mutex publish_mu_;
  SinkFn sink_;
  std::uint64_t delivered_ = 0;
};

// The default snapshot: the shared state's file members, then "active_workspace_id" and
// "active_desktop_ids" of the device state, and "theme".
json::Value default_snapshot(const CoreState& s);

}  // namespace qv::core
