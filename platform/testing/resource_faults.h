#pragma once
// Faults of a machine that runs short, for tests: a body run in a child process of its own, so that what
// it takes away (a disk's room, the free descriptors) ends with the child; what the body answers comes
// back as text.
// - `run_on_small_disk` mounts a small file system of its own over a folder first (tmpfs in a private
//   mount namespace: no other process sees it and nothing of it outlives the child); `fill_disk` then
//   takes every byte still free. Mounting needs root (or the capability); where it cannot be done the
//   run says so and the test skips itself.
// - `use_up_descriptors` leaves the process no free descriptor (until `release`).

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qv::test_support {

struct ChildRun {
  bool started = false;  // false: the child could not set up its fault (for a disk: no mount here)
  int status = 0;        // the child's wait status
  std::string text;      // what the body answered
  bool ok() const { return started && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs `body` in a child process after `setup` (which answers whether the fault is in place) and gives
// back what it answered. The child ends when `body` returns.
inline ChildRun run_in_child(const std::function<bool()>& setup, const std::function<std::string()>& body) {
  ChildRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  if (child == 0) {
    ::close(out[0]);
    if (!setup()) {
      (void)!::write(out[1], "\0", 1);
      ::_exit(0);
    }
    (void)!::write(out[1], "\1", 1);
    const std::string text = body();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
  }
  run.started = !got.empty() && got[0] == '\1';
  if (!got.empty()) run.text = got.substr(1);
  return run;
}

// `body` in a child with a file system of `bytes` mounted over `at` (an existing folder, which stays as
// it was for the test itself).
inline ChildRun run_on_small_disk(const std::filesystem::path& at, std::size_t bytes,
                                  const std::function<std::string()>& body) {
  return run_in_child(
      [&] {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
      },
      body);
}

// Fills the disk that holds `file` (made, owned by the caller) until a write of one byte fails with
// "No space left on device". False when the disk failed otherwise.
inline bool fill_disk(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// Takes every free descriptor of this process (its limit lowered to `limit` first, so that this is quick);
// `release` gives them back.
class DescriptorsUsedUp {
 public:
  explicit DescriptorsUsedUp(rlim_t limit = 256) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur > limit) {
      lim.rlim_cur = limit;
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    full_ = errno == EMFILE;
  }
  ~DescriptorsUsedUp() { release(); }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;
  // Whether the process was left without a free descriptor.
  bool full() const { return full_; }
  void release() {
    for (int fd : held_) ::close(fd);
    held_.clear();
  }

 private:
  std::vector<int> held_;
  bool full_ = false;
};

}  // namespace qv::test_support
