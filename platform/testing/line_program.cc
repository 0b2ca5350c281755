/*
 * Starts a program with pipes on its streams and sorts what it writes into JSON values and text
 * lines. Apart from count_raw, which reads the pipe for itself, the waiting methods go through
 * read_more: it gathers bytes in pending_, cuts off finished lines and hands them to keep. No
 * thread reads in the background, so output is taken in only while a caller waits. A pid or
 * descriptor of -1 means there is none, which makes repeated closing or killing do nothing.
 */
#include "platform/testing/line_program.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "platform/json/reader.h"

namespace qv::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down, so 0.7 ms left counts as 0 and the callers stop. A passed deadline gives 0 as well,
// since poll would take a negative number as no limit at all.
int left_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

LineProgram::LineProgram(std::vector<std::string> argv, ProgramOptions options)
    : on_unread_(std::move(options.on_unread)), text_only_(options.text_only) {
  if (argv.empty()) return;
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (options.input && pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (in[0] >= 0) {
      close(in[0]);
      close(in[1]);
    }
    return;
  }
  // A program that stops reading must not end the test with SIGPIPE: a failed write is the answer.
  static const bool pipe_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)pipe_ignored;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // The child's environment is made here: between fork and exec only async-signal-safe calls are made.
  std::vector<std::string> env_texts;
  std::vector<char*> envp;
  const bool own_env = !options.env.empty() || !options.unset_env.empty();
  if (own_env) {
    // Entries named in either list are left out of the copy and the new values follow, so a name
    // that is in both lists ends up set.
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      bool dropped = false;
      for (const auto& n : options.unset_env) dropped = dropped || name == n;
      for (const auto& kv : options.env) dropped = dropped || name == kv.first;
      if (!dropped) env_texts.emplace_back(entry);
    }
    for (const auto& [name, value] : options.env) env_texts.push_back(name + "=" + value);
    // Pointers are taken only once env_texts is complete: a growing vector moves its strings and
    // would leave them dangling.
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  const char* errors_to = options.errors_to.empty() ? nullptr : options.errors_to.c_str();
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  // Closed by the exec (or the child's end): the constructor returns once the program runs, so that a
  // limit the test then sets on the pid does not meet the child still setting up its streams.
  int exec_seen[2] = {-1, -1};
  if (pipe2(exec_seen, O_CLOEXEC) != 0) exec_seen[0] = exec_seen[1] = -1;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    if (exec_seen[0] >= 0) close(exec_seen[0]);
    // Killed when the test's thread that started it ends, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before the prctl call, its death signal never comes; the changed parent
    // pid shows that.
    if (getppid() != parent) _exit(127);
    // An ignored signal stays ignored across exec, so the program would otherwise inherit the
    // test's setting.
    signal(SIGPIPE, SIG_DFL);
    if (options.input) {
      dup2(in[0], 0);
    } else if (int null = open("/dev/null", O_RDONLY); null >= 0) {
      dup2(null, 0);
    }
    dup2(out[1], 1);
    // Done before errors_to is opened, so a relative errors_to is looked up from cwd.
    if (cwd != nullptr && chdir(cwd) != 0) _exit(127);
    if (options.errors_with_output) {
      dup2(out[1], 2);
    } else if (errors_to != nullptr) {
      if (int file = open(errors_to, O_WRONLY | O_CREAT | O_TRUNC, 0600); file >= 0) dup2(file, 2);
    } else if (options.quiet) {
      if (int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2);
    }
    if (own_env) {
      execvpe(args[0], args.data(), envp.data());
    } else {
      execvp(args[0], args.data());
    }
    // Reached only when the exec failed. _exit skips the exit handlers and buffered output copied
    // from the test.
    _exit(127);
  }
  if (exec_seen[1] >= 0) {
    // The parent's own write end must go first, or the read below would never see the end. No byte
    // is ever sent: read returns 0 once the child's copy closes.
    close(exec_seen[1]);
    char byte;
    while (pid_ > 0 && read(exec_seen[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(exec_seen[0]);
  }
  if (options.input) {
    close(in[0]);
    to_ = in[1];
  }
  // While the parent held a write end, the output would not end even after the program had.
  close(out[1]);
  from_ = out[0];
  if (pid_ < 0) {
    close_input();
    close(from_);
    from_ = -1;
  }
}

LineProgram::~LineProgram() { kill_now(); }

// Blocks while the pipe is full and goes on after a partial write, so false can come after part of
// the line was written.
bool LineProgram::send(std::string_view line) {
  if (to_ < 0) return false;
  std::string l(line);
  l += '\n';
  std::size_t done = 0;
  while (done < l.size()) {
    const ssize_t n = write(to_, l.data() + done, l.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void LineProgram::close_input() {
  if (to_ >= 0) close(to_);
  to_ = -1;
}

void LineProgram::keep(std::string_view line) {
  if (text_only_) {
    texts_.emplace_back(line);
    return;
  }
  auto v = json::parse(line);
  if (v) {
    lines_.push_back(std::move(*v));
  } else if (on_unread_) {
    on_unread_(line);
  } else {
    texts_.emplace_back(line);
  }
}

// True when at least one line was added to lines_ or texts_; false at the deadline or the end of
// the output. Lines given to the callback do not count, so reading goes on after them. With no
// time left it returns without looking at the pipe.
bool LineProgram::read_more(Clock::time_point until) {
  if (from_ < 0) return false;
  for (;;) {
    const int left = left_ms(until);
    if (left == 0) return false;
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The output ended inside a line, and the rest becomes the last line. pending_ is emptied in
      // the same step, so text_output does not show it twice.
      if (!pending_.empty()) {
        const std::size_t texts = texts_.size();
        keep(std::exchange(pending_, {}));
        unended_text_ = texts_.size() > texts;
      }
      close(from_);
      from_ = -1;
      return false;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    const std::size_t before = lines_.size() + texts_.size();
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      keep(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
    }
    if (lines_.size() + texts_.size() > before) return true;
  }
}

std::optional<json::Value> LineProgram::wait_for(const Match& match, std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  for (;;) {
    // Lines already read are tried before the pipe is. With lines A, B, C and a match for B,
    // taken_ ends at 2 and the next call starts at C.
    while (taken_ < lines_.size()) {
      const json::Value& v = lines_[taken_++];
      if (match(v)) return v;
    }
    if (!read_more(until)) return std::nullopt;
  }
}

std::optional<std::string> LineProgram::wait_for_text(const std::function<bool(std::string_view)>& match,
                                                      std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  for (;;) {
    while (texts_taken_ < texts_.size()) {
      const std::string& t = texts_[texts_taken_++];
      if (match(t)) return t;
    }
    if (!read_more(until)) return std::nullopt;
  }
}

std::string LineProgram::text_output() const {
  std::string out;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    out += texts_[i];
    // Texts "a" and "b" give "a\nb\n", or "a\nb" when the last came without its newline.
    if (i + 1 < texts_.size() || !unended_text_) out += '\n';
  }
  if (!pending_.empty() && (text_only_ || !json::parse(pending_))) out += pending_;
  return out;
}

std::optional<json::Value> LineProgram::find_from(std::size_t from, const Match& match,
                                                  std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  // The index lives across the reads, so no line is tried twice; a `from` past the last line waits
  // for lines still to come.
  for (std::size_t i = from;;) {
    for (; i < lines_.size(); ++i)
      if (match(lines_[i])) return lines_[i];
    if (!read_more(until)) return std::nullopt;
  }
}

std::vector<json::Value> LineProgram::all(const Match& match) const {
  std::vector<json::Value> out;
  for (const auto& v : lines_)
    if (match(v)) out.push_back(v);
  return out;
}

const std::vector<json::Value>& LineProgram::read_to_end(std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  while (from_ >= 0 && left_ms(until) > 0) read_more(until);
  return lines_;
}

// Lines already read are not counted. A chunk is searched to its end, so the result can pass
// `count`: asked for 3, with 5 matching lines in the first chunk, it returns 5.
std::size_t LineProgram::count_raw(std::string_view needle, std::size_t count, std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  std::size_t seen = 0;
  std::string pending;
  char buf[1 << 16];
  while (seen < count && from_ >= 0) {
    const int left = left_ms(until);
    if (left == 0) break;
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (std::string_view(pending).substr(start, end - start).find(needle) != std::string_view::npos) ++seen;
      start = end + 1;
    }
    pending.erase(0, start);
  }
  return seen;
}

// Closing the input first lets a program that reads until its input ends stop by itself. A status
// once collected is given again on later calls.
int LineProgram::finish(std::chrono::milliseconds wait) {
  close_input();
  if (status_) return *status_;
  if (pid_ <= 0) return -1;
  const auto until = Clock::now() + wait;
  for (;;) {
    int status = 0;
    // pid_ is cleared once the child is reaped, since the system may reuse the number and kill_now
    // would then hit another process. from_ stays open, so output left in the pipe can still be
    // read.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
      return status;
    }
    if (left_ms(until) == 0) break;
    // What the program still writes is read meanwhile: a program whose output nobody reads cannot end.
    if (from_ >= 0) read_more(std::min(until, Clock::now() + std::chrono::milliseconds(20)));
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill_now();
  return -1;
}

void LineProgram::kill_now() {
  close_input();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (from_ >= 0) close(from_);
  from_ = -1;
}

ProgramRun run_program(std::vector<std::string> argv, const std::vector<std::string>& lines, ProgramOptions options,
                       std::chrono::milliseconds pause) {
  options.input = true;
  const auto limit = options.run_limit;
  LineProgram program(std::move(argv), std::move(options));
  ProgramRun run;
  if (!program.started()) return run;
  // The input is written beside the reading, so that neither side waits on a full pipe.
  std::thread writer([&] {
    // This thread uses only to_, while the other one reads from_ and fills the stored lines.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
      if (!program.send(lines[i])) break;
    }
    program.close_input();
  });
  run.lines = program.read_to_end(limit);
  // finish closes the input too, so the writer must be done with to_ before it.
  writer.join();
  run.status = program.finish();
  run.text = program.text_output();
  return run;
}

ServiceProgram::ServiceProgram(std::vector<std::string> argv, std::chrono::milliseconds wait) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qv-service-XXXXXX";
  // Without a file, errors_ stays empty and the error output goes to /dev/null.
  if (const int fd = mkstemp(name.data()); fd >= 0) {
    close(fd);
    errors_ = name;
  }
  ProgramOptions options;
  options.input = false;
  options.quiet = errors_.empty();
  options.errors_to = errors_;
  program_.emplace(std::move(argv), std::move(options));
  const auto first = program_->wait_for_text([](std::string_view) { return true; }, wait);
  if (first) {
    char* end = nullptr;
    const unsigned long port = std::strtoul(first->c_str(), &end, 10);
    // "8123 4711" gives port 8123; a text without a leading number, a number with no space after
    // it, 0 and 70000 are refused.
    if (end != first->c_str() && *end == ' ' && port > 0 && port < 65536)
      port_ = static_cast<std::uint16_t>(port);
  }
  // One that did not name its port is not waited for: what it wrote stays for the failure message.
  if (port_ == 0) program_->kill_now();
}

ServiceProgram::~ServiceProgram() {
  program_.reset();
  if (!errors_.empty()) unlink(errors_.c_str());
}

std::string ServiceProgram::failure(std::string_view what) const {
  std::string out(what);
  const std::string said = program_ ? program_->text_output() : std::string();
  if (!said.empty()) out += "\n  its output:\n" + said;
  if (!errors_.empty()) {
    std::ifstream file(errors_, std::ios::binary);
    std::string errors((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr std::size_t kShown = 4000;
    // The end is what is kept: of 5000 bytes, the last 4000 are shown after "...".
    if (errors.size() > kShown) errors = "..." + errors.substr(errors.size() - kShown);
    if (!errors.empty()) out += "\n  its errors:\n" + errors;
  }
  return out;
}

}  // namespace qv::test_support
