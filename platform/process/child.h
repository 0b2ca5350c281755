#pragma once
// Runs one child program to its end under a deadline and hands back its exit and its output.
//
// The child gets exactly the environment it is given (nothing of ours is inherited), a session and process group
// of its own, and the parent-death signal, so that it dies with us; it is a subreaper, so that what its
// descendants leave behind stays its own. Its stdin receives the input and is then closed; stdout and stderr are
// read concurrently, each only up to its cap. When the deadline passes, or stdout outgrows its cap, the whole
// process tree is killed: the child's descendants (those that moved to a session of their own included), its
// group and its session. When the child itself exits, whatever it left running in its session is killed too, and
// so is whatever still holds its stdout or stderr from elsewhere. No process of the run outlives `run_child`.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace qv::process {

struct Command {
  // A program name without a slash is looked up in the PATH of `env`; with a slash it is used as it is.
  std::string program;
  std::vector<std::string> args;  // after the program name
  std::string working_dir;        // empty: the caller's working folder
  std::vector<std::pair<std::string, std::string>> env;  // the child's complete environment, in order
};

struct Limits {
  std::optional<std::chrono::steady_clock::time_point> deadline;  // none: no time limit
  std::size_t stdout_cap = 16u << 20;  // more stdout than this kills the child (ending `output_too_large`)
  std::size_t stderr_cap = 1u << 20;   // stderr beyond this is read and dropped
  // Asked at least every 200 ms while the child runs; true kills the tree (ending `stopped`).
  std::function<bool()> stopped;
};

enum class Ending {
  exited,            // the child exited on its own; `exit_code` holds its code
  signaled,          // the child was ended by a signal it did not get from us; `signal` holds it
  timed_out,         // the deadline passed; the tree was killed
  output_too_large,  // stdout went past its cap; the tree was killed
  stopped,           // `stopped` answered true; the tree was killed
};

struct Outcome {
  Ending ending = Ending::exited;
  int exit_code = 0;
  int signal = 0;
  std::string out;  // stdout, at most `stdout_cap` bytes
  std::string err;  // stderr, at most `stderr_cap` bytes
  bool err_truncated = false;
};

struct ProcessError {
  enum class Kind { start, io };
  Kind kind;
  int os_code = 0;   // the system's error number, 0 when none is involved
  std::string text;  // the system's error text
  bool not_found = false;  // the program was not found on the PATH (nothing was started)
};

// Starts the child, feeds it `input`, and waits until it and its tree are gone. Blocks the calling thread.
// A stdin that the child stops reading (a broken pipe) is not a failure.
Result<Outcome, ProcessError> run_child(const Command& command, std::string_view input, const Limits& limits);

// A child that keeps running after the call that started it: the same start as `run_child` (exactly the
// given environment, a session of its own, the parent-death signal, only its three streams open), with
// its streams handed to the caller as non-blocking descriptors. stdin is a socket, so writing to a child
// that stopped reading gives EPIPE rather than SIGPIPE. Destroying it kills what is left of its tree and
// reaps it.
class LiveChild {
 public:
  // Starts the child; a program not found on the PATH of `env` is a start error with os_code ENOENT and
  // `not_found` set.
  static Result<LiveChild, ProcessError> start(const Command& command);
  LiveChild(LiveChild&& o) noexcept;
  LiveChild& operator=(LiveChild&& o) noexcept;
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;
  ~LiveChild();

  int pid() const { return pid_; }
  // The stream descriptors (-1 once given up); the caller may close them by `close_*`.
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  // Readable once the child has exited (a pidfd); -1 when the system has none, then poll `exited`.
  int exit_fd() const { return exit_fd_; }
  void close_stdin();
  void close_stdout();
  void close_stderr();

  // Whether the child itself has exited (it is not reaped by this).
  bool exited() const;
  // Kills the child's descendants (whatever session they moved to), its process group and every process
  // left in its session. Safe at any time before the child is reaped; does nothing after.
  void kill_tree();
  // Kills what the child left behind (also what still holds its stdout or stderr from a session of its
  // own), reaps it and returns its wait status (blocking until it exits).
  int reap();

 private:
  LiveChild() = default;
  void release();
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1, exit_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The path `program` runs as under the PATH of `env`, or none.
std::optional<std::string> find_program(const std::string& program,
                                        const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace qv::process
