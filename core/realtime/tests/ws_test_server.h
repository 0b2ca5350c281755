#pragma once
// A WebSocket server on a loopback port for the realtime tests and benchmark, one thread per
// connection. What it does is chosen by the request path (below the base path "/api"):
//   /api/echo       answers every message with the same message
//   /api/sink       reads and counts messages, answers nothing
//   /api/flood/N    sends N text messages "m1".."mN", then reads
//   /api/big/N      sends one binary message of N bytes, then reads
//   /api/bye        closes at once with 4000 "bye"
//   /api/bare       closes at once with an empty Close frame
//   /api/drop       drops the TCP connection right after the upgrade
//   /api/deaf       never reads after the upgrade (a close goes unanswered)
//   /api/linger     sends Close 4000 "linger", then neither reads nor ends the TCP connection
//   /api/badtext    sends a text frame that is not UTF-8, then neither reads nor ends the connection
//   /api/cuttext    sends a text message whose last character is cut off, its last frame empty, then
//                   neither reads nor ends the connection
//   /api/vast       announces a binary frame of 8 MiB + 1 bytes, then sends nothing more
//   /api/status/S   answers the upgrade with HTTP status S (429 carries "retry-after: 30")
//   /api/silent     reads the upgrade request and never answers it
// Every upgrade needs "authorization: Bearer good"; any other token gets 401. The first offered
// subprotocol is accepted.
// With `tls`, a certificate for "rt.test" signed by a test CA made with openssl.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::realtime::testing {

struct SeenRequest {
  std::string target;
  std::string authorization;
  std::string protocols;
};

class WsTestServer {
 public:
  explicit WsTestServer(bool tls = false);
  ~WsTestServer();
  WsTestServer(const WsTestServer&) = delete;
  WsTestServer& operator=(const WsTestServer&) = delete;

  // 0 when the server could not start (TLS without openssl).
  std::uint16_t port() const { return port_; }
  // The CA file of the TLS server.
  std::string ca_file() const;
  // "http://rt.test:PORT/api" (https with TLS).
  std::string base_url() const;

  std::vector<SeenRequest> seen() const;
  std::uint64_t sink_messages() const { return sink_messages_.load(); }
  std::uint64_t sink_bytes() const { return sink_bytes_.load(); }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  std::atomic<std::uint64_t> sink_messages_{0};
  std::atomic<std::uint64_t> sink_bytes_{0};
  friend struct Impl;
};

}  // namespace qv::realtime::testing
