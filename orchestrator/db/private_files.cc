/*
 * Creates folders and empty files with owner-only modes through POSIX calls, and turns errno into
 * the system's text with its number.
 */
#include "orchestrator/db/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace qv::orch {
namespace {
std::string os_text(int err) { return std::system_category().message(err) + " (os error " + std::to_string(err) + ")"; }
}  // namespace

Result<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  // Collects missing folders from the deepest up; with only /a present, /a/b/c gives c then b, and
  // the reverse loop makes b first.
  for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so the walk must end here.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return Err(os_text(errno));
    ::chmod(it->c_str(), 0700);
  }
  // An existing plain file leaves nothing to create and is caught here.
  if (!std::filesystem::is_directory(folder, ec)) return Err(os_text(ENOTDIR));
  return Ok();
}

Result<void, std::string> create_private_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Err(os_text(errno));
  ::fchmod(fd, 0600);
  ::close(fd);
  return Ok();
}

Result<void, std::string> create_new_private_file(const std::filesystem::path& file) {
  // O_EXCL makes the existence test and the creation one step, so two callers cannot both succeed.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Err(os_text(errno));
  ::close(fd);
  return Ok();
}

Result<bool, std::string> create_new_private_file_unless_taken(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return Err(os_text(errno));
  }
  ::close(fd);
  return true;
}

}  // namespace qv::orch
