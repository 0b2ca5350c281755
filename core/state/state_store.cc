/*
 * Changes the core state as one transaction at a time and numbers each event that results. mu_
 * guards the state, the pending marks and the hooks, while publish_mu_ guards the sink and the
 * last delivered number, so delivering an event does not need the state lock. Pending marks link
 * the deferred commits to later writes: an immediate commit, an exclusive write or a flush takes
 * them along and clears them only once the write succeeded. A number is taken in the same hold of
 * mu_ as its snapshot, so a higher number never carries an older state.
 */
#include "core/state/state_store.h"

#include "contract/codec/codec.h"
#include <chrono>
#include <stdexcept>

#include "core/state/json_same.h"
#include "platform/json/reader.h"

namespace qv::core {

json::Value default_snapshot(const CoreState& s) {
  // The shared part is rendered as its file text and parsed back, so the snapshot has the file's
  // members. Text that does not parse gives an empty object, to which the device and theme members
  // are still added.
  auto shared = json::parse(shared_state_file_text(s.shared));
  json::Value out = shared ? std::move(*shared) : json::Value::object();
  out.erase("format");
  json::Value active = json::Value::object();
  for (const auto& [k, v] : s.device.active_desktop_ids) active[k] = json::Value(v);
  out["active_workspace_id"] = s.device.active_workspace_id ? json::Value(*s.device.active_workspace_id) : json::Value();
  out["active_desktop_ids"] = std::move(active);
  json::Value theme;
  codec::to_value(s.theme, theme);
  out["theme"] = std::move(theme);
  return out;
}

// Both counters start at first_sequence: with 7, the first event gets 8, and publish lets it
// through because 8 is above delivered_.
StateStore::StateStore(CoreState initial, StateWriter& writer, SnapshotFn snapshot, std::uint64_t first_sequence)
    : state_(std::move(initial)),
      writer_(writer),
      snapshot_fn_(snapshot ? std::move(snapshot) : SnapshotFn(&default_snapshot)),
      sequence_(first_sequence),
      delivered_(first_sequence) {}

// The caller holds mu_. The snapshot is built before the number is taken, so a snapshot function
// that throws uses up no number.
StateChangedPtr StateStore::make_event_locked() {
  auto ev = std::make_shared<StateChanged>();
  ev->snapshot = snapshot_fn_(state_);
  ev->sequence = sequence_.fetch_add(1) + 1;
  return ev;
}

// An error returned by the mutation or the write is undone from the backup and the store stays
// usable. An exception is not undone: it sets broken_, and later commits throw at the check below.
Result<StateChangedPtr, CoreError> StateStore::commit_with(
    CommitMode mode, const std::function<Result<void, CoreError>(CoreState&)>& mutation) {
  std::unique_lock lock(mu_);
  // A fault inside an earlier commit left the state half-changed: stop this thread, as the fault did.
  if (broken_) throw std::logic_error("the state lock is broken by an earlier fault inside a commit");
  // The copy serves twice: as the state to put back, and as the "before" side of the tracker, the
  // comparisons and the layout observer. It may therefore be moved from only on the paths that
  // return at once.
  CoreState backup = state_;
  try {
    auto r = mutation(state_);
    if (!r) {
      state_ = std::move(backup);
      return Err(std::move(r.error()));
    }
    const bool tracked_mode = mode == CommitMode::Tracked || mode == CommitMode::TrackedDeferred;
    // The tracker gets the live state and may change it, so it runs before the marks are computed;
    // a sync record altered after them would not be marked for writing.
    if (tracked_mode && track_fn_) track_fn_(backup, state_);
    ChangeMarks marks;
    marks.shared = !shared_state_equal(backup.shared, state_.shared);
    marks.device = !device_state_equal(backup.device, state_.device);
    marks.sync = !(backup.sync == state_.sync);
    if (marks.any()) {
      if (mode == CommitMode::TrackedDeferred) {
        // One part in common is enough. With device pending, a commit that changes shared and
        // device counts as coalesced; with only shared pending, a commit that changes device does
        // not.
        const bool coalesced = (marks.shared && pending_.shared) || (marks.device && pending_.device) ||
                               (marks.sync && pending_.sync);
        if (save_counter_) save_counter_(coalesced);
        pending_.shared |= marks.shared;
        pending_.device |= marks.device;
        pending_.sync |= marks.sync;
      } else {
        // The immediate write also takes the parts that deferred commits left pending.
        ChangeMarks all{marks.shared || pending_.shared, marks.device || pending_.device, marks.sync || pending_.sync};
        auto w = write_locked(all);
        if (!w) {
          // The files written before the failing one hold what is now put back: every part of this
          // write stays pending, so the next write brings the files back to the state and a flush
          // reports the failure for as long as the disk refuses.
          state_ = std::move(backup);
          pending_ = all;
          return Err(std::move(w.error()));
        }
        pending_ = ChangeMarks{};
      }
    }
    // The sync record is not visible; the link status is, though no file holds it.
    const bool visible = marks.shared || marks.device || backup.link != state_.link;
    if (!tracked_mode && !visible) return StateChangedPtr();
    // The observer runs after the write succeeded, so it does not hear of a layout that was put
    // back. It runs under mu_, which is not recursive, so it must not call the store's locking
    // methods.
    if (mode == CommitMode::UntrackedLayout && marks.shared && layout_fn_) layout_fn_(backup.shared, state_.shared);
    return make_event_locked();
  } catch (...) {
    // A fault in the middle of a change: no later commit may work on what it left.
    broken_ = true;
    throw;
  }
}

// Carries the last number handed out and takes no new one, so events with a higher number are
// newer than this snapshot.
StateChangedPtr StateStore::snapshot() const {
  std::lock_guard lock(mu_);
  auto ev = std::make_shared<StateChanged>();
  ev->snapshot = snapshot_fn_(state_);
  ev->sequence = sequence_.load();
  return ev;
}

void StateStore::set_sink(SinkFn sink) {
  std::lock_guard lock(publish_mu_);
  sink_ = std::move(sink);
}

void StateStore::set_change_tracker(TrackFn fn) {
  std::lock_guard lock(mu_);
  track_fn_ = std::move(fn);
}

// The caller holds mu_ and settles pending_ itself, since it knows which marks the write covered.
Result<void, CoreError> StateStore::write_locked(ChangeMarks marks) {
  const auto start = std::chrono::steady_clock::now();
  QV_TRY(writer_.write(state_, marks));
  if (flush_recorder_)
    flush_recorder_(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return Ok();
}

void StateStore::set_flush_recorder(std::function<void(double)> fn) {
  std::lock_guard lock(mu_);
  flush_recorder_ = std::move(fn);
}

void StateStore::set_save_counter(std::function<void(bool)> fn) {
  std::lock_guard lock(mu_);
  save_counter_ = std::move(fn);
}

void StateStore::set_layout_observer(LayoutFn fn) {
  std::lock_guard lock(mu_);
  layout_fn_ = std::move(fn);
}

void StateStore::publish(const StateChangedPtr& event) {
  if (!event) return;
  std::lock_guard lock(publish_mu_);
  // If events 5 and 6 arrive in the order 6, 5, then 5 is dropped; 6 already holds a full snapshot
  // of the later state. The number advances even when no sink is set, and the sink runs under
  // publish_mu_, so it must not call publish or set_sink.
  if (event->sequence <= delivered_) return;
  delivered_ = event->sequence;
  if (sink_) sink_(event);
}

ChangeMarks StateStore::pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

Result<void, CoreError> StateStore::write_all() {
  std::lock_guard lock(mu_);
  if (auto w = write_locked(ChangeMarks{true, true, false}); !w) {
    pending_.shared = true;  // either file may now differ from the state
    pending_.device = true;
    return w;
  }
  pending_.shared = false;  // a pending sync record is not among what was written: it stays marked
  pending_.device = false;
  return Ok();
}

Result<void, CoreError> StateStore::drop_sync(const std::function<Result<void, CoreError>()>& remove) {
  std::lock_guard lock(mu_);
  return drop_sync_locked(remove);
}

// Takes no lock itself: drop_sync would block forever inside exclusive, where this thread already
// holds mu_.
Result<void, CoreError> StateStore::drop_sync_locked(const std::function<Result<void, CoreError>()>& remove) {
  state_.sync = SyncState{};
  pending_.sync = false;
  auto removed = remove();
  if (!removed) pending_.sync = true;
  return removed;
}

Result<StateChangedPtr, CoreError> StateStore::exclusive(
    const std::function<Result<void, CoreError>(CoreState&, const WriteFn&)>& work) {
  return exclusive_if_changed([&](CoreState& s, const WriteFn& write) -> Result<bool, CoreError> {
    QV_TRY(work(s, write));
    return true;
  });
}

// mu_ is held for the whole of the work, which must use the state and writer it is given instead
// of commit, read or flush_pending. No backup is taken here.
Result<StateChangedPtr, CoreError> StateStore::exclusive_if_changed(
    const std::function<Result<bool, CoreError>(CoreState&, const WriteFn&)>& work) {
  std::lock_guard lock(mu_);
  if (broken_) throw std::logic_error("the state lock is broken by an earlier fault inside a commit");
  const WriteFn write = [this](ChangeMarks marks) -> Result<void, CoreError> {
    // Asking for shared while device is pending writes both. A failed write returns before the
    // marks are cleared, so the earlier ones survive it.
    ChangeMarks all{marks.shared || pending_.shared, marks.device || pending_.device, marks.sync || pending_.sync};
    if (!all.any()) return Ok();
    QV_TRY(write_locked(all));
    pending_ = ChangeMarks{};
    return Ok();
  };
  bool changed = false;
  try {
    auto done = work(state_, write);
    if (!done) return Err(std::move(done.error()));
    changed = *done;
  } catch (...) {
    broken_ = true;
    throw;
  }
  if (!changed) return StateChangedPtr();
  return make_event_locked();
}

Result<void, CoreError> StateStore::flush_pending() {
  std::lock_guard lock(mu_);
  if (!pending_.any()) return Ok();
  // Holding mu_ across the write keeps a commit from adding a mark between the write and the
  // clearing, where it would be lost.
  QV_TRY(write_locked(pending_));
  pending_ = ChangeMarks{};
  return Ok();
}

}  // namespace qv::core
