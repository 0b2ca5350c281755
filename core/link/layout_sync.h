#pragma once
// The layout sync: the layout changes this device made and the server has not yet taken, sent as one
// batch whenever some are pending, the server's answer merged and the accepted entries removed from
// the pending set. One sync runs per connection of the device event stream (started once its layout
// snapshot is applied) and ends when the link, the connection or the link status moves on.

#include <cstdint>
#include <functional>
#include <map>

#include "core/state/core.h"
#include "core/state/layout_merge.h"
#include "core/state/sync_state.h"

namespace qv::core {

struct LayoutSyncBatch {
  LayoutChanges changes;
  std::map<EntityKey, std::uint64_t> sent;  // the pending entries the batch was built from
  bool empty() const { return sent.empty(); }
};

// Every pending entry in key order: the entity as it is now in its kind's list, or its id in the
// kind's deleted list when it is gone.
LayoutSyncBatch build_layout_sync_batch(const SharedState& shared, const SyncState& sync);

// A batch the server refused: workspace, desktop and window entries leave the pending set whatever
// their number; shortcut and wallpaper entries stay. False when nothing was applied (no longer current).
Result<bool, CoreError> commit_layout_batch_refused(Core& core, std::uint64_t generation, std::uint64_t snapshot_epoch,
                                                   const std::map<EntityKey, std::uint64_t>& sent);

// The sync loop on the calling thread; returns once it is no longer current for (generation, epoch)
// or `stopped` says so.
void layout_batch_sync(Core& core, std::uint64_t generation, std::uint64_t snapshot_epoch,
                       const std::function<bool()>& stopped);

}  // namespace qv::core
