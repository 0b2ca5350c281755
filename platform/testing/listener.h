#pragma once
// Breaking a server's listening socket from inside the test process, as a failing listener would:
// the socket listening on a loopback port is found among the process's descriptors and shut down, so
// its next accept fails and nothing more is accepted on it. Header only.

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>

namespace qv::test_support {

// Shuts down the listening TCP socket of this process bound to `port`; false when there is none.
inline bool shut_down_listener(std::uint16_t port) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  bool done = false;
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == ::dirfd(dir)) continue;
    int listening = 0;
    socklen_t len = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_in address{};
    socklen_t address_len = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_len) != 0 || address.sin_family != AF_INET ||
        ntohs(address.sin_port) != port)
      continue;
    done = ::shutdown(fd, SHUT_RDWR) == 0;
    break;
  }
  ::closedir(dir);
  return done;
}

}  // namespace qv::test_support
