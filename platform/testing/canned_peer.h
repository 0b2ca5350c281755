#pragma once
// A loopback TCP peer for tests of HTTP clients at the byte level: it takes each request whole (its
// head, and a body as long as its Content-Length says), then writes the bytes the test gave and
// closes the connection. Answers the HTTP layers would never write on their own (a body that breaks
// off, no answer at all) are written here. Stopping it closes every connection it still holds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::test_support {

class CannedPeer {
 public:
  // `answer`: the bytes written after each request; none: the peer answers nothing and holds the
  // connection until it stops.
  explicit CannedPeer(std::optional<std::string> answer) : CannedPeer(std::vector{std::move(answer)}) {}
  // The n-th request gets the n-th answer; those after the last get the last.
  explicit CannedPeer(std::vector<std::optional<std::string>> answers) : answers_(std::move(answers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0)
      return;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedPeer() { stop(); }
  CannedPeer(const CannedPeer&) = delete;
  CannedPeer& operator=(const CannedPeer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // How many requests were taken whole.
  int requests() const { return requests_.load(); }
  // How many connections were accepted.
  int connections() const { return connections_.load(); }
  // The requests taken whole, each as its bytes arrived (head and body), in the order they were taken.
  std::vector<std::string> received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  // From now on a connection stays open after its answer, for the client's next request (the answers
  // must then say how long they are); it closes when the client closes it, or when its answer is
  // empty: the peer then hangs up without a word. Connections are served side by side.
  void keep_alive() { keep_alive_ = true; }

  void stop() {
    if (stopping_.exchange(true)) return;
    if (thread_.joinable()) thread_.join();
    for (auto& t : connection_threads_) t.join();
    connection_threads_.clear();
    std::lock_guard lock(mu_);
    for (int fd : held_) ::close(fd);
    held_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  // Waits for `fd` to become readable, looking at the stop flag every 50 ms.
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stopping_.load()) {
      const int n = ::poll(&p, 1, 50);
      if (n > 0) return true;
      if (n < 0) return false;
    }
    return false;
  }

  void serve() {
    while (readable(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      connection_threads_.emplace_back([this, fd] {
        while (answer_one(fd)) {
        }
      });
    }
  }

  // Takes one request on `fd` and answers it; true when `fd` stays open for the next request.
  bool answer_one(int fd) {
    if (!take_request(fd)) {
      ::close(fd);
      return false;
    }
    const std::size_t n = static_cast<std::size_t>(requests_++);
    const std::optional<std::string>& answer = answers_.empty() ? none_ : answers_[std::min(n, answers_.size() - 1)];
    if (!answer) {
      std::lock_guard lock(mu_);
      held_.push_back(fd);
      return false;
    }
    std::size_t sent = 0;
    while (sent < answer->size()) {
      const ssize_t n = ::send(fd, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (keep_alive_.load() && !answer->empty()) return true;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    return false;
  }

  bool take_request(int fd) {
    std::string got;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    for (;;) {
      if (head_end == std::string::npos) {
        head_end = got.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          head_end += 4;
          want = head_end + content_length(got.substr(0, head_end));
        }
      }
      if (head_end != std::string::npos && got.size() >= want) {
        std::lock_guard lock(mu_);
        received_.push_back(std::move(got));
        return true;
      }
      if (!readable(fd)) return false;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

  static std::size_t content_length(const std::string& head) {
    for (std::size_t at = 0; at < head.size();) {
      const std::size_t end = head.find("\r\n", at);
      const std::string line = head.substr(at, end - at);
      if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
        return static_cast<std::size_t>(std::strtoull(line.c_str() + 15, nullptr, 10));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return 0;
  }

  std::vector<std::optional<std::string>> answers_;
  const std::optional<std::string> none_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::vector<std::string> received_;  // under mu_
  std::atomic<bool> keep_alive_{false};
  std::thread thread_;
  std::vector<std::thread> connection_threads_;  // the serving thread's own until `stop` joins them
  std::mutex mu_;
  std::vector<int> held_;
};

}  // namespace qv::test_support
