/*
 * Stores which device the sync record belongs to, whether it has merged, and the keys still
 * pending. The record counts only for the device it was written for, so loading compares the
 * stored id with that of the current link and otherwise starts empty. Failures of the file helpers
 * are turned into sync errors on the way out.
 */
#include "core/state_files/sync_file.h"

#include <cerrno>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/field_opts.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server_shell.h"
#include "core/state_files/state_file.h"
#include "core/state_files/state_files.h"

namespace qv::core {

// "sync.json" as stored.
struct SyncFile {
  std::uint32_t format = 1;
  std::optional<std::string> device_id;
  bool merged = false;
  std::vector<EntityKey> pending;
};

// The description is built once and returned by reference, so it has to be static.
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

Result<SyncState, CoreError> load_sync_json(const std::filesystem::path& folder,
                                            const std::optional<std::string>& link_device_id,
                                            std::optional<BrokenFile>* broken) {
  const auto path = folder / "sync.json";
  auto text = read_local_file(path);
  if (!text) return Err(sync_state_load_error(std::move(text).error()));
  // A missing file is the normal start and gives the empty record, with nothing put into `broken`.
  if (!*text) return SyncState{};
  auto file = codec::from_text<SyncFile>(**text);
  if (!file) {
    // If the move fails, the load fails too, so the empty record never stands in for a broken file
    // still at its place.
    auto moved = move_file_aside(path);
    if (!moved) return Err(sync_state_load_error(std::move(moved).error()));
    if (broken) *broken = BrokenFile{std::move(*moved), file.error().message};
    return SyncState{};
  }
  // Two absent ids do not count as a match: without a link the result is empty whatever the file
  // holds.
  if (file->format != 1 || !link_device_id || !file->device_id || *file->device_id != *link_device_id) return SyncState{};
  SyncState s;
  s.device_id = file->device_id;
  s.merged = file->merged;
  for (auto& k : file->pending) s.record(std::move(k));
  return s;
}

Result<void, CoreError> save_sync_json(const std::filesystem::path& folder, const SyncState& sync) {
  SyncFile f;
  f.device_id = sync.device_id;
  f.merged = sync.merged;
  // Only the keys are stored. What the record holds beside each key is dropped here, and loading
  // passes the keys through record() again.
  for (const auto& [k, _] : sync.pending) f.pending.push_back(k);
  auto r = write_file_atomic(folder / "sync.json", codec::to_text(f, true));
  if (r) return Ok();
  return Err(sync_state_save_error(std::move(r).error()));
}

Result<void, CoreError> remove_sync_json(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove(folder / "sync.json", ec);
  // Removing a file that does not exist sets no error, so a repeated call succeeds.
  if (ec) {
    IoError io;
    io.os_code = ec.value();
    // The mapping returns a Result itself: an error from it leaves the function here, anything
    // else goes on to Ok.
    QV_TRY(sync_state_remove_error(io));
  }
  return Ok();
}

}  // namespace qv::core
