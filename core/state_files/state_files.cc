/*
 * Connects the core's state to its files: commits write the parts marked as changed, and start-up
 * loads them back through load_local_file. Shared state gets an extra step after reading, in which
 * whatever used a skipped app version is moved to another one.
 */
#include "core/state_files/state_files.h"

#include <iostream>

#include "core/state_files/state_file.h"
#include "core/state_files/state_load.h"
#include "core/state_files/sync_file.h"

namespace qv::core {

// Each file is replaced atomically, but not the three together: the first failure returns at once,
// with the earlier files already new and the later ones not written.
Result<void, CoreError> FileStateWriter::write(const CoreState& state, ChangeMarks marks) {
  if (marks.shared) QV_TRY(write_file_atomic(folder_ / "state.json", shared_state_file_text(state.shared)));
  if (marks.device) QV_TRY(write_file_atomic(folder_ / "device.json", device_state_file_text(state.device)));
  if (marks.sync) QV_TRY(save_sync_json(folder_, state.sync));
  return Ok();
}


Result<Loaded<SharedState>, CoreError> load_shared_state(const std::filesystem::path& folder, SkipReport report) {
  if (!report) report = [](const std::string& line) { std::cerr << line << '\n'; };
  const auto path = folder / "state.json";
  // Kept outside the reader, which can return only the state. It stays empty when the file is
  // missing or broken, and the repair then does nothing.
  std::vector<SkippedAppVersion> skipped;
  QV_TRY_ASSIGN(auto loaded, load_local_file<SharedState>(path, [&](std::string_view text) -> Result<SharedState, std::string> {
    QV_TRY_ASSIGN(auto read, read_shared_state_text(text, path, report));
    skipped = std::move(read.skipped);
    return std::move(read.state);
  }));
  repair_skipped_app_versions(loaded.value, skipped);
  for (auto& d : loaded.value.desktops) d.sharing.clear();  // sharing never outlives a run
  return loaded;
}

Result<Loaded<DeviceState>, CoreError> load_device_state(const std::filesystem::path& folder) {
  return load_local_file<DeviceState>(folder / "device.json", device_state_from_file_text);
}

}  // namespace qv::core
