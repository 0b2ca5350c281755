#pragma once
// An X server of the test's own (Xvfb) for tests and benchmarks of the window.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::shell {

// An X server of its own (Xvfb), on the display number it picks, of the screen size given
// ("WIDTHxHEIGHTxDEPTH"). `start` answers false where Xvfb is missing or the server ended at once
// (servers started at the same moment elsewhere may race for the number; the loser ends): start
// another then.
struct VirtualDisplay {
  pid_t pid = -1;
  std::string name;
  bool start(const char* screen = "1920x1200x24") {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      // The server ends with us, and keeps its chatter to itself.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return false;
    name = ":" + std::to_string(std::atoi(buf));
    for (int i = 0; i < 20; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) != 0) {
        pid = -1;
        return false;
      }
      if (access(("/tmp/.X11-unix/X" + name.substr(1)).c_str(), F_OK) == 0 && i >= 2) return true;
      usleep(50000);
    }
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
