#pragma once
// A loopback TCP proxy put between a client and a server, for tests of a link that drops and returns:
// it passes bytes both ways until the test cuts it. `cut()` closes every connection it carries (the
// client sees its peer hang up in the middle of whatever it was reading or writing) and from then on
// takes each new connection only to reset it, until `restore()` lets connections through again.
// `lose_next_reply()` lets a request reach the server and loses its answer on the way back: the
// answer to the next request (that starts with the given text) is thrown away and its connection
// closed.
//
//   test_support::DroppingProxy proxy(server_port);
//   client.connect(proxy.url());
//   proxy.cut();      // the link is down
//   proxy.restore();  // and back
//
// Header only; stopping it (the destructor does) closes what it still holds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::test_support {

class DroppingProxy {
 public:
  // Passes connections on to 127.0.0.1:`target_port`.
  explicit DroppingProxy(std::uint16_t target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0)
      return;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~DroppingProxy() { stop(); }
  DroppingProxy(const DroppingProxy&) = delete;
  DroppingProxy& operator=(const DroppingProxy&) = delete;

  // 0 when the proxy could not listen.
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Drops the link: every connection carried now is closed both ways, and new ones are reset at once.
  void cut() {
    std::lock_guard lock(mu_);
    down_ = true;
    for (const auto& pair : pairs_) pair->close_both();
  }
  // Lets new connections through again.
  void restore() {
    std::lock_guard lock(mu_);
    down_ = false;
  }
  // The next request whose bytes start with `starting` (any, when empty) reaches the server; what the
  // server writes back on its connection is not passed on, and the connection is closed instead.
  void lose_next_reply(std::string starting = "") {
    std::lock_guard lock(mu_);
    lose_starting_ = std::move(starting);
    lose_reply_ = true;
  }
  // Answers lost that way.
  int lost() const { return lost_.load(); }
  // The request lines ("POST /path HTTP/1.1") that clients sent through, in order (plain HTTP only).
  std::vector<std::string> request_lines() const {
    std::lock_guard lock(mu_);
    return request_lines_;
  }
  // Connections accepted and passed on so far (those reset while the link was down not counted).
  int connections() const { return connections_.load(); }
  // Connections reset while the link was down.
  int refused() const { return refused_.load(); }

  void stop() {
    if (stopping_.exchange(true)) return;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);  // wakes the accepting thread
    if (accept_thread_.joinable()) accept_thread_.join();
    std::vector<std::shared_ptr<Pair>> pairs;
    {
      std::lock_guard lock(mu_);
      pairs.swap(pairs_);
    }
    for (const auto& pair : pairs) pair->close_both();
    for (const auto& pair : pairs) pair->join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  // One client connection and its connection to the server; two threads copy one way each.
  struct Pair {
    int client = -1;
    int server = -1;
    std::thread up, down;
    std::mutex mu;
    bool closed = false;
    std::atomic<bool> lose_reply{false};  // what the server writes next is lost
    void close_both() {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
      ::shutdown(client, SHUT_RDWR);
      ::shutdown(server, SHUT_RDWR);
    }
    void join() {
      if (up.joinable()) up.join();
      if (down.joinable()) down.join();
      ::close(client);
      ::close(server);
    }
  };

  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
  }

  static void reset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
  }

  // Copies from `from` to `to` until either ends; then the half it wrote to is ended, so an end of
  // input passes on as it came.
  void copy(Pair& pair, int from, int to) {
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (from == pair.client) note_request_line(std::string_view(buf, static_cast<std::size_t>(n)));
      if (from == pair.client && lose_reply_.load()) {
        std::lock_guard lock(mu_);
        if (lose_reply_ && std::string_view(buf, static_cast<std::size_t>(n)).starts_with(lose_starting_)) {
          lose_reply_ = false;
          pair.lose_reply = true;
        }
      }
      if (from == pair.server && pair.lose_reply.load()) {
        ++lost_;
        pair.close_both();
        return;
      }
      ssize_t sent = 0;
      while (sent < n) {
        const ssize_t w = ::send(to, buf + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (w <= 0) {
          pair.close_both();
          return;
        }
        sent += w;
      }
    }
    std::lock_guard lock(pair.mu);
    if (!pair.closed) ::shutdown(to, SHUT_WR);
  }

  // A chunk that starts with a request line: the line is kept.
  void note_request_line(std::string_view chunk) {
    const std::size_t end = chunk.find("\r\n");
    if (end == std::string_view::npos) return;
    const std::string_view line = chunk.substr(0, end);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || !line.ends_with(" HTTP/1.1")) return;
    for (char c : line.substr(0, space))
      if (c < 'A' || c > 'Z') return;
    std::lock_guard lock(mu_);
    request_lines_.emplace_back(line);
  }

  void accept_loop() {
    while (!stopping_.load()) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_.load()) return;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      {
        std::lock_guard lock(mu_);
        if (down_) {
          reset(client);
          ++refused_;
          continue;
        }
      }
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr = loopback(target_port_);
      if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (server >= 0) ::close(server);
        reset(client);
        continue;
      }
      auto pair = std::make_shared<Pair>();
      pair->client = client;
      pair->server = server;
      std::lock_guard lock(mu_);
      if (down_) {  // cut while it was connecting
        ::close(server);
        reset(client);
        ++refused_;
        continue;
      }
      ++connections_;
      Pair& p = *pair;
      p.up = std::thread([this, &p] { copy(p, p.client, p.server); });
      p.down = std::thread([this, &p] { copy(p, p.server, p.client); });
      pairs_.push_back(std::move(pair));
    }
  }

  std::uint16_t target_port_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> refused_{0};
  std::atomic<bool> lose_reply_{false};
  std::string lose_starting_;  // under mu_
  std::atomic<int> lost_{0};
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<std::string> request_lines_;  // under mu_
  bool down_ = false;
  std::vector<std::shared_ptr<Pair>> pairs_;  // joined and closed at `stop`
};

}  // namespace qv::test_support
