#include "platform/process/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qv::process {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The session id of a process, from /proc/<pid>/stat (read through `proc`, the open /proc folder); none when
// it is gone or a zombie.
std::optional<pid_t> live_session_of(int proc, const char* pid) {
  char name[32];
  const int length = std::snprintf(name, sizeof name, "%s/stat", pid);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof name) return std::nullopt;
  const int fd = ::openat(proc, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The command name is at most 64 bytes; the fields up to the session fit well within the buffer.
  char line[512];
  ssize_t got;
  do {
    got = ::read(fd, line, sizeof line - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  line[got] = '\0';
  const char* close_paren = std::strrchr(line, ')');
  if (!close_paren) return std::nullopt;
  // After "pid (comm) ": state ppid pgrp session ...
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0;
  if (std::sscanf(close_paren + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4) return std::nullopt;
  if (state == 'Z' || state == 'X') return std::nullopt;
  return static_cast<pid_t>(session);
}

// Reads the pids of a children list of /proc ("/proc/PID/task/TID/children": pids separated by spaces).
void read_children(const char* path, std::vector<pid_t>& into) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const char* at = text.c_str();
  for (;;) {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    if (pid > 0) into.push_back(static_cast<pid_t>(pid));
    at = end;
  }
}

// The live descendants of `root` (not `root` itself), whatever session or group they moved to, found
// through the children lists of each thread. A child started here is a subreaper, so what its
// descendants leave behind when they exit stays among its descendants while it lives.
std::vector<pid_t> live_descendants(pid_t root) {
  std::vector<pid_t> out;
  std::vector<pid_t> todo{root};
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return out;
  while (!todo.empty() && out.size() < 65536) {
    const pid_t p = todo.back();
    todo.pop_back();
    char tasks[48];
    std::snprintf(tasks, sizeof tasks, "/proc/%d/task", static_cast<int>(p));
    DIR* dir = ::opendir(tasks);
    if (!dir) continue;
    std::vector<pid_t> children;
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char list[96];
      std::snprintf(list, sizeof list, "%s/%s/children", tasks, entry->d_name);
      read_children(list, children);
    }
    ::closedir(dir);
    for (pid_t c : children) {
      char name[24];
      std::snprintf(name, sizeof name, "%d", static_cast<int>(c));
      if (!live_session_of(proc, name)) continue;  // a zombie waits for its parent; nothing to end
      out.push_back(c);
      todo.push_back(c);
    }
  }
  ::close(proc);
  return out;
}

// The inode of a pipe end, or 0.
ino_t pipe_inode(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
  return st.st_ino;
}

// Whether descriptor `fd` of process `pid` was opened for writing ("flags:" of its fdinfo, in octal).
bool opened_for_writing(pid_t pid, const char* fd) {
  char path[96];
  std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%s", static_cast<int>(pid), fd);
  const int info = ::open(path, O_RDONLY | O_CLOEXEC);
  if (info < 0) return false;
  char text[512];
  ssize_t got;
  do {
    got = ::read(info, text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  ::close(info);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* flags = std::strstr(text, "flags:");
  if (!flags) return false;
  const long value = std::strtol(flags + 6, nullptr, 8);
  return (value & O_ACCMODE) == O_WRONLY || (value & O_ACCMODE) == O_RDWR;
}

// Whether some process still holds the writing end of the pipe whose reading end is `fd`: a pipe without
// writers reports its end (POLLHUP) at once.
bool has_writers(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n >= 0 && (p.revents & POLLHUP) == 0;
}

void kill_pipe_holders(const std::vector<ino_t>& pipes);

// Kills what still writes to the child's stdout or stderr (read here through `out` and `err`) once the
// child itself is gone, whatever session it moved to; looks for them only when there are any.
void kill_stream_holders(int out, int err) {
  std::vector<ino_t> held;
  for (int fd : {out, err})
    if (has_writers(fd)) held.push_back(pipe_inode(fd));
  if (!held.empty()) kill_pipe_holders(held);
}

// Kills every other process that holds the writing end of one of these pipes: what a child left behind, whatever
// session it moved to, once the child itself has gone and the pipes do not reach their end.
void kill_pipe_holders(const std::vector<ino_t>& pipes) {
  std::vector<std::string> names;
  for (ino_t ino : pipes)
    if (ino != 0) names.push_back("pipe:[" + std::to_string(ino) + "]");
  if (names.empty()) return;
  const pid_t self = ::getpid();
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    char fds[48];
    std::snprintf(fds, sizeof fds, "/proc/%ld/fd", pid);
    DIR* fd_dir = ::opendir(fds);
    if (!fd_dir) continue;
    bool holds = false;
    while (!holds) {
      dirent* fd = ::readdir(fd_dir);
      if (!fd) break;
      if (fd->d_name[0] == '.') continue;
      char link[96], target[64];
      std::snprintf(link, sizeof link, "%s/%s", fds, fd->d_name);
      const ssize_t n = ::readlink(link, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      bool ours = false;
      for (const auto& name : names) ours = ours || name == target;
      // Only a writer keeps the pipe from its end (and a process that only reads from it is none of ours).
      holds = ours && opened_for_writing(static_cast<pid_t>(pid), fd->d_name);
    }
    ::closedir(fd_dir);
    if (holds) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ::closedir(dir);
}

// Kills the child's process group and every live process still in its session (a process that moved to a
// group of its own stays in the session), and before them every live descendant of the child, those that
// moved to a session of their own among them (while the child lives they stay its descendants: it is a
// subreaper). Repeats until none is left, since a dying process may still have forked.
void kill_tree(pid_t sid) {
  for (int round = 0; round < 50; ++round) {
    const std::vector<pid_t> descendants = live_descendants(sid);
    if (descendants.empty()) break;
    for (pid_t d : descendants) ::kill(d, SIGKILL);
    ::usleep(2000);
  }
  ::kill(-sid, SIGKILL);
  for (int round = 0; round < 50; ++round) {
    bool any = false;
    if (DIR* dir = ::opendir("/proc")) {
      const int proc = ::dirfd(dir);
      while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        // getsid asks the kernel for the session alone; the stat file, which the kernel fills with every
        // figure of the process, is read only for members (and where getsid is refused), to leave zombies out.
        const pid_t session_of = ::getsid(static_cast<pid_t>(pid));
        if (session_of < 0 && errno == ESRCH) continue;
        if (session_of >= 0 && session_of != sid) continue;
        auto session = live_session_of(proc, entry->d_name);
        if (session && *session == sid) {
          ::kill(static_cast<pid_t>(pid), SIGKILL);
          any = true;
        }
      }
      ::closedir(dir);
    }
    if (!any) return;
    ::usleep(2000);
  }
}

std::string env_value(const std::vector<std::pair<std::string, std::string>>& env, std::string_view name) {
  for (const auto& [k, v] : env) {
    if (k == name) return v;
  }
  return {};
}

}  // namespace

std::optional<std::string> find_program(const std::string& program,
                                        const std::vector<std::pair<std::string, std::string>>& env) {
  // No file name holds a NUL byte: the system would read such a name cut short, as another program.
  if (program.empty() || program.find('\0') != std::string::npos) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  std::string path = env_value(env, "PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    if (!dir.empty() && dir[0] == '/') {  // relative PATH entries would depend on the working folder
      std::string candidate = dir + "/" + program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = colon + 1;
  }
  return std::nullopt;
}

namespace {

// What the child does between its start and exec, all prepared by the parent.
struct ChildSetup {
  const char* path = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
  const char* dir = nullptr;
  int in = -1, out = -1, err = -1, exec_fd = -1;
  pid_t parent = 0;
};

// The signal action the kernel takes for rt_sigaction: a handler, flags, restorer and an 8-byte mask.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

// The child's side up to exec. It shares the parent's memory (the parent thread waits until exec or
// exit), so it makes system calls only, through syscall(2), and writes nothing the parent reads but the
// exec pipe: no library state (errno aside, which belongs to the waiting thread) is touched.
__attribute__((no_sanitize("address", "undefined"))) int child_main(void* arg) {
  const ChildSetup& s = *static_cast<const ChildSetup*>(arg);
  int e = 0;
  // Every signal back to its default action before any can be taken (all are blocked on entry), then none
  // blocked.
  const KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < 65; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof(unsigned long));
  }
  const unsigned long none = 0;
  if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none) != 0) goto failed;
  if (::syscall(SYS_setsid) < 0) goto failed;
  if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) goto failed;
  // What its descendants leave behind when they exit becomes the child's, not init's, so that the whole
  // tree can be found and ended from the child, sessions of their own included (kept across exec).
  if (::syscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) goto failed;
  if (::syscall(SYS_getppid) != s.parent) ::syscall(SYS_exit_group, 127);  // the parent died before the death signal was armed
  if (::syscall(SYS_dup2, s.in, 0) < 0 || ::syscall(SYS_dup2, s.out, 1) < 0 || ::syscall(SYS_dup2, s.err, 2) < 0) {
    goto failed;
  }
  // Descriptors the server opened without close-on-exec do not reach the child; the exec pipe closes on exec.
  if ((s.exec_fd > 3 && ::syscall(SYS_close_range, 3u, static_cast<unsigned>(s.exec_fd - 1), 0u) != 0) ||
      ::syscall(SYS_close_range, static_cast<unsigned>(s.exec_fd + 1), ~0u, 0u) != 0) {
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != s.exec_fd) ::syscall(SYS_close, fd);
    }
  }
  if (s.dir && ::syscall(SYS_chdir, s.dir) != 0) goto failed;
  ::syscall(SYS_execve, s.path, s.argv, s.envp);
failed:
  e = errno;
  ::syscall(SYS_write, s.exec_fd, &e, sizeof e);
  ::syscall(SYS_exit_group, 127);
  return 127;
}

// Starts the child sharing this process's memory until it execs, as posix_spawn does: a fork would copy
// the page tables of the whole server and make every page it writes meanwhile fault and be copied.
// Signals stay blocked in this thread meanwhile, so no handler of the server runs on the child's side.
Result<pid_t, ProcessError> clone_child(ChildSetup& setup) {
  constexpr std::size_t kStack = 64 * 1024;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    int e = errno;
    return Err(ProcessError{ProcessError::Kind::start, e, errno_text("mmap", e)});
  }
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  int pid = ::clone(child_main, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  int e = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kStack);
  if (pid < 0) return Err(ProcessError{ProcessError::Kind::start, e, errno_text("clone", e)});
  return static_cast<pid_t>(pid);
}

struct Started {
  pid_t pid = -1;
  Fd in, out, err;
};

// Forks and executes the child with its three streams; returns once exec has succeeded or failed. A failed
// start leaves no process behind.
Result<Started, ProcessError> start_forked(const Command& command) {
  auto start_error = [](std::string text, int os_code = 0) {
    return Err(ProcessError{ProcessError::Kind::start, os_code, std::move(text)});
  };
  auto resolved = find_program(command.program, command.env);
  if (!resolved) {
    ProcessError e{ProcessError::Kind::start, ENOENT, command.program + ": not found on PATH"};
    e.not_found = true;
    return Err(std::move(e));
  }

  // An argument or a variable with a NUL byte would reach the child cut short, as other text.
  auto holds_nul = [](std::string_view t) { return t.find('\0') != std::string_view::npos; };
  bool cut = false;
  for (const auto& a : command.args) cut = cut || holds_nul(a);
  for (const auto& [k, v] : command.env) cut = cut || holds_nul(k) || holds_nul(v);
  if (cut) return start_error(errno_text(command.program.c_str(), EINVAL), EINVAL);

  // Everything the child needs is built before fork: after it only async-signal-safe calls are allowed.
  std::vector<std::string> env_text;
  env_text.reserve(command.env.size());
  for (const auto& [k, v] : command.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text;
  argv_text.push_back(command.program);
  for (const auto& a : command.args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // stdin is a socket so that writing to a child that stopped reading gives EPIPE without SIGPIPE.
  int in_pair[2], out_pipe[2], err_pipe[2], exec_pipe[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) {
    return start_error(errno_text("socketpair", errno), errno);
  }
  Fd in_ours(in_pair[0]), in_theirs(in_pair[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return start_error(errno_text("pipe", errno), errno);
  Fd out_ours(out_pipe[0]), out_theirs(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return start_error(errno_text("pipe", errno), errno);
  Fd err_ours(err_pipe[0]), err_theirs(err_pipe[1]);
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return start_error(errno_text("pipe", errno), errno);
  Fd exec_ours(exec_pipe[0]), exec_theirs(exec_pipe[1]);
  ::shutdown(in_theirs.get(), SHUT_WR);
  ::shutdown(in_ours.get(), SHUT_RD);

  ChildSetup setup;
  setup.path = resolved->c_str();
  setup.argv = argv.data();
  setup.envp = envp.data();
  setup.dir = command.working_dir.empty() ? nullptr : command.working_dir.c_str();
  setup.in = in_theirs.get();
  setup.out = out_theirs.get();
  setup.err = err_theirs.get();
  setup.exec_fd = exec_theirs.get();
  setup.parent = ::getpid();
  QV_TRY_ASSIGN(pid_t pid, clone_child(setup));

  in_theirs.reset();
  out_theirs.reset();
  err_theirs.reset();
  exec_theirs.reset();

  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(exec_ours.get(), &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    kill_tree(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return start_error(errno_text(command.program.c_str(), exec_errno), exec_errno);
  }
  Started started;
  started.pid = pid;
  started.in = std::move(in_ours);
  started.out = std::move(out_ours);
  started.err = std::move(err_ours);
  return started;
}

// One run of a started child to its end: input written, both outputs read within their caps, the
// deadline kept. The child is reaped, and what is left of its tree removed, on every path.
class ChildRun {
  static constexpr int kStopCheckMs = 200;

 public:
  ChildRun(Started started, std::string_view input, const Limits& limits)
      : pid_(started.pid), in_(std::move(started.in)), out_(std::move(started.out)), err_(std::move(started.err)),
        input_(input), limits_(limits) {}
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;
  ~ChildRun() { finish(); }

  Result<Outcome, ProcessError> run() {
    if (!set_nonblocking(in_.get()) || !set_nonblocking(out_.get()) || !set_nonblocking(err_.get())) {
      int e = errno;
      finish();
      return Err(ProcessError{ProcessError::Kind::io, e, errno_text("fcntl", e)});
    }
    exit_fd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (input_.empty()) in_.reset();
    while (!io_error_ && !killed_by_us_ && (out_.open() || err_.open() || !exited_)) step();
    finish();
    if (io_error_) return Err(std::move(*io_error_));
    if (!killed_by_us_) {
      if (WIFEXITED(wait_status_)) {
        outcome_.ending = Ending::exited;
        outcome_.exit_code = WEXITSTATUS(wait_status_);
      } else if (WIFSIGNALED(wait_status_)) {
        outcome_.ending = Ending::signaled;
        outcome_.signal = WTERMSIG(wait_status_);
      }
    }
    return std::move(outcome_);
  }

 private:
  // Reaps the child and removes what is left of its tree. The tree is killed while the child is still
  // unreaped, so its id cannot have been given to another process.
  void finish() {
    if (reaped_) return;
    kill_tree(pid_);
    while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // What holds the streams from outside the child's tree goes too: the child has gone, so its orphans
    // are out of its tree, and a holder would stretch the run to its deadline.
    kill_stream_holders(out_.get(), err_.get());
  }

  // One wait for the pipes, the child's end or the deadline, and what it brought.
  void step() {
    if (!exited_) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        // The child is gone: what it left running in its session ends now, so its pipes reach their end.
        exited_ = true;
        finish();
        in_.reset();
        return;
      }
    }
    std::optional<int> timeout_ms = poll_timeout();
    if (!timeout_ms) {
      outcome_.ending = Ending::timed_out;
      killed_by_us_ = true;
      return;
    }
    if (limits_.stopped && limits_.stopped()) {
      outcome_.ending = Ending::stopped;
      killed_by_us_ = true;
      return;
    }
    pollfd fds[4];
    int n = 0;
    int in_idx = -1, out_idx = -1, err_idx = -1;
    if (in_.open()) {
      in_idx = n;
      fds[n++] = {in_.get(), POLLOUT, 0};
    }
    if (out_.open()) {
      out_idx = n;
      fds[n++] = {out_.get(), POLLIN, 0};
    }
    if (err_.open()) {
      err_idx = n;
      fds[n++] = {err_.get(), POLLIN, 0};
    }
    if (!exited_ && exit_fd_.open()) fds[n++] = {exit_fd_.get(), POLLIN, 0};
    if (::poll(fds, n, *timeout_ms) < 0) {
      if (errno != EINTR) io_error_ = ProcessError{ProcessError::Kind::io, errno, errno_text("poll", errno)};
      return;
    }
    if (in_idx >= 0 && fds[in_idx].revents) write_input();
    if (out_idx >= 0 && fds[out_idx].revents) drain(out_, outcome_.out, limits_.stdout_cap, true);
    if (killed_by_us_) return;
    if (err_idx >= 0 && fds[err_idx].revents) drain(err_, outcome_.err, limits_.stderr_cap, false);
  }

  // How long the next wait may last (-1: until something happens); none once the deadline has passed.
  std::optional<int> poll_timeout() const {
    int timeout_ms = exit_fd_.open() || exited_ ? -1 : 10;
    if (limits_.stopped && (timeout_ms < 0 || timeout_ms > kStopCheckMs)) timeout_ms = kStopCheckMs;
    if (!limits_.deadline) return timeout_ms;
    auto now = Clock::now();
    if (now >= *limits_.deadline) return std::nullopt;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*limits_.deadline - now).count();
    if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
    return timeout_ms;
  }

  void write_input() {
    ssize_t w = ::send(in_.get(), input_.data() + written_, input_.size() - written_, MSG_NOSIGNAL);
    if (w > 0) {
      written_ += static_cast<std::size_t>(w);
      if (written_ == input_.size()) in_.reset();
    } else if (w < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      in_.reset();  // the child stopped reading: not a failure
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      io_error_ = ProcessError{ProcessError::Kind::io, errno, errno_text("stdin", errno)};
    } else if (w == 0) {
      io_error_ = ProcessError{ProcessError::Kind::io, 0, "stdin: no bytes accepted"};
    }
  }

  // Reads what one output has; past its cap, standard output ends the run and standard error is cut.
  void drain(Fd& fd, std::string& into, std::size_t cap, bool is_stdout) {
    ssize_t r = ::read(fd.get(), buffer_, sizeof buffer_);
    if (r == 0) {
      fd.reset();
    } else if (r < 0) {
      if (errno != EAGAIN && errno != EINTR) {
        int e = errno;
        io_error_ = ProcessError{ProcessError::Kind::io, e, errno_text(is_stdout ? "stdout" : "stderr", e)};
      }
    } else {
      std::size_t room = cap > into.size() ? cap - into.size() : 0;
      std::size_t take = std::min(room, static_cast<std::size_t>(r));
      into.append(buffer_, take);
      if (take < static_cast<std::size_t>(r)) {
        if (is_stdout) {
          outcome_.ending = Ending::output_too_large;
          killed_by_us_ = true;
        } else {
          outcome_.err_truncated = true;
        }
      }
    }
  }

  const pid_t pid_;
  Fd in_, out_, err_, exit_fd_;
  std::string_view input_;
  const Limits& limits_;
  std::size_t written_ = 0;
  bool exited_ = false;
  bool reaped_ = false;
  bool killed_by_us_ = false;
  int wait_status_ = 0;
  Outcome outcome_;
  std::optional<ProcessError> io_error_;
  char buffer_[65536];
};

}  // namespace

Result<Outcome, ProcessError> run_child(const Command& command, std::string_view input, const Limits& limits) {
  QV_TRY_ASSIGN(Started started, start_forked(command));
  ChildRun run(std::move(started), input, limits);
  return run.run();
}

}  // namespace qv::process

namespace qv::process {

Result<LiveChild, ProcessError> LiveChild::start(const Command& command) {
  QV_TRY_ASSIGN(Started started, start_forked(command));
  LiveChild child;
  child.pid_ = started.pid;
  if (!set_nonblocking(started.in.get()) || !set_nonblocking(started.out.get()) ||
      !set_nonblocking(started.err.get())) {
    int e = errno;
    qv::process::kill_tree(started.pid);
    int status = 0;
    while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Err(ProcessError{ProcessError::Kind::io, e, errno_text("fcntl", e)});
  }
  child.in_ = std::exchange(started.in, Fd()).release();
  child.out_ = std::exchange(started.out, Fd()).release();
  child.err_ = std::exchange(started.err, Fd()).release();
  child.exit_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0));
  if (child.exit_fd_ >= 0) ::fcntl(child.exit_fd_, F_SETFD, FD_CLOEXEC);
  return child;
}

LiveChild::LiveChild(LiveChild&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      exit_fd_(std::exchange(o.exit_fd_, -1)),
      reaped_(o.reaped_),
      status_(o.status_) {}

LiveChild& LiveChild::operator=(LiveChild&& o) noexcept {
  if (this != &o) {
    release();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    exit_fd_ = std::exchange(o.exit_fd_, -1);
    reaped_ = o.reaped_;
    status_ = o.status_;
  }
  return *this;
}

LiveChild::~LiveChild() { release(); }

void LiveChild::release() {
  if (pid_ > 0 && !reaped_) reap();
  for (int* fd : {&in_, &out_, &err_, &exit_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  pid_ = -1;
}

void LiveChild::close_stdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}
void LiveChild::close_stdout() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}
void LiveChild::close_stderr() {
  if (err_ >= 0) ::close(err_);
  err_ = -1;
}

bool LiveChild::exited() const {
  if (pid_ <= 0 || reaped_) return true;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

void LiveChild::kill_tree() {
  if (pid_ > 0 && !reaped_) qv::process::kill_tree(pid_);
}

int LiveChild::reap() {
  if (pid_ <= 0) return status_;
  if (!reaped_) {
    // Killed while unreaped, so the ids of the tree cannot have been given to other processes.
    qv::process::kill_tree(pid_);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // What the child left holding its streams from a session of its own (the child had gone before).
    qv::process::kill_stream_holders(out_, err_);
  }
  return status_;
}

}  // namespace qv::process
