// Requests to a running local server, as agents (the MCP endpoint) and devices (the device API) send
// them. The input is "METHOD PATH", optional header lines, an empty line, then the body; the target adds
// the local bearer token, the JSON content type and the body length, so that inputs get past
// authentication into the handlers and their body readers. The reply is read to its end; the server must
// answer every request and stay up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "orchestrator/server/embedded.h"
#include "platform/testing/temp_dir.h"

namespace {

struct Server {
  qv::test_support::TempDir dir{"qv-http-fuzz"};  // removed after the server stops
  std::unique_ptr<qv::orch::EmbeddedOrchestrator> running;
  int port = 0;

  Server() {
    auto started = qv::orch::start_embedded_orchestrator(dir.path / "data" / "local-orchestrator.db",
                                                         dir.path / "data" / "local-orchestrator.token", "fuzz");
    if (!started) {
      std::fprintf(stderr, "server did not start: %s\n", started.error().c_str());
      std::abort();
    }
    running = std::move(*started);
    port = std::atoi(running->url.substr(running->url.rfind(':') + 1).c_str());
  }
  ~Server() { running.reset(); }
};

Server& server() {
  static Server s;
  return s;
}

std::string_view take_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

bool clean(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Event streams never end on their own: they are left out.
bool is_stream(std::string_view method, std::string_view path) {
  return method == "GET" && (path.starts_with("/mcp") || path.find("event") != std::string_view::npos ||
                             path.find("stream") != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Server& s = server();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view first = take_line(rest);
  auto space = first.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view method = first.substr(0, space);
  std::string_view path = first.substr(space + 1);
  if (method.empty() || path.empty() || path.front() != '/' || !clean(method) || !clean(path) ||
      method.find(' ') != std::string_view::npos || path.find(' ') != std::string_view::npos ||
      is_stream(method, path))
    return 0;

  std::string request;
  request.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  request += "Host: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " + s.running->token + "\r\n";
  request += "Accept: application/json, text/event-stream\r\n";
  bool typed = false;
  while (!rest.empty()) {
    std::string_view line = take_line(rest);
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || !clean(line)) continue;
    std::string_view name = line.substr(0, colon);
    if (name.find(' ') != std::string_view::npos) continue;
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-length" || lower == "transfer-encoding" || lower == "connection" || lower == "host" ||
        lower == "authorization" || lower == "expect")
      continue;
    if (lower == "content-type") typed = true;
    request.append(line).append("\r\n");
  }
  if (!typed) request += "Content-Type: application/json\r\n";
  request += "Content-Length: " + std::to_string(rest.size()) + "\r\n\r\n";
  request.append(rest);

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(s.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Closing with a reset leaves no TIME_WAIT behind: thousands of requests a second would otherwise run
  // out of local ports.
  linger abortive{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  // The fuzzer's timer signal can interrupt any of the calls below: each one goes on where it stopped.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int error = errno;
    if (error == EINTR) {
      pollfd wait{fd, POLLOUT, 0};
      while (::poll(&wait, 1, 5000) < 0 && errno == EINTR) {
      }
      socklen_t len = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    }
    if (error != 0) {
      std::fprintf(stderr, "server stopped accepting: %s\n", std::strerror(error));
      std::abort();
    }
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may answer (413, 401) and close before reading the whole body
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buffer[16384];
  bool reset = false;
  while (true) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ECONNRESET) reset = true;  // closed early with the body unread: the reply can be lost
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!reset && !reply.starts_with("HTTP/1.1 ")) {
    std::fprintf(stderr, "no reply to:\n%s\n", request.substr(0, 2000).c_str());
    std::abort();
  }
  return 0;
}
