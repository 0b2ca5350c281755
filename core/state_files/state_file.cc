/*
 * Reads, writes and sets aside local files through POSIX calls. A write goes to a uniquely named
 * temporary beside the target, is flushed and then renamed over it. Temporaries left by an ended
 * process are found again by that name pattern and removed in a separate sweep; it has to run
 * before writers start, since it cannot tell a leftover from a temporary still in use. Files that
 * do not read back are renamed within their folder, so their content stays available.
 */
#include "core/state_files/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

#include "contract/error/catalogue_gen.h"
#include "contract/error/desk.h"
#include "contract/error/path_text.h"
#include "contract/error/source_error.h"
#include "platform/text/uuid.h"

namespace qv::core {

namespace {
std::string sys_error(std::string_view what, const std::filesystem::path& p) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// Call it directly after the failed call: a close or unlink in between may overwrite errno, which
// is why the error paths below take the error first and clean up afterwards.
IoError last_io_error() {
  IoError e;
  e.os_code = errno;
  return e;
}


// One write may take only part of the data, so the part taken is cut off the front and the rest is
// tried again. EINTR means nothing was written yet, and the same call is repeated.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

Result<void, CoreError> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path dir = path.parent_path();
  std::string name = path.filename().string();
  if (name.empty()) name = "state.json";
  // Kept in the target's own folder because rename cannot cross file systems. The pattern must
  // stay in step with is_leftover_temporary, or leftovers are no longer found.
  std::filesystem::path tmp = (dir.empty() ? std::filesystem::path(".") : dir) / ("." + name + ".tmp-" + text::uuid_v4());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Err(desk_local_state_temp_write_error(path, last_io_error()));
  // Written whole and flushed to disk before the rename, so the target is either the old or the
  // new content after a crash, never a short file.
  if (!write_all(fd, content) || ::fsync(fd) != 0) {
    IoError e = last_io_error();
    ::close(fd);
    ::unlink(tmp.c_str());
    return Err(desk_local_state_temp_write_error(path, e));
  }
  // close can still report a failed write. The target has not been touched yet, so dropping the
  // temporary leaves the old content in place.
  if (::close(fd) != 0) {
    IoError e = last_io_error();
    ::unlink(tmp.c_str());
    return Err(desk_local_state_temp_write_error(path, e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    IoError e = last_io_error();
    ::unlink(tmp.c_str());
    return Err(desk_local_state_replace_error(path, e));
  }
  // The new name is an entry of the folder, so the folder is flushed too. The target already holds
  // the new content here, so a failure of this step does not fail the write.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Ok();
}

namespace {

// "-" at 8, 13, 18 and 23, lowercase hex elsewhere: the form of text::uuid_v4().
bool is_uuid_text(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_leftover_temporary(std::string_view name) {
  constexpr std::string_view kTmp = ".tmp-";
  // The shortest match has a dot, one character of name, ".tmp-" and 36 of uuid: 43 in all. This
  // check also keeps the subtraction below from wrapping. For ".state.json.tmp-<uuid>", 52 long,
  // `at` is 11, just past ".state.json".
  if (name.size() < 1 + 1 + kTmp.size() + 36 || name.front() != '.') return false;
  const std::size_t at = name.size() - 36 - kTmp.size();
  return name.substr(at, kTmp.size()) == kTmp && is_uuid_text(name.substr(at + kTmp.size()));
}

}  // namespace

void remove_leftover_temporary_files(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  // Collected first and removed after the walk, because it is unspecified whether an iterator
  // notices changes made to the folder meanwhile.
  std::vector<std::filesystem::path> leftovers;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    if (is_leftover_temporary(it->path().filename().string()) && it->is_regular_file(kind))
      leftovers.push_back(it->path());
  }
  for (const auto& p : leftovers) std::filesystem::remove(p, ec);
}

Result<std::optional<std::string>, std::string> read_file_if_exists(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec) return Err("cannot look at " + path.string() + ": " + ec.message());
    return std::optional<std::string>();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err(sys_error("cannot open", path));
  std::ostringstream ss;
  // An empty file sets the fail bit on `ss` and not the bad bit on `in`, so it comes back as an
  // empty text, distinct from the none of a missing file.
  ss << in.rdbuf();
  if (in.bad()) return Err(sys_error("cannot read", path));
  return std::optional<std::string>(ss.str());
}

namespace {

std::filesystem::path aside_path(const std::filesystem::path& path) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  std::filesystem::path base = path;
  base += std::string(".broken-") + stamp;
  std::filesystem::path target = base;
  std::error_code ec;
  // The first free name wins: with the stamped name and its "-1" both taken, the result ends in
  // "-2".
  for (int n = 1; std::filesystem::exists(target, ec); ++n) {
    target = base;
    target += "-" + std::to_string(n);
  }
  return target;
}

}  // namespace

Result<std::optional<std::string>, CoreError> read_local_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as none. Any other failure, such as a refused permission, must be
    // an error, or the caller would start from an empty state over a file that still exists.
    if (errno == ENOENT) return std::optional<std::string>();
    return Err(err_desk_local_state_read_failed(path_text(path), last_io_error()));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoError e = last_io_error();
      ::close(fd);
      return Err(err_desk_local_state_read_failed(path_text(path), e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

Result<std::filesystem::path, CoreError> move_file_aside(const std::filesystem::path& path) {
  std::filesystem::path target = aside_path(path);
  if (::rename(path.c_str(), target.c_str()) != 0) return Err(desk_local_state_recovery_rename_error(path, last_io_error()));
  return target;
}


}  // namespace qv::core
