#include "bench/harness/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qv::bench {

namespace {
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}
}  // namespace

std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose an unused port; getsockname() below reads the choice back into
  // addr.
  sockaddr_in addr = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool wait_for_loopback_port(std::uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    // A new socket for each try, since POSIX leaves a socket's state unspecified after a failed
    // connect().
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::optional<WrkResult> run_wrk(const WrkRun& run) {
  std::string command = "wrk -t" + std::to_string(run.threads) + " -c" + std::to_string(run.connections) + " -d" +
                        std::to_string(run.seconds) + "s";
  if (!run.script.empty()) command += " -s " + run.script.string();
  command += " " + run.url + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  std::printf("%s", out.c_str());
  WrkResult result;
  result.saw_errors = out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos;
  if (result.saw_errors) std::printf("wrk saw errors\n");
  auto at = out.find("Requests/sec:");
  // The rate line decides success, not wrk's exit status: output with errors and a rate still
  // gives a result, with saw_errors set.
  if (at == std::string::npos) return std::nullopt;
  // 13 is the length of "Requests/sec:"; strtod() skips the blanks after it and stops behind the
  // number.
  result.requests_per_second = std::strtod(out.c_str() + at + 13, nullptr);
  return result;
}

}  // namespace qv::bench
