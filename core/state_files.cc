/*
 * Ties the state's text conversions to the files in one folder, for commits and for start-up.
 */
#include "core/state_files.h"

#include "core/state_file.h"

namespace qv::core {

Result<void, CoreError> FileStateWriter::write(const CoreState& state, ChangeMarks marks) {
  // Only marked parts are rewritten, one file after another. A failure ends the write, so files
  // already replaced keep their new content.
  if (marks.shared) QV_TRY(write_file_atomic(folder_ / "state.json", shared_state_file_text(state.shared)));
  if (marks.device) QV_TRY(write_file_atomic(folder_ / "device.json", device_state_file_text(state.device)));
  if (marks.sync) QV_TRY(save_sync_json(folder_, state.sync));
  return Ok();
}


Loaded<SharedState> load_shared_state(const std::filesystem::path& folder) {
  return load_local_file<SharedState>(folder / "state.json", shared_state_from_file_text);
}

Loaded<DeviceState> load_device_state(const std::filesystem::path& folder) {
  return load_local_file<DeviceState>(folder / "device.json", device_state_from_file_text);
}

}  // namespace qv::core
