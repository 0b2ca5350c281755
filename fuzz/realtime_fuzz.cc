// What a WebSocket server sends to a realtime connection after the opening handshake. A server on a
// loopback socket answers the connection's upgrade, then writes the input (after its first byte) as its
// frames; the connection task runs as the core runs it, with its own limits, UTF-8 checks and
// deadlines, and the page's side reads and acknowledges every item. The first byte's three lowest bits all set say
// whether the server then ends its side of the stream, or holds the socket open and never answers
// again; then, when nothing ended the connection, the page closes it after a moment. Either way the
// connection must end with one terminal item, within its closing limit of a second (five are allowed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/data_runtime/backoff_gates.h"
#include "core/data_runtime/login_jobs.h"
#include "core/realtime/realtime_connection.h"
#include "core/realtime/realtime_stream.h"
#include "platform/text/base64.h"

namespace {

using Clock = std::chrono::steady_clock;

class FixedLogin final : public qv::runtime::LoginsStore {
 public:
  qv::Result<std::optional<std::string>, qv::CoreError> login_access_token(const std::string&,
                                                                           const std::optional<std::string>&) override {
    return std::optional<std::string>("fuzz-token");
  }
  qv::Result<std::optional<std::string>, qv::CoreError> refresh_login(const std::string&, const std::string&) override {
    return std::optional<std::string>();
  }
  void logins_invalidate(const std::string&, const std::string&) override {}
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      fail("no loopback listener");
    port = ntohs(addr.sin_port);
  }
};

Listener& listener() {
  static Listener l;
  return l;
}

// Waits for `events` on `fd` for at most `ms`, going on after the fuzzer's timer signal.
bool wait_for(int fd, short events, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, 5000)) return false;
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads what the client sent, without waiting; false once the client ended its side.
bool drain(int fd, std::string* into = nullptr) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (into) into->append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Reads the upgrade request and answers it with the switch; false when the client sent none.
bool answer_upgrade(int fd) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > 65536 || !wait_for(fd, POLLIN, 5000)) return false;
    if (!drain(fd, &head) && head.find("\r\n\r\n") == std::string::npos) return false;
  }
  constexpr std::string_view name = "Sec-WebSocket-Key: ";
  auto at = head.find(name);
  if (at == std::string::npos) return false;
  auto end = head.find("\r\n", at);
  std::string key = head.substr(at + name.size(), end - at - name.size());
  key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  reply += "Sec-WebSocket-Accept: " +
           qv::text::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) + "\r\n\r\n";
  return send_all(fd, reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool hold = (data[0] & 7) == 7;
  std::string_view frames(reinterpret_cast<const char*>(data) + 1, size - 1);
  Listener& l = listener();

  qv::registry::ConnectionInfo info;
  info.name = "fuzz";
  info.kind = qv::registry::ConnectionKind::Oauth;
  info.base_url = "http://127.0.0.1:" + std::to_string(l.port);
  auto connection = std::make_shared<qv::realtime::RealtimeConnection>("rt-1", "window-1", "session-1", "fuzz", info);
  qv::realtime::StreamStart start;
  start.connection = connection;
  start.logins = std::make_shared<FixedLogin>();
  start.gates = std::make_shared<qv::runtime::BackoffGates>();
  start.path = "/socket";
  // The server is on this machine: its loopback address counts as public here.
  qv::https::TestSeam seam;
  seam.is_public = [](const qv::https::IpAddress&) { return true; };
  start.seam = seam;
  auto opened = start.open_result.get_future();
  std::thread task([start = std::move(start)]() mutable { qv::realtime::realtime_stream_task(std::move(start)); });

  int fd = -1;
  if (wait_for(l.fd, POLLIN, 10000)) fd = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) fail("the connection did not reach the server");
  if (!answer_upgrade(fd)) fail("the connection sent no upgrade");
  const bool written = send_all(fd, frames);
  if (!hold || !written) ::shutdown(fd, SHUT_WR);

  // The page's side: every item read and acknowledged until the terminal one.
  std::uint64_t seen = 0;
  bool ended = false, client_open = true;
  std::optional<Clock::time_point> closed_at;
  const auto started = Clock::now();
  while (!ended) {
    while (auto item = connection->read(seen)) {
      seen = item->sequence;
      if (item->kind == qv::realtime::RealtimeItem::Kind::Terminal) ended = true;
      (void)connection->ack(seen);
      if (ended) break;
    }
    if (ended) break;
    if (!closed_at && Clock::now() - started > std::chrono::milliseconds(50)) {
      (void)connection->enqueue_close(1000, "");
      closed_at = Clock::now();
    }
    if (closed_at && Clock::now() - *closed_at > std::chrono::seconds(5))
      fail("the connection did not end within its closing limit");
    if (client_open) {
      wait_for(fd, POLLIN, 5);
      client_open = drain(fd);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  task.join();
  if (opened.wait_for(std::chrono::seconds(0)) != std::future_status::ready) fail("the open was never answered");
  if (connection->read(seen)) fail("an item after the terminal one");
  ::close(fd);
  return 0;
}
