/*
 * Applies server data and a few composite operations to the core state, each in one commit. Server
 * data comes with the link generation it was obtained under, which is compared inside the commit
 * before anything changes; on a mismatch the state stays as it was and the result says so. The
 * JSON variants decode first and then join the typed path. Layout commits use the merge functions
 * together with the echo list: a batch answer registers the echoes to expect, and later change
 * events are filtered against them.
 */
#include "core/state/operation_commits.h"

#include <algorithm>
#include <set>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "core/state/state_commands.h"
#include "core/state/state_list_filters.h"

namespace qv::core {

namespace cr = core_request;

namespace {

template <class T>
Result<T, CoreError> event_record(const json::Value& value) {
  auto read = codec::from_value<T>(value);
  if (!read) return Err(err_conn_events_read_failed(read.error().rendered()));
  return std::move(*read);
}

// Holds ids only, unlike workspace_names, so a rename does not count as a workspace change in a
// batch answer.
std::set<std::string> workspace_ids(const SharedState& s) {
  std::set<std::string> out;
  for (const auto& w : s.workspaces) out.insert(w.id);
  return out;
}

// The workspaces by id and name: what a conversation's workspace binding follows.
std::set<std::pair<std::string, std::string>> workspace_names(const SharedState& s) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& w : s.workspaces) out.emplace(w.id, w.name);
  return out;
}

bool is_connected(const CoreState& s) {
  return std::holds_alternative<LinkConnected>(s.link);
}

}  // namespace

// Access entries go with the app, so that a later app with the same id does not start with them.
// Windows are not touched here; remove_custom_app_unlinked closes them beforehand.
void remove_app_records(CoreState& s, std::string_view app_id) {
  if (decl::is_builtin_app_id(app_id)) return;
  remove_app(s.shared.apps, app_id);
  remove_app_versions_of_app(s.shared.app_versions, app_id);
  remove_pc_access_of_app(s.device.pc_access, app_id);
  remove_default_folder_access_of_app(s.device.default_folder_access, app_id);
  remove_process_access_of_app(s.device.process_access, app_id);
}


Result<LayoutApplied, CoreError> commit_layout_changed(Core& core, std::uint64_t generation, const LayoutChanges& c) {
  return core.commit_state<LayoutApplied>(CommitMode::UntrackedLayout, [&](CoreState& s) -> Result<LayoutApplied, CoreError> {
    if (generation != core.link_generation()) return LayoutApplied::NotApplied;
    // The set holds names as well as ids, so renaming w1 from "A" to "B" already makes it differ
    // and gives WorkspacesChanged.
    auto before = workspace_names(s.shared);
    // The filter edits its argument, so it gets a copy. It has to run before the merge, which
    // would otherwise take this device's own returning changes for someone else's.
    LayoutChanges others = c;
    drop_own_layout_echoes(s.layout_echoes, s.sync, others, std::chrono::steady_clock::now());
    merge_layout_changes(s, others);
    return before == workspace_names(s.shared) ? LayoutApplied::SameWorkspaces : LayoutApplied::WorkspacesChanged;
  });
}

Result<bool, CoreError> commit_layout_snapshot(Core& core, std::uint64_t generation, const LayoutChanges& full) {
  auto link = core.current_link();
  return core.commit_state<bool>(CommitMode::UntrackedLayout, [&](CoreState& s) -> Result<bool, CoreError> {
    if (generation != core.link_generation()) return false;
    // Removals in a full layout follow from absence, so the deletion lists are emptied and only
    // records reach the merge.
    LayoutChanges records = full;
    records.deleted_workspaces.clear();
    records.deleted_desktops.clear();
    records.deleted_windows.clear();
    records.deleted_desktop_shortcuts.clear();
    records.deleted_desktop_wallpapers.clear();
    merge_layout_snapshot(s, link ? link->device_id : std::string(), records);
    // Echoes expected before the full layout no longer apply; left in place they could filter out
    // later changes.
    s.layout_echoes.clear();
    return true;
  });
}

Result<bool, CoreError> commit_app_deleted(Core& core, std::uint64_t generation, const std::string& app_id) {
  return core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    if (generation != core.link_generation()) return false;
    remove_app_records(s, app_id);
    return true;
  });
}

Result<bool, CoreError> commit_app_comments_snapshot(Core& core, std::uint64_t generation,
                                                     const std::vector<comments::AppCommentAppMeta>& list) {
  return core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    if (generation != core.link_generation()) return false;
    std::map<std::string, comments::AppCommentAppMeta> map;
    for (const auto& entry : list) map.insert_or_assign(entry.app_id, entry);
    // Replaced without comparing revisions, so a snapshot can also lower an app's stored revision,
    // and an empty list still leaves a present, empty map.
    s.shared.app_comments = std::move(map);
    return true;
  });
}

namespace {

// Takes the id separately from the record because the JSON event names the app itself; the entry
// is stored under that id even if meta.app_id differs.
Result<bool, CoreError> commit_meta_under(Core& core, std::uint64_t generation, const std::string& app_id,
                                          const comments::AppCommentAppMeta& meta) {
  return core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    if (generation != core.link_generation()) return false;
    // A single app's counters may come before the first snapshot, so the map is created here when
    // unset.
    if (!s.shared.app_comments) s.shared.app_comments.emplace();
    auto& map = *s.shared.app_comments;
    std::optional<comments::AppCommentAppMeta> stored;
    if (auto it = map.find(app_id); it != map.end()) stored = it->second;
    // The entry was copied out because the revision rule works on an optional, and it is written
    // back only when taken. With revision 5 stored, a received 5 is ignored and a 6 replaces it.
    if (take_by_revision(stored, meta)) map.insert_or_assign(app_id, *stored);
    // True means that the generation matched, not that the received record was newer.
    return true;
  });
}

}  // namespace

Result<bool, CoreError> commit_comment_meta(Core& core, std::uint64_t generation, const comments::AppCommentAppMeta& meta) {
  return commit_meta_under(core, generation, meta.app_id, meta);
}

Result<bool, CoreError> commit_preferences(Core& core, std::uint64_t generation,
                                           const storage::AccountPreferences& preferences) {
  return core.commit_state<bool>(CommitMode::Untracked, [&](CoreState& s) -> Result<bool, CoreError> {
    if (generation != core.link_generation()) return false;
    take_by_revision(s.shared.preferences, preferences);
    return true;
  });
}

// The whole list is read before the commit starts, so one unreadable entry leaves the stored map
// untouched. A read error is returned whatever the generation is.
Result<bool, CoreError> commit_app_comments_snapshot(Core& core, std::uint64_t generation,
                                                     const std::vector<json::Value>& list) {
  std::vector<comments::AppCommentAppMeta> read;
  read.reserve(list.size());
  for (const auto& entry : list) {
    QV_TRY_ASSIGN(auto meta, event_record<comments::AppCommentAppMeta>(entry));
    read.push_back(std::move(meta));
  }
  return commit_app_comments_snapshot(core, generation, read);
}

Result<bool, CoreError> commit_comment_meta(Core& core, std::uint64_t generation, const std::string& app_id,
                                            const json::Value& meta) {
  QV_TRY_ASSIGN(auto read, event_record<comments::AppCommentAppMeta>(meta));
  return commit_meta_under(core, generation, app_id, read);
}

Result<bool, CoreError> commit_preferences(Core& core, std::uint64_t generation, const json::Value& preferences) {
  QV_TRY_ASSIGN(auto read, event_record<storage::AccountPreferences>(preferences));
  return commit_preferences(core, generation, read);
}

Result<BatchAck, CoreError> commit_layout_batch_ack(Core& core, std::uint64_t generation, std::uint64_t snapshot_epoch,
                                                    const std::map<EntityKey, std::uint64_t>& batch,
                                                    const LayoutChanges& answer) {
  return core.commit_state<BatchAck>(CommitMode::UntrackedLayout, [&](CoreState& s) -> Result<BatchAck, CoreError> {
    BatchAck out;
    // The snapshot epoch must also be unchanged and the link connected; otherwise `applied` stays
    // false and the batch's keys remain pending.
    if (generation != core.link_generation() || snapshot_epoch != s.snapshot_epoch || !is_connected(s)) return out;
    out.applied = true;
    for (const auto& [key, number] : batch) {
      auto it = s.sync.pending.find(key);
      // Only a key still at the number that was sent is confirmed. If the batch carried 7 and a
      // later local edit raised it to 8, the key stays pending and the merge below keeps the local
      // value.
      if (it != s.sync.pending.end() && it->second == number) s.sync.pending.erase(it);
    }
    auto before = workspace_ids(s.shared);
    // Has to follow the erasing above: merge_kind skips pending keys and would ignore the server's
    // version of the records just confirmed.
    merge_layout_changes(s, answer);
    LayoutChanges newer = expect_layout_echoes(s.layout_echoes, batch, answer, std::chrono::steady_clock::now());
    // Merged after the answer, so where both hold the same record this one wins.
    if (!newer.empty()) merge_layout_changes(s, newer);
    out.workspaces_changed = before != workspace_ids(s.shared);
    // Checked after the merges, as they can change the pending map too. The flag is copied out
    // before its reset, so one wait is reported by one acknowledgement.
    if (s.sync.pending.empty()) {
      out.reconcile_cleared = s.reconcile_waits_for_sync;
      s.reconcile_waits_for_sync = false;
    }
    return out;
  });
}

Result<void, CoreError> remove_custom_app_unlinked(Core& core, const std::string& app_id) {
  // Failures after some windows were closed are the result, not a commit failure: what was done stays.
  auto r = core.commit_state<std::optional<CoreError>>(
      CommitMode::Untracked, [&](CoreState& s) -> Result<std::optional<CoreError>, CoreError> {
        if (!std::holds_alternative<LinkUnlinked>(s.link))
          return std::optional<CoreError>(err_storeclient_remove_custom_offline());
        const registry::App* app = find_app(s.shared, app_id);
        if (!app) return std::optional<CoreError>(err_storeclient_remove_app_missing(app_id));
        if (app->origin) return std::optional<CoreError>(err_storeclient_remove_server_disconnected());
        // The ids are collected first because closing a window changes the list being walked.
        std::vector<std::string> windows;
        for (const auto& w : s.shared.windows)
          if (w.app_id == app_id) windows.push_back(w.id);
        for (const auto& id : windows) {
          cr::WindowClose close;
          close.window_id = id;
          auto closed = apply_state_command(s, CoreRequest(std::move(close)));
          if (!closed) return std::optional<CoreError>(std::move(closed.error()));
        }
        // Reached only once each window has closed. If the second of three fails, the first stays
        // closed and the app keeps its records.
        remove_app_records(s, app_id);
        return std::optional<CoreError>();
      });
  // Two layers are unpacked: `r` fails when the commit itself failed, while `*r` holds an error
  // that the callback returned as a value so that its changes were still committed.
  if (!r) return Err(std::move(r.error()));
  if (*r) return Err(std::move(**r));
  return Ok();
}

// Folds the steps into one patch in their order, so the last value of a key wins: x=1, y=2, x=3
// becomes x=3, y=2, applied by a single command. The command's response is dropped and only an
// error is passed on.
Result<void, CoreError> commit_action_state_steps(Core& core, const std::string& window_id,
                                                  const std::vector<std::pair<std::string, json::Value>>& steps) {
  cr::WindowPatchState patch;
  patch.window_id = window_id;
  for (const auto& [k, v] : steps) patch.patch[k] = v;
  QV_TRY(core.commit_state<CoreResponse>(CommitMode::TrackedDeferred, [&](CoreState& s) {
    return apply_state_command(s, CoreRequest(patch));
  }));
  return Ok();
}

}  // namespace qv::core
