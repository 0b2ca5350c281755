#pragma once
// Merging the server's layout into the local state without losing local changes the server has not
// confirmed (their keys pending in the sync record), and the repair of dangling entities.

#include <string>
#include <vector>

#include "core/state/core_state.h"

namespace qv::core {

// The server's layout record, shared with the local server.
using layout::LayoutChanges;

// Incremental changes: upserts then deletions per kind, skipping pending keys; then the repair.
void merge_layout_changes(CoreState& state, const LayoutChanges& changes);
// The full layout; the first one for a device also marks every local entity pending (after dropping
// local workspaces that hold nothing when the server has any) and sets `merged`.
void merge_layout_snapshot(CoreState& state, const std::string& device_id, const LayoutChanges& full);
// Removes entities whose workspace or desktop is gone, clears sharing marks, moves windows to their
// app's current version (migrating their state), and repairs grants and the active workspace/desktops.
void prune_dangling_entities(CoreState& state);
// Windows of former built-in apps that no app of the state carries any more go, with their grants and
// their sharing; with `record`, each removal is recorded for the layout sync.
void remove_retired_app_windows(CoreState& state, bool record);

}  // namespace qv::core
