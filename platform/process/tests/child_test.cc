/*
 * Runs real python3 and cat processes through `run_child` and `LiveChild` and checks how each run
 * ended, what it put out and which processes it left alive. The fixture gives a test its own
 * folder, where `python` writes a script and returns the command that runs it. Table scripts that
 * start processes append the pids to a file there, read back once the run has returned; the
 * `LiveChild` scripts print theirs to stdout instead.
 */
#include "platform/process/child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/testing/process_state.h"
#include "platform/testing/temp_dir.h"

namespace qv::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::process_alive;

class ChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("qv-process");
    dir_ = folder_->path.string();
  }
  void TearDown() override { folder_.reset(); }

  // Every call overwrites the same main.py, so a command must be run before the next call. Tests
  // that only need a valid environment and folder pass "" and replace the program.
  Command python(const std::string& code) {
    std::string file = dir_ + "/main.py";
    std::ofstream(file) << code;
    Command c;
    c.program = "python3";
    c.args = {file};
    c.working_dir = dir_;
    // This is all the child gets: PATH finds python3, PIDS tells `note` where to write, and LANG
    // makes python read and write its streams as UTF-8, which the "héllo" case needs.
    c.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"PIDS", dir_ + "/pids"}, {"LANG", "C.UTF-8"}};
    return c;
  }
  std::vector<pid_t> pids_written() {
    std::vector<pid_t> pids;
    std::ifstream in(dir_ + "/pids");
    pid_t p;
    while (in >> p) pids.push_back(p);
    return pids;
  }

  std::optional<test_support::TempDir> folder_;
  std::string dir_;
};

// The limits of a case; the deadline is the time allowed, fixed when the case starts.
struct CaseLimits {
  std::chrono::milliseconds time;
  std::size_t stdout_cap = 16u << 20;
  std::size_t stderr_cap = 1u << 20;
};
CaseLimits with_deadline(std::chrono::milliseconds d, std::size_t out_cap = 16u << 20,
                         std::size_t err_cap = 1u << 20) {
  return {d, out_cap, err_cap};
}

struct Case {
  const char* name;
  const char* code;
  std::string input;
  CaseLimits limits;
  Ending ending;
  // Compared for killed runs too, which must leave it at 0.
  int exit_code;
  std::string out;  // expected stdout, or "" to skip
  bool children_written;  // the script wrote the pids of processes it started to $PIDS
};


// Put in front of scripts that record pids. Each note opens, appends and closes, so a pid is on
// disk even if its writer is killed right after.
const char* kWritePids = R"(
import os
def note(pid):
    with open(os.environ["PIDS"], "a") as f:
        f.write(f"{pid}\n")
)";

TEST_F(ChildTest, HostileAndOrdinaryChildren) {
  // 4 MiB is far more than a pipe or socket buffer takes by default, so input is still pending
  // when the child exits or the deadline passes.
  std::string big(4u << 20, 'a');
  // Cases that end on their own get 20 to 30 s; those meant to time out get just long enough to
  // start their processes and note the pids. The sleepers that hold stdout run for 100 s against a
  // 30 s deadline, so a run that waited for end of file would end `timed_out` instead of `exited`.
  // The stderr flood writes 100 * 65536 = 6553600 bytes, so the child could not finish if reading
  // stopped at the cap.
  const Case cases[] = {
      {"echo", "import sys\nsys.stdout.write(sys.stdin.read().upper())\n", "héllo", with_deadline(20s),
       Ending::exited, 0, "HÉLLO", false},
      {"exit code and stderr", "import sys\nsys.stderr.write('bad')\nsys.exit(3)\n", "", with_deadline(20s),
       Ending::exited, 3, "", false},
      {"never reads a large input", "print('done')\n", big, with_deadline(20s), Ending::exited, 0, "done\n", false},
      {"loops for ever", "while True:\n    pass\n", "", with_deadline(300ms), Ending::timed_out, 0, "", false},
      {"sleeps with input unread", "import time\ntime.sleep(100)\n", big, with_deadline(300ms), Ending::timed_out,
       0, "", false},
      {"forks and loops",
       "import os\nfor _ in range(5):\n    pid = os.fork()\n    if pid == 0:\n        while True: pass\n"
       "    note(pid)\nwhile True:\n    pass\n",
       "", with_deadline(500ms), Ending::timed_out, 0, "", true},
      {"child leaves its group",
       "import os, time\npid = os.fork()\nif pid == 0:\n    os.setpgid(0, 0)\n    time.sleep(100)\n"
       "note(pid)\ntime.sleep(100)\n",
       "", with_deadline(500ms), Ending::timed_out, 0, "", true},
      {"exits leaving a sleeper holding stdout",
       "import subprocess\np = subprocess.Popen(['sleep', '100'])\nnote(p.pid)\nprint('ok')\n", "",
       with_deadline(30s), Ending::exited, 0, "ok\n", true},
      {"exits leaving a sleeper of its own session holding stdout",
       "import subprocess\np = subprocess.Popen(['sleep', '100'], start_new_session=True)\nnote(p.pid)\nprint('ok')\n",
       "", with_deadline(30s), Ending::exited, 0, "ok\n", true},
      {"a grandchild that detached twice and closed its streams",
       "import os, time\npid = os.fork()\nif pid == 0:\n    os.setsid()\n    if os.fork() == 0:\n"
       "        null = os.open('/dev/null', os.O_RDWR)\n        for fd in (0, 1, 2): os.dup2(null, fd)\n"
       "        note(os.getpid())\n        time.sleep(100)\n    os._exit(0)\n"
       "os.waitpid(pid, 0)\nwhile True:\n    pass\n",
       "", with_deadline(1500ms), Ending::timed_out, 0, "", true},
      {"floods stdout", "import sys\nwhile True:\n    sys.stdout.write('x' * 65536)\n", "",
       with_deadline(20s, 1u << 20), Ending::output_too_large, 0, "", false},
      {"floods stderr then exits", "import sys\nfor _ in range(100):\n    sys.stderr.write('e' * 65536)\n", "",
       with_deadline(20s, 1u << 20, 1000), Ending::exited, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pids left from an earlier case would satisfy the check that this one wrote some. A missing
    // file is no error here.
    fs::remove(dir_ + "/pids");
    Limits limits;
    limits.deadline = std::chrono::steady_clock::now() + c.limits.time;
    limits.stdout_cap = c.limits.stdout_cap;
    limits.stderr_cap = c.limits.stderr_cap;
    std::string code = c.children_written ? std::string(kWritePids) + c.code : c.code;
    auto r = run_child(python(code), c.input, limits);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->ending, c.ending);
    EXPECT_EQ(r->exit_code, c.exit_code);
    if (!c.out.empty()) {
      EXPECT_EQ(r->out, c.out);
    }
    // The run ends only because more than the cap arrived, yet exactly the cap, 1048576 bytes, is
    // kept.
    if (c.ending == Ending::output_too_large) {
      EXPECT_EQ(r->out.size(), limits.stdout_cap);
    }
    // This cap marks the stderr flood: the first 1000 bytes stay and the flag tells of the rest.
    if (c.limits.stderr_cap == 1000) {
      EXPECT_EQ(r->err.size(), 1000u);
      EXPECT_TRUE(r->err_truncated);
    }
    if (c.exit_code == 3) {
      EXPECT_EQ(r->err, "bad");
    }
    // An empty list would let the loop pass without checking anything. There is no wait before it,
    // as the processes must be gone when `run_child` returns.
    if (c.children_written) {
      auto pids = pids_written();
      EXPECT_FALSE(pids.empty());
      for (pid_t p : pids) EXPECT_FALSE(process_alive(p)) << "process " << p << " outlived the run";
    }
  }
}

TEST_F(ChildTest, EnvironmentIsExactlyTheGivenOne) {
  ::setenv("QV_ONLY_IN_SERVER", "1", 1);
  auto r = run_child(python("import os, json\nprint(json.dumps(sorted(os.environ)))\n"), "", Limits{});
  ASSERT_TRUE(r) << r.error().text;
  // python adds LC_CTYPE on its own under some locales; nothing of ours leaks.
  EXPECT_EQ(r->out.find("QV_ONLY_IN_SERVER"), std::string::npos);
  // Shows that the listing was really printed, so the absence checked above means something.
  EXPECT_NE(r->out.find("\"PIDS\""), std::string::npos);
  ::unsetenv("QV_ONLY_IN_SERVER");
}

TEST_F(ChildTest, OwnSessionAndWorkingFolder) {
  auto r = run_child(python("import os\nprint(os.getsid(0) == os.getpid(), os.getcwd())\n"), "", Limits{});
  ASSERT_TRUE(r) << r.error().text;
  // Only a session leader has a session id equal to its pid. The path is made canonical because
  // getcwd answers with symbolic links resolved.
  EXPECT_EQ(r->out, "True " + fs::canonical(dir_).string() + "\n");
}

// What the child starts with does not come from the server: handlers, ignored signals and the calling
// thread's blocked signals are back to their defaults, descriptors opened without close-on-exec are closed,
// and the child dies with the server.
TEST_F(ChildTest, StartsCleanOfTheServersSignalsAndDescriptors) {
  // An exec resets handled signals by itself, but ignored and blocked ones pass through it, so
  // those must be undone before the program starts. The old state is kept to be put back after
  // both runs.
  struct sigaction handled {}, old_usr1 {}, old_pipe {};
  handled.sa_handler = [](int) {};
  ::sigaction(SIGUSR1, &handled, &old_usr1);
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignored, &old_pipe);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
  const int null_fd = ::open("/dev/null", O_RDONLY);
  // Takes the lowest free descriptor from 100 up, well clear of the low numbers the child opens
  // itself.
  const int leaked = ::fcntl(null_fd, F_DUPFD, 100);  // no close-on-exec
  ::close(null_fd);
  ASSERT_GE(leaked, 100);

  // the signal state as the kernel holds it, read by a program that changes none of it
  Command status = python("");
  // python would not do here: it ignores SIGPIPE at its own start, which would show in SigIgn.
  status.program = "cat";
  status.args = {"/proc/self/status"};
  auto signals = run_child(status, "", Limits{});
  auto rest = run_child(python(
      "import ctypes, os\n"
      "death = ctypes.c_int(0)\n"
      "ctypes.CDLL(None).prctl(2, ctypes.byref(death), 0, 0, 0)\n"  // PR_GET_PDEATHSIG
      "print(death.value, sorted(int(f) for f in os.listdir('/proc/self/fd') if int(f) > 2))\n"),
                        "", Limits{});

  ::close(leaked);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ASSERT_TRUE(signals) << signals.error().text;
  // Each mask has bit n-1 set for signal n. With the usual Linux numbers, an inherited block of
  // SIGUSR2 (12) and SIGTERM (15) would read 4800 in SigBlk, and an ignored SIGPIPE (13) 1000 in
  // SigIgn.
  for (const char* line : {"SigBlk:\t0000000000000000\n", "SigIgn:\t0000000000000000\n", "SigCgt:\t0000000000000000\n"}) {
    EXPECT_NE(signals->out.find(line), std::string::npos) << line << signals->out;
  }
  ASSERT_TRUE(rest) << rest.error().text;
  // 9 is SIGKILL, the signal set for the parent's death. A leaked descriptor would add a number of
  // 100 or more to the list.
  EXPECT_EQ(rest->out, "9 [3]\n") << rest->err;  // 3: the listing's own folder
}

TEST_F(ChildTest, StartFailures) {
  Command missing = python("");
  missing.program = "no-such-program-qv";
  auto r = run_child(missing, "", Limits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProcessError::Kind::start);

  Command no_path = python("");
  // Without a PATH in `env` the name python3 cannot be looked up, and the caller's own PATH must
  // not stand in.
  no_path.env = {};
  EXPECT_FALSE(run_child(no_path, "", Limits{}));

  Command bad_dir = python("");
  bad_dir.working_dir = dir_ + "/absent";
  // The program exists here; entering the folder fails, and the system's reason must reach the
  // caller as a start error.
  auto d = run_child(bad_dir, "", Limits{});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, ProcessError::Kind::start);
  EXPECT_NE(d.error().text.find("No such file"), std::string::npos);
}

TEST_F(ChildTest, SignalledChild) {
  auto r = run_child(python("import os, signal\nos.kill(os.getpid(), signal.SIGTERM)\n"), "", Limits{});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->ending, Ending::signaled);
  EXPECT_EQ(r->signal, SIGTERM);
}

// A child that keeps running: its streams are ours to drive, a grandchild that moved to a group of its own
// dies with the tree, and a program that is not found is told apart from a start that failed.
// Ending a running program ends what it started, also what moved to a session of its own or was left
// behind by a process in between that exited.
TEST_F(ChildTest, LiveChildEndsItsWholeTree) {
  // `a` leads its own session but is still a direct child. `b` is started by a middle process that
  // exits at once, so it is handed to the nearest subreaper above it; its pid comes back through
  // the pipe, as only the middle process knew it. The flush is needed because stdout is no
  // terminal and the script then sleeps.
  auto started = LiveChild::start(python(
      "import os, sys, subprocess, time\n"
      "a = subprocess.Popen(['sleep', '1000'], start_new_session=True)\n"
      "r, w = os.pipe()\n"
      "if os.fork() == 0:\n"
      "    os.setsid()\n"
      "    b = subprocess.Popen(['sleep', '1000'])\n"
      "    os.write(w, f'{b.pid}'.encode())\n"
      "    os._exit(0)\n"
      "b = os.read(r, 32).decode()\n"
      "print(a.pid, b, flush=True)\n"
      "time.sleep(1000)\n"));
  ASSERT_TRUE(started) << started.error().text;
  LiveChild child = std::move(*started);
  std::string out;
  // The descriptor is non-blocking, so this polls every 5 ms, for about 10 s at most, until the
  // whole line is in.
  for (int i = 0; i < 2000 && out.find('\n') == std::string::npos; ++i) {
    char buf[256];
    const ssize_t n = ::read(child.stdout_fd(), buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else ::usleep(5000);
  }
  std::istringstream pids(out);
  pid_t own_session = 0, orphan = 0;
  ASSERT_TRUE(pids >> own_session >> orphan) << out;
  // Without these two checks, processes that never ran would pass for killed ones below.
  EXPECT_TRUE(process_alive(own_session));
  EXPECT_TRUE(process_alive(orphan));
  // The order matters: `kill_tree` does nothing once the child is reaped.
  child.kill_tree();
  child.reap();
  EXPECT_FALSE(process_alive(own_session)) << "a process in a session of its own outlived the stop";
  EXPECT_FALSE(process_alive(orphan)) << "a process whose parent had exited outlived the stop";
}

TEST_F(ChildTest, LiveChildStreamsAndTree) {
  // The grandchild has its own group but stays in the child's session, so a kill aimed at the
  // child's group alone would miss it.
  auto started = LiveChild::start(python(
      "import os, sys, subprocess\n"
      "p = subprocess.Popen(['sleep', '1000'], start_new_session=False, preexec_fn=os.setpgrp)\n"
      "print(p.pid, flush=True)\n"
      "for line in sys.stdin: print(line.strip().upper(), flush=True)\n"
      "sys.stderr.write('bye')\n"));
  ASSERT_TRUE(started) << started.error().text;
  LiveChild child = std::move(*started);
  auto read_line = [&](std::string& into) {
    for (int i = 0; i < 1000 && into.find('\n') == std::string::npos; ++i) {
      char buf[256];
      ssize_t n = ::read(child.stdout_fd(), buf, sizeof buf);
      if (n > 0) into.append(buf, static_cast<std::size_t>(n));
      else ::usleep(5000);
    }
  };
  std::string out;
  read_line(out);
  const pid_t grandchild = std::stoi(out);
  EXPECT_TRUE(process_alive(grandchild));
  ASSERT_EQ(::write(child.stdin_fd(), "abc\n", 4), 4);
  // `read_line` stops as soon as the text holds a newline, so the old line must go first.
  out.clear();
  read_line(out);
  EXPECT_EQ(out, "ABC\n");
  // End of file on stdin ends the script's loop, so the child exits by itself with code 0.
  child.close_stdin();
  for (int i = 0; i < 400 && !child.exited(); ++i) ::usleep(5000);
  EXPECT_TRUE(child.exited());
  EXPECT_TRUE(process_alive(grandchild)) << "exiting alone does not reap the tree";
  const int status = child.reap();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(process_alive(grandchild)) << "reaping ends what the child left in its session";

  Command missing = python("");
  missing.program = "no-such-program-qv";
  auto m = LiveChild::start(missing);
  ASSERT_FALSE(m);
  // Both failures carry ENOENT, so only `not_found` tells a missing program from a missing working
  // folder.
  EXPECT_TRUE(m.error().not_found);
  Command bad_dir = python("");
  bad_dir.working_dir = dir_ + "/absent";
  auto d = LiveChild::start(bad_dir);
  ASSERT_FALSE(d);
  EXPECT_FALSE(d.error().not_found);
  EXPECT_EQ(d.error().os_code, ENOENT);
}

}  // namespace
}  // namespace qv::process
