#pragma once
// A program a test runs as its child: lines written to its input, its output read line by line as JSON
// as it comes. The child dies with the test: it is killed and reaped when the object goes, and the
// system kills it when the test's process ends first (a crash or an abort), so that no program is
// left running to keep the test runner waiting. Start children from the thread that lives as long as
// they do (a test body, not a passing worker thread): the system ties the child to that thread.
//
//   test_support::LineProgram core(test_support::qv_core_command(dir));
//   core.send(R"({"op":"state.get"})");
//   auto state = core.wait_for([](const json::Value& v) { return v.contains("reply"); });
//   EXPECT_EQ(core.finish(), 0);

#include <sys/types.h>
#include <sys/wait.h>  // WIFEXITED and WEXITSTATUS for the wait statuses below

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/value.h"

namespace qv::test_support {

struct ProgramOptions {
  bool input = true;   // a pipe the test writes to; without it the input is /dev/null
  bool quiet = false;  // the program's error output goes to /dev/null instead of the test's
  std::string errors_to;  // a file the program's error output is written to instead (made or emptied)
  bool errors_with_output = false;  // the program's error output is read with its output, as `2>&1` does
  bool text_only = false;           // every output line is kept as text (text_output), none read as JSON
  std::string cwd;                  // the folder the program starts in; the test's own when empty
  std::chrono::milliseconds run_limit = std::chrono::seconds(120);  // how long run_program waits for the end
  std::vector<std::pair<std::string, std::string>> env;  // set for the program
  std::vector<std::string> unset_env;                    // removed for the program
  // Called with each output line that is not JSON; without it such lines are kept as text (wait_for_text).
  std::function<void(std::string_view)> on_unread;
};

class LineProgram {
 public:
  using Match = std::function<bool(const json::Value&)>;

  // Starts argv[0] (looked up on the PATH when it has no slash) with the arguments that follow; returns
  // once the program runs in the child (or the child has ended), its streams already in place.
  explicit LineProgram(std::vector<std::string> argv, ProgramOptions options = {});
  ~LineProgram();
  LineProgram(const LineProgram&) = delete;
  LineProgram& operator=(const LineProgram&) = delete;

  bool started() const { return pid_ > 0 || status_.has_value(); }
  pid_t pid() const { return pid_; }

  // Writes one line (a newline is added); false when the program no longer reads.
  bool send(std::string_view line);
  // Ends the program's input.
  void close_input();

  // The first output line not yet taken that `match` accepts, waiting at most `wait`; it and the lines
  // before it are taken.
  std::optional<json::Value> wait_for(const Match& match, std::chrono::milliseconds wait = std::chrono::seconds(30));
  // The first output line that is not JSON, not yet taken, that `match` accepts (a program that
  // announces itself in words: "PORT PID"); it and the text lines before it are taken.
  std::optional<std::string> wait_for_text(const std::function<bool(std::string_view)>& match,
                                           std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Every output line that is not JSON read so far (taken or not), each with its newline, a last line
  // without one as it came: what the program said. With `text_only`, the output byte for byte.
  std::string text_output() const;
  // Where the lines not yet taken begin.
  std::size_t mark() const { return taken_; }
  // Makes the lines from `at` on not taken again.
  void rewind(std::size_t at = 0) { taken_ = at < taken_ ? at : taken_; }
  // The first line from `from` on (taken or not) that `match` accepts, waiting at most `wait`; takes
  // nothing.
  std::optional<json::Value> find_from(std::size_t from, const Match& match,
                                       std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Every line read so far that `match` accepts.
  std::vector<json::Value> all(const Match& match) const;
  // Reads until the output ends (at most `wait`); every line read, taken or not.
  const std::vector<json::Value>& read_to_end(std::chrono::milliseconds wait = std::chrono::seconds(120));
  // Counts output lines holding `needle` without parsing or keeping them, until `count` are seen or
  // `wait` passed.
  std::size_t count_raw(std::string_view needle, std::size_t count, std::chrono::milliseconds wait);

  // Ends the input and waits at most `wait` for the program to end: its wait status (as waitpid gives
  // it), or -1 when it did not end (it is killed then).
  int finish(std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Kills the program at once (no shutdown) and reaps it.
  void kill_now();

 private:
  bool read_more(std::chrono::steady_clock::time_point until);
  void keep(std::string_view line);

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::optional<int> status_;
  std::function<void(std::string_view)> on_unread_;
  bool text_only_ = false;
  bool unended_text_ = false;  // the last text line came without its newline
  std::string pending_;
  std::vector<json::Value> lines_;
  std::size_t taken_ = 0;
  std::vector<std::string> texts_;
  std::size_t texts_taken_ = 0;
};

// A program run to its end: the lines are written (each `pause` after the one before), the input ends,
// and every output line is read.
struct ProgramRun {
  std::vector<json::Value> lines;
  std::string text;  // the output lines that are not JSON (without an on_unread callback): text_output()
  int status = -1;  // the wait status, -1 when the program did not end in time
};
ProgramRun run_program(std::vector<std::string> argv, const std::vector<std::string>& lines,
                       ProgramOptions options = {}, std::chrono::milliseconds pause = {});

// A program that serves on a loopback port and names it on its first output line that is not JSON:
// "PORT PID". It gets `wait` to say it; its error output is kept in a file of its own, and both are
// shown by `failure` when it did not start. It dies with the test like any LineProgram.
//
//   test_support::ServiceProgram service({"python3", script});
//   if (!service.running()) FAIL() << service.failure("the echo service");
class ServiceProgram {
 public:
  explicit ServiceProgram(std::vector<std::string> argv, std::chrono::milliseconds wait = std::chrono::seconds(30));
  ~ServiceProgram();
  ServiceProgram(const ServiceProgram&) = delete;
  ServiceProgram& operator=(const ServiceProgram&) = delete;

  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  // `what`, and what the program wrote (output and errors) when it wrote anything.
  std::string failure(std::string_view what) const;

 private:
  std::string errors_;
  std::optional<LineProgram> program_;
  std::uint16_t port_ = 0;
};

// The command line of qv-core (the program the test was built with) over the state folder `data_dir`,
// with `args` after it.
std::vector<std::string> qv_core_command(const std::filesystem::path& data_dir, std::vector<std::string> args = {});
// qv-core with no state folder named: `args` only.
std::vector<std::string> qv_core_arguments(std::vector<std::string> args);

}  // namespace qv::test_support
