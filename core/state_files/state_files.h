#pragma once
// "state.json" and "device.json" in the core's folder: the writer that commits use, and the loaders
// of start-up. A file that cannot be read back is moved aside (its name + ".broken-" + UTC time stamp)
// and reported; the empty state takes its place only with that trace left behind.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/state/core_state.h"
#include "core/state_files/state_file.h"
#include "core/state/state_store.h"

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
  std::filesystem::path moved_to;
  std::string reason;  // the reader's text
};

template <class T>
struct Loaded {
  T value;
  std::optional<BrokenFile> broken;
};

// A local file read by `read(text) -> Result<T, std::string>`: missing gives T's empty value; one whose
// content does not read as T is moved aside and reported with the empty value. A file that exists but
// cannot be read, or cannot be moved aside, is an error: nothing is replaced by an empty value then.
// A reader that fails for a reason outside the file (a key beside it that cannot be read now) puts
// that error into `*stop`: the load fails with it and the file stays where it is.
template <class T, class ReadFn>
Result<Loaded<T>, CoreError> load_local_file(const std::filesystem::path& path, ReadFn read,
                                             const std::optional<CoreError>* stop = nullptr) {
  Loaded<T> out{};
  QV_TRY_ASSIGN(auto text, read_local_file(path));
  if (!text) return out;  // no file yet: the empty state
  auto value = read(*text);
  if (value) {
    out.value = std::move(*value);
    return out;
  }
  if (stop && *stop) return Err(**stop);
  QV_TRY_ASSIGN(auto moved, move_file_aside(path));
  out.broken = BrokenFile{std::move(moved), std::move(value.error())};
  return out;
}

// One line for each element of "app_versions" that could not be read (the other versions are kept).
using SkipReport = std::function<void(const std::string& line)>;

// "state.json": a file that does not read as a whole is moved aside; an app version that does not read
// is skipped alone, reported as "DESK_LOCAL_STATE_APP_VERSION_SKIPPED: <message>" (by default on the
// standard error stream), and the windows and app record that used it move to the built-in version of
// that app or to its highest remaining version. A loaded state never carries a sharing.
Result<Loaded<SharedState>, CoreError> load_shared_state(const std::filesystem::path& folder, SkipReport report = {});
Result<Loaded<DeviceState>, CoreError> load_device_state(const std::filesystem::path& folder);


}  // namespace qv::core
