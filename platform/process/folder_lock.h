#pragma once
// The lock of a data folder while one program uses it: a lock file in the folder, held with flock(2) on a
// descriptor of its own (not inherited by children), which the kernel releases when the program ends in any
// way. The file holds the pid of the program that holds it, so that a second program started on the same
// folder can say who uses it. One lock per program: a program whose parts share the folder takes it once.

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/base/result.h"

namespace qv::process {

class FolderLock {
 public:
  // The name of the lock file inside the folder.
  static constexpr const char* kFileName = "in-use.lock";

  // Takes the folder's lock (the folder is made when missing). Fails at once, without waiting, when another
  // program holds it: "the data folder DIR is in use by another program (pid N)", the pid left out when it
  // cannot be read; or when the lock file cannot be made or locked, with the system's reason. A folder that
  // cannot be made, or that this program may not write to and that holds no lock file, is left unlocked
  // (nothing there can be overwritten; the program's own start says what fails).
  static Result<FolderLock, std::string> take(const std::filesystem::path& dir);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qv::process
