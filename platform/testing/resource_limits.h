#pragma once
// Limits a test sets on a running child (a LineProgram's pid), to take threads or descriptors away from it
// at a chosen moment and give them back later. Descriptors through prlimit(2) on the pid. Threads through
// prlimit(2) as well when the child runs as an ordinary user; a child running as root is not held by the
// process limit, so it is then moved into a process-count group of its own (the pids controller), which
// counts only its own threads. A limit that cannot be set says why (the test then skips).
//
//   test_support::LineProgram core(test_support::held_start(test_support::qv_core_command(dir)));
//   auto threads = test_support::ThreadLimit::set(core.pid(), 0);
//   if (!threads) GTEST_SKIP() << threads.error();
//   test_support::release_held_start(core);  // qv-core starts with no thread to spare
//
// Both limits end with their object (the child keeps running with its old limits).

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace qv::test_support {

// Under the address and undefined-behaviour sanitizers a thread that cannot start is torn down through the
// standard library's uninstrumented code (which their type checks report), and the sanitizers take threads
// and descriptors of their own; tests that run a program out of them skip there and run in the plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

class LineProgram;

// Spare descriptors: the child may open `spare` more (the lowest free numbers are counted, as the system
// hands out descriptors lowest first).
class DescriptorLimit {
 public:
  static Result<DescriptorLimit, std::string> set(pid_t pid, int spare);
  DescriptorLimit(DescriptorLimit&& other) noexcept;
  DescriptorLimit& operator=(DescriptorLimit&&) = delete;
  ~DescriptorLimit();
  void lift();  // gives the old limit back (again does nothing)

 private:
  DescriptorLimit(pid_t pid, unsigned long long old_soft) : pid_(pid), old_soft_(old_soft) {}
  pid_t pid_ = -1;
  unsigned long long old_soft_ = 0;
};

// Spare threads: the child may start `spare` more threads or processes (threads of its own that end
// meanwhile give theirs back); with none to spare it starts none at all.
class ThreadLimit {
 public:
  static Result<ThreadLimit, std::string> set(pid_t pid, int spare);
  ThreadLimit(ThreadLimit&& other) noexcept;
  ThreadLimit& operator=(ThreadLimit&&) = delete;
  ~ThreadLimit();
  void lift();  // no limit any more (again does nothing)

 private:
  ThreadLimit() = default;
  pid_t pid_ = -1;
  std::string group_;          // the process-count group's folder, when one was made
  std::string home_;           // the group the child came from, which it goes back to
  unsigned long long old_soft_ = 0;  // the old process limit, when prlimit was used
  bool active_ = false;
};

// The command line `argv` held at its start: a shell that waits for one input line and then runs `argv` in
// its own place (the same pid), so that limits set on the pid hold from the program's first instruction.
std::vector<std::string> held_start(std::vector<std::string> argv);
// Lets a program started through held_start run (writes the line it waits for).
bool release_held_start(LineProgram& program);

}  // namespace qv::test_support
