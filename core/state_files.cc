#include "core/state_files.h"

#include "core/state_file.h"

namespace qv::core {

Result<void, CoreError> FileStateWriter::write(const CoreState& state, ChangeMarks marks) {
  if (marks.shared) QV_TRY(write_file_atomic(folder_ / "state.json", shared_state_file_text(state.shared)));
  if (marks.device) QV_TRY(write_file_atomic(folder_ / "device.json", device_state_file_text(state.device)));
  if (marks.sync) QV_TRY(save_sync_json(folder_, state.sync));
  return Ok();
}

namespace {

template <class T, class ReadFn>
Loaded<T> load(const std::filesystem::path& path, ReadFn read) {
  Loaded<T> out{};
  auto text = read_file_if_exists(path);
  std::string reason;
  if (!text) {
    reason = text.error();
  } else if (!text->has_value()) {
    return out;  // no file yet: the empty state
  } else {
    auto value = read(**text);
    if (value) {
      out.value = std::move(*value);
      return out;
    }
    reason = value.error();
  }
  BrokenFile broken;
  broken.reason = reason;
  auto moved = set_file_aside(path);
  if (moved) broken.moved_to = *moved;
  else broken.reason += "; " + moved.error();
  out.broken = std::move(broken);
  return out;
}

}  // namespace

Loaded<SharedState> load_shared_state(const std::filesystem::path& folder) {
  return load<SharedState>(folder / "state.json", shared_state_from_file_text);
}

Loaded<DeviceState> load_device_state(const std::filesystem::path& folder) {
  return load<DeviceState>(folder / "device.json", device_state_from_file_text);
}

}  // namespace qv::core
