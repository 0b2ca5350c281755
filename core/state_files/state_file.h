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

// Removes the temporary files that writes of the form above left in `folder` when the program was
// ended during the write (".<name>.tmp-<uuid>"); nothing else is touched and failures are passed over.
// For start-up, before anything writes there.
void remove_leftover_temporary_files(const std::filesystem::path& folder);

// Reads the whole file; none when it does not exist. An error when it exists but cannot be read.
Result<std::optional<std::string>, std::string> read_file_if_exists(const std::filesystem::path& path);

// The reading of the core's local files: none for a missing file, DESK_LOCAL_STATE_READ_FAILED for one
// that exists but cannot be read.
Result<std::optional<std::string>, CoreError> read_local_file(const std::filesystem::path& path);
// Moves `path` aside as "<name>.broken-<UTC time stamp>[-n]" in the same folder and returns the new
// path; an earlier copy of the same second is never replaced (the suffix "-n" keeps both). Failures are
// the DESK_LOCAL_STATE_RECOVERY_RENAME errors.
Result<std::filesystem::path, CoreError> move_file_aside(const std::filesystem::path& path);

}  // namespace qv::core
