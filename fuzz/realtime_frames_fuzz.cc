// What a WebSocket server sends to a realtime connection, fed straight to the connection's socket: the
// answer to its upgrade and the frames after it, read on one thread with the socket's own settings (its
// message limit, its UTF-8 checks, its answers to pings and to the peer's Close), over a socket pair and
// without waiting on anything but the bytes given. The first byte's highest bit set says that the input
// is the server's whole answer, its head included (every "@A" in it becomes the accept value the upgrade
// asks for); clear, a plain switch comes first and the input after the first byte is the frames. The
// server ends its side once everything is written, so every read must end. (realtime_fuzz.cc runs the
// whole connection task over a loopback socket.)
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/realtime/realtime_connection.h"
#include "core/realtime/realtime_socket.h"
#include "platform/text/base64.h"
#include "platform/text/utf8.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Reads what the client wrote, without waiting.
void drain(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (into) into->append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

std::string accept_of(const std::string& request) {
  constexpr std::string_view name = "Sec-WebSocket-Key: ";
  const auto at = request.find(name);
  if (at == std::string::npos) fail("the upgrade carries no key");
  const auto end = request.find("\r\n", at);
  std::string key = request.substr(at + name.size(), end - at - name.size());
  key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  return qv::text::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Runs the socket's work until `op` is done, reading what the client writes meanwhile. Every byte of
// the server has come and its side has ended, so an operation that still waits is a reader stuck on
// input that will never come.
void finish(boost::asio::io_context& ioc, int peer, const qv::realtime::Op& op) {
  ioc.restart();  // it stops each time it runs out of work
  while (!op.done) {
    if (ioc.run_one_for(std::chrono::seconds(5)) == 0) fail("an operation waited on input that had all come");
    drain(peer, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool whole = (data[0] & 0x80) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("no socket pair");
  const int peer = pair[0];
  // Room for the whole input at once, so the server's side is written before the reads begin.
  const int room = 1 << 20;
  ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);

  boost::asio::io_context ioc;
  auto socket = qv::realtime::adopt_plain_socket(ioc, pair[1]);
  if (!socket) fail("the socket was not taken over");
  qv::realtime::OpenOp open;
  socket->open("127.0.0.1:9", "/socket", "Bearer fuzz", "", open);
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos) {
    ioc.restart();
    if (ioc.run_one_for(std::chrono::seconds(5)) == 0 && request.empty()) fail("the upgrade was never written");
    drain(peer, &request);
  }

  std::string answer;
  if (whole) {
    const std::string accept = accept_of(request);
    for (std::size_t at = 0; at < input.size();) {
      if (input.compare(at, 2, "@A") == 0) {
        answer += accept;
        at += 2;
      } else {
        answer += input[at++];
      }
    }
  } else {
    answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
             accept_of(request) + "\r\n\r\n";
    answer.append(input);
  }
  for (std::size_t sent = 0; sent < answer.size();) {
    const ssize_t n = ::send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the server's side did not fit the socket pair");
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(peer, SHUT_WR);

  finish(ioc, peer, open);
  using qv::realtime::SocketStatus;
  if (open.status == SocketStatus::Ok) {
    if (open.http_status != 101) fail("an upgrade taken without a switch");
    socket->start_relay();
    for (;;) {
      qv::realtime::ReadOp read;
      socket->read(read);
      finish(ioc, peer, read);
      if (read.status != SocketStatus::Ok) break;
      if (read.data.size() > qv::realtime::kByteLimit) fail("a message over the limit");
      if (read.text && !qv::text::is_valid_utf8(read.data)) fail("a text message that is not UTF-8");
    }
    (void)socket->peer_close();
  } else if (open.status == SocketStatus::Declined && open.http_status == 101) {
    fail("a switch taken for a refusal");
  }
  socket->shut();
  ioc.restart();
  ioc.poll();
  ::close(peer);
  return 0;
}
