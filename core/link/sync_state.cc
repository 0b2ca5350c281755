/*
 * Tracks which layout entities the server has still to take and keeps that set in "sync.json".
 * Changes are found by comparing the shared state before and after, and each key found gets the
 * next number of one running counter. Recording a key again raises its number, which lets a later
 * edit be told from the one already sent. The file holds the keys without their numbers and counts
 * only for the device id of the link given at load.
 */
#include "core/link/sync_state.h"

#include <cerrno>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/field_opts.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server_shell.h"
#include "core/state/core_state.h"
#include "core/state_files/state_file.h"
#include "core/state_files/state_files.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const EntityKind*) {
  // These names are what "sync.json" holds for a kind; after a renaming, stored files that use the
  // old name would no longer read.
  static const auto d = codec::Enumeration<EntityKind>(
                            "EntityKind", {"workspace", "desktop", "desktop_shortcut", "desktop_wallpaper", "window"})
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const EntityKey*) {
  static const auto d = codec::Record<EntityKey>("EntityKey")
                            .field<&EntityKey::kind>("kind")
                            .field<&EntityKey::id>("id")
                            .lenient()
                            .build();
  return d;
}

// "sync.json" as stored.
struct SyncFile {
  std::uint32_t format = 1;
  std::optional<std::string> device_id;
  bool merged = false;
  std::vector<EntityKey> pending;
};

const codec::TypeDesc& qv_describe(const SyncFile*) {
  static const auto d = codec::Record<SyncFile>("SyncFile")
                            .field<&SyncFile::format>("format")
                            .field<&SyncFile::device_id>("device_id", codec::opts::kNullable)
                            .field<&SyncFile::merged>("merged")
                            .field<&SyncFile::pending>("pending")
                            .lenient()
                            .build();
  return d;
}

void SyncState::record(EntityKey key) {
  // One counter serves all kinds. From 0, an edit of desktop d followed by two edits of window w
  // leaves d at 1 and w at 3, with w still a single entry.
  ++sequence;
  pending[std::move(key)] = sequence;
}

bool SyncState::is_pending(EntityKind kind, std::string_view id) const {
  return pending.count(EntityKey{kind, std::string(id)}) != 0;
}

void SyncState::reset_for(const std::string& id) {
  // Pending entries and the merge belong to one device id, so a new id starts with neither.
  device_id = id;
  pending.clear();
  sequence = 0;
  merged = false;
}

namespace {

// Records removed and changed entities in the order of `before`, then added ones in the order of
// `after`: from [a, b] to [changed b, c] the keys recorded are a, b, c. The maps hold views and
// pointers into both lists, which must not change while this runs.
template <class T, class Eq>
void diff_list(SyncState& sync, EntityKind kind, const std::vector<T>& before, const std::vector<T>& after, Eq same) {
  std::map<std::string_view, const T*> in_after, in_before;
  for (const auto& x : after) in_after.emplace(x.id, &x);  // the first with an id, as a linear search finds
  for (const auto& x : before) in_before.emplace(x.id, &x);
  for (const auto& b : before) {
    auto it = in_after.find(b.id);
    // Removal and change are recorded alike; the batch finds out which it was by looking the id up
    // again.
    if (it == in_after.end() || !same(b, *it->second)) sync.record(EntityKey{kind, b.id});
  }
  for (const auto& a : after)
    if (!in_before.count(a.id)) sync.record(EntityKey{kind, a.id});
}

template <class T>
bool equal(const T& a, const T& b) {
  return a == b;
}

}  // namespace

void collect_changed_entities(SyncState& sync, const SharedState& before, const SharedState& after) {
  diff_list(sync, EntityKind::Workspace, before.workspaces, after.workspaces, equal<Workspace>);
  diff_list(sync, EntityKind::Desktop, before.desktops, after.desktops, equal<Desktop>);
  diff_list(sync, EntityKind::DesktopShortcut, before.desktop_shortcuts, after.desktop_shortcuts, equal<RawDesktopShortcut>);
  diff_list(sync, EntityKind::DesktopWallpaper, before.desktop_wallpapers, after.desktop_wallpapers,
            equal<RawDesktopWallpaper>);
  // Windows are compared by `same_window` instead of ==, so it alone decides which differences
  // make a window pending.
  diff_list(sync, EntityKind::Window, before.windows, after.windows, same_window);
}

// Makes every layout entity pending, changed or not; a key already pending gets a higher number.
void collect_entity_keys(SyncState& sync, const SharedState& s) {
  for (const auto& x : s.workspaces) sync.record({EntityKind::Workspace, x.id});
  for (const auto& x : s.desktops) sync.record({EntityKind::Desktop, x.id});
  for (const auto& x : s.desktop_shortcuts) sync.record({EntityKind::DesktopShortcut, x.id});
  for (const auto& x : s.desktop_wallpapers) sync.record({EntityKind::DesktopWallpaper, x.id});
  for (const auto& x : s.windows) sync.record({EntityKind::Window, x.id});
}

Result<SyncState, CoreError> load_sync_json(const std::filesystem::path& folder,
                                            const std::optional<std::string>& link_device_id,
                                            std::optional<BrokenFile>* broken) {
  const auto path = folder / "sync.json";
  auto text = read_local_file(path);
  if (!text) return Err(err_server_layout_sync_state_read_failed(text.error()));
  if (!*text) return SyncState{};
  auto file = codec::from_text<SyncFile>(**text);
  if (!file) {
    // Moved away so that the next save does not overwrite it. If that fails the load fails too,
    // and the unreadable file stays where it is. `broken` may be null when the caller does not
    // want to be told.
    auto moved = move_file_aside(path);
    if (!moved) {
      const CoreError& e = moved.error();
      if (e.id == std::optional<std::string>("DESK_LOCAL_STATE_RECOVERY_RENAME_NOT_FOUND"))
        return Err(err_server_layout_sync_state_recovery_rename_not_found(e));
      return Err(err_server_layout_sync_state_recovery_rename_failed(e));
    }
    if (broken) *broken = BrokenFile{std::move(*moved), file.error().message};
    return SyncState{};
  }
  // Entries of another device id, or of a file with another format, must not be sent under this
  // link, so they are dropped and the state starts afresh.
  if (file->format != 1 || !link_device_id || !file->device_id || *file->device_id != *link_device_id) return SyncState{};
  SyncState s;
  s.device_id = file->device_id;
  s.merged = file->merged;
  // The keys are numbered anew, 1, 2, 3 and so on in the file's order.
  for (auto& k : file->pending) s.record(std::move(k));
  return s;
}

Result<void, CoreError> save_sync_json(const std::filesystem::path& folder, const SyncState& sync) {
  SyncFile f;
  f.device_id = sync.device_id;
  f.merged = sync.merged;
  for (const auto& [k, _] : sync.pending) f.pending.push_back(k);
  auto r = write_file_atomic(folder / "sync.json", codec::to_text(f, true));
  if (r) return Ok();
  const CoreError& e = r.error();
  // The general file errors become the sync state's own. An id not listed here, or none at all, is
  // reported as a failed temporary write.
  const std::string id = e.id.value_or("");
  if (id == "DESK_LOCAL_STATE_SERIALIZE_FAILED") return Err(err_server_layout_sync_state_save_failed(e));
  if (id == "DESK_LOCAL_STATE_TEMP_WRITE_NOT_FOUND") return Err(err_server_layout_sync_state_temp_write_not_found(e));
  if (id == "DESK_LOCAL_STATE_REPLACE_FAILED") return Err(err_server_layout_sync_state_replace_failed(e));
  if (id == "DESK_LOCAL_STATE_REPLACE_NOT_FOUND") return Err(err_server_layout_sync_state_replace_not_found(e));
  return Err(err_server_layout_sync_state_temp_write_failed(e));
}

Result<void, CoreError> remove_sync_json(const std::filesystem::path& folder) {
  std::error_code ec;
  // A file that is not there leaves `ec` clear, so removing twice succeeds.
  std::filesystem::remove(folder / "sync.json", ec);
  if (ec) {
    IoError io;
    io.os_code = ec.value();
    // Returns early when the code is turned into an error; otherwise the removal counts as done.
    QV_TRY(sync_state_remove_error(io));
  }
  return Ok();
}

}  // namespace qv::core
