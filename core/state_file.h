#pragma once
// The mechanics of the core's local JSON files: the atomic write (a temporary file beside the target,
// flushed, renamed over it, the folder flushed) and the moving aside of a file that cannot be read
// back, under a name with a time stamp, so a broken file is kept and reported, never silently lost.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::core {

// Writes `content` to `path` atomically through ".<name>.tmp-<uuid>"; mode 0600. Failures are the
// local-state errors of the catalogue (temporary write, replace).
Result<void, CoreError> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Reads the whole file; none when it does not exist. An error when it exists but cannot be read.
Result<std::optional<std::string>, std::string> read_file_if_exists(const std::filesystem::path& path);

// Moves `path` aside as "<name>.broken-<UTC time stamp>[-n]" in the same folder and returns the
// new path.
Result<std::filesystem::path, std::string> set_file_aside(const std::filesystem::path& path);

}  // namespace qv::core
