#pragma once
// An X server of the test's own (Xvfb) for tests and benchmarks of the window.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::shell {

// An X server of its own (Xvfb), on the display number it picks, of the screen size given
// ("WIDTHxHEIGHTxDEPTH"). The server writes its number, then a line end, once it takes
// connections; `start` reads both before it closes its end of the pipe (a server whose second write
// finds the pipe closed gives up and ends). `start` answers false where Xvfb is missing or the
// server ended before it was ready: start another then.
struct VirtualDisplay {
  pid_t pid = -1;
  std::string name;
  bool start(const char* screen = "1920x1200x24") {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    int fds[2];
    // Not inherited by children other threads start meanwhile: they would hold the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) {
      // The server ends with us, and keeps its chatter to itself.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      fcntl(fds[1], F_SETFD, 0);
      std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return false;
    }
    std::string got;
    char buf[32];
    while (got.find('\n') == std::string::npos && got.size() < 64) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (got.find('\n') == std::string::npos || got[0] < '0' || got[0] > '9') {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
      return false;
    }
    name = ":" + std::to_string(std::atoi(got.c_str()));
    return true;
  }
  ~VirtualDisplay() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace qv::shell
