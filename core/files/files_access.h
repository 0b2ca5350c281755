#pragma once
// Whether a window may use one of its app's files permissions, and where the folder it reaches lies;
// path resolution under that folder (or a PC location), kept out of the core's data folder.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "core/state/core_state.h"
#include "core/state/shell_host.h"
#include "platform/base/result.h"

namespace qv::files {

namespace fs = std::filesystem;

// The declared files permission: whether its access is readwrite. With `write`, a read-only
// permission fails.
Result<bool, CoreError> check_files_permission(const core::CoreState& s, const std::string& window_id,
                                               const std::string& permission, bool write);
// The canonical folder of a folder-scope permission's grant for this window; checks the permission.
Result<fs::path, CoreError> resolve_files_root(const core::CoreState& s, const std::string& window_id,
                                               const std::string& permission, bool write);
// The app of the window holds PC access for this pc-scope permission.
Result<void, CoreError> check_pc_access(const core::CoreState& s, const std::string& window_id,
                                        const std::string& permission);
// The stored root text of the window's grant (FILE_ACCESS_FOLDER_NOT_CHOSEN without one).
Result<std::string, CoreError> grant_root_path(const core::CoreState& s, const std::string& window_id,
                                               const std::string& permission);
// The window exists, its app version is here and declares a client section. Takes the state lock.
Result<void, CoreError> check_client_window(core::Core& core, const std::string& window_id);

// The path resolution; `data_folder` empty means a core without one.
struct Resolver {
  fs::path data_folder;
  // The candidate path under `root` for `relative` ("" the root itself when allowed); for a missing entry
  // (with `allow_missing`) the canonical parent joined with the last name.
  Result<fs::path, CoreError> under_root(const fs::path& root, const std::string& relative, bool allow_empty,
                                         bool allow_missing) const;
  Result<void, CoreError> check_missing_under_root(const fs::path& root, const fs::path& path) const;
  // FILE_PATH_PROTECTED for the data folder and what lies below it, as a resolution checks it (a data
  // folder that cannot be looked at is FILE_PATH_NOT_FOUND or FILE_PATH_IO) ...
  Result<void, CoreError> keep_out_of_data_folder(const fs::path& candidate) const;
  // ... and as an operation checks its source again (FILE_DATA_PATH_CHECK_NOT_FOUND, _BUSY or _IO).
  Result<void, CoreError> check_outside_data_folder(const fs::path& path) const;
};

// No path below the root on the way to `relative` is a link.
Result<void, CoreError> check_no_links_under_root(const fs::path& root, const std::string& relative);
Result<bool, CoreError> path_exists(const fs::path& path);
Result<fs::path, CoreError> resolve_destination_folder(const Resolver& r, const fs::path& root,
                                                       const std::string& destination);
std::string join_relative_path(const std::string& parent, const std::string& name);

// The PC locations the shell reports, cached behind their own lock.
class PcRoots {
 public:
  std::optional<core::PcRoot> find(const std::string& id) const;
  std::vector<core::PcRoot> refresh(core::ShellHost& host);

 private:
  mutable std::mutex mu_;
  std::vector<core::PcRoot> roots_;
};

struct ResolvedPcPath {
  fs::path root;
  fs::path path;
};
Result<ResolvedPcPath, CoreError> resolve_pc_path(const Resolver& r, PcRoots& roots, core::ShellHost& host,
                                                  const std::string& pc_path);

}  // namespace qv::files
