#include "platform/process/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace qv::process {

namespace {

std::string system_reason() { return std::strerror(errno); }

// The pid the holder wrote, or empty when there is none to read yet.
std::string holder_of(int fd) {
  char buf[32];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return {};
  std::string text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

}  // namespace

Result<FolderLock, std::string> FolderLock::take(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A folder that cannot be made holds nothing to overwrite: the program's own start says why it fails.
  if (ec) return FolderLock(-1);
  const std::filesystem::path file = dir / kFileName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool writable = fd >= 0;
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    // A folder this program may not write to: a lock file already there is locked all the same; without
    // one the folder is used unlocked, as nothing there can be overwritten (the start says what fails).
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return FolderLock(-1);
  }
  if (fd < 0) return Err("cannot open the lock file " + file.string() + ": " + system_reason());
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno != EWOULDBLOCK) {
      std::string why = "cannot lock the data folder " + dir.string() + ": " + system_reason();
      ::close(fd);
      return Err(std::move(why));
    }
    // The holder writes its pid right after it took the lock: a start that meets the lock in between
    // looks again for a moment.
    std::string pid = holder_of(fd);
    for (int tries = 0; pid.empty() && tries < 20; ++tries) {
      ::usleep(10000);
      pid = holder_of(fd);
    }
    ::close(fd);
    return Err("the data folder " + dir.string() + " is in use by another program" +
               (pid.empty() ? std::string() : " (pid " + pid + ")"));
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // A pid that cannot be written leaves the lock held all the same; only its holder goes unnamed.
  if (writable && ::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return FolderLock(fd);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv::process
