#pragma once
// Commits that the core's operations make besides the state commands: data received from the server
// (guarded by the link generation captured when it was obtained), the revision rule of preferences and
// comment counters, removal of an app's records, the acknowledged layout batch, and the action
// state-step commit.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/state/core.h"
#include "core/state/layout_merge.h"

namespace qv::core {

// Removes the app and its versions, then its PC, default-folder and process access; built-in apps stay.
void remove_app_records(CoreState& state, std::string_view app_id);
// Stores a received record when nothing is stored or the stored revision is lower.
template <class T>
bool take_by_revision(std::optional<T>& stored, const T& received) {
  if (stored && stored->revision >= received.revision) return false;
  stored = received;
  return true;
}

enum class LayoutApplied : std::uint8_t { SameWorkspaces = 0, WorkspacesChanged = 1, NotApplied = 2 };
// "layout.changed": merged when the link generation is unchanged; WorkspacesChanged when a workspace
// came or went or was renamed.
Result<LayoutApplied, CoreError> commit_layout_changed(Core& core, std::uint64_t generation, const LayoutChanges& c);
// "layout.snapshot": merged with the link's device id.
Result<bool, CoreError> commit_layout_snapshot(Core& core, std::uint64_t generation, const LayoutChanges& full);
// "app.deleted".
Result<bool, CoreError> commit_app_deleted(Core& core, std::uint64_t generation, const std::string& app_id);
// "app_comments.snapshot": the list replaces the map whole (by app id; a later entry of an app wins).
Result<bool, CoreError> commit_app_comments_snapshot(Core& core, std::uint64_t generation,
                                                     const std::vector<comments::AppCommentAppMeta>& list);
// "app_comments.changed" and comment requests: one app's counters by the revision rule.
Result<bool, CoreError> commit_comment_meta(Core& core, std::uint64_t generation, const comments::AppCommentAppMeta& meta);
// Account preferences by the revision rule.
Result<bool, CoreError> commit_preferences(Core& core, std::uint64_t generation,
                                           const storage::AccountPreferences& preferences);
// The same three from an event's JSON: a list entry, counters or preferences that do not read as their
// record change nothing and give CONN_EVENTS_READ_FAILED with the reader's text. The counters are kept
// under `app_id`.
Result<bool, CoreError> commit_app_comments_snapshot(Core& core, std::uint64_t generation,
                                                     const std::vector<json::Value>& list);
Result<bool, CoreError> commit_comment_meta(Core& core, std::uint64_t generation, const std::string& app_id,
                                            const json::Value& meta);
Result<bool, CoreError> commit_preferences(Core& core, std::uint64_t generation, const json::Value& preferences);

// The server's answer to a batch of local layout changes: keys whose number is unchanged leave the
// pending map, the answer's changes are merged.
struct BatchAck {
  bool applied = false;
  bool workspaces_changed = false;
  bool reconcile_cleared = false;
};
Result<BatchAck, CoreError> commit_layout_batch_ack(Core& core, std::uint64_t generation, std::uint64_t snapshot_epoch,
                                                    const std::map<EntityKey, std::uint64_t>& batch,
                                                    const LayoutChanges& answer);

// Removing a custom app while the device is not linked: its windows are closed one by one, then its
// records go.
Result<void, CoreError> remove_custom_app_unlinked(Core& core, const std::string& app_id);

// A run of consecutive window-state steps of an action, applied as one window.patch_state whose save
// is left to the storage thread.
Result<void, CoreError> commit_action_state_steps(Core& core, const std::string& window_id,
                                                  const std::vector<std::pair<std::string, json::Value>>& steps);

}  // namespace qv::core
