#pragma once
// Runs one child program to its end under a deadline and hands back its exit and its output.
//
// The child gets exactly the environment it is given (nothing of ours is inherited), a session and process group
// of its own, and the parent-death signal, so that it dies with us. Its stdin receives the input and is then
// closed; stdout and stderr are read concurrently, each only up to its cap. When the deadline passes, or stdout
// outgrows its cap, the whole process tree is killed. When the child itself exits, whatever it left running in its
// session is killed too. No process of the run outlives `run_child`.

#include <chrono>
#include <cstddef>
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
};

enum class Ending {
  exited,            // the child exited on its own; `exit_code` holds its code
  signaled,          // the child was ended by a signal it did not get from us; `signal` holds it
  timed_out,         // the deadline passed; the tree was killed
  output_too_large,  // stdout went past its cap; the tree was killed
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
};

// Starts the child, feeds it `input`, and waits until it and its tree are gone. Blocks the calling thread.
// A stdin that the child stops reading (a broken pipe) is not a failure.
Result<Outcome, ProcessError> run_child(const Command& command, std::string_view input, const Limits& limits);

// The path `program` runs as under the PATH of `env`, or none.
std::optional<std::string> find_program(const std::string& program,
                                        const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace qv::process
