#pragma once
// "state.json" and "device.json" in the core's folder: the writer that commits use, and the loaders
// of start-up. A file that cannot be read back is moved aside (its name + ".broken-" + UTC time stamp)
// and reported; the empty state takes its place only with that trace left behind.

#include <filesystem>
#include <optional>
#include <string>

#include "core/core_state.h"
#include "core/state_file.h"
#include "core/state_store.h"

namespace qv::core {

class FileStateWriter : public StateWriter {
 public:
  explicit FileStateWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Result<void, CoreError> write(const CoreState& state, ChangeMarks marks) override;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// What a loader found wrong with a file it moved aside.
struct BrokenFile {
  std::filesystem::path moved_to;  // empty when moving it aside failed too
  std::string reason;              // the reader's text, or the failure of the move
};

template <class T>
struct Loaded {
  T value;
  std::optional<BrokenFile> broken;
};

// A local file read by `read(text) -> Result<T, std::string>`: missing gives T's empty value; one that
// cannot be read, or does not read as T, is set aside and reported with the empty value.
template <class T, class ReadFn>
Loaded<T> load_local_file(const std::filesystem::path& path, ReadFn read) {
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

Loaded<SharedState> load_shared_state(const std::filesystem::path& folder);
Loaded<DeviceState> load_device_state(const std::filesystem::path& folder);

}  // namespace qv::core
