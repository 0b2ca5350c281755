#pragma once
// The HTTP/1.1 server: listens on one TCP address, reads each request head under a time-out, lets the
// router answer it, and writes the reply (or streams it, for server-sent events). Bodies are read only when
// a layer or handler asks, under the route's limit and a time-out. `stop` finishes what was accepted.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/http/router.h"
#include "platform/http/runtime.h"

namespace qv::http {

struct ServerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the system chooses
  // Longest wait for a whole request head, counted from the end of the previous reply (keep-alive idle).
  std::chrono::steady_clock::duration head_timeout = std::chrono::seconds(30);
  // Longest wait for a whole request body once its reading starts.
  std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(60);
  // Longest wait for one write of a reply or of a streamed chunk.
  std::chrono::steady_clock::duration write_timeout = std::chrono::seconds(60);
  std::size_t header_limit = 64 * 1024;
};

class Server {
 public:
  // Binds and starts accepting. The error is a plain text naming the address and the cause.
  static qv::Result<std::unique_ptr<Server>, std::string> start(Runtime& runtime,
                                                                std::shared_ptr<const Router> router,
                                                                ServerOptions options = {});
  ~Server();  // stops, as `stop` does

  std::uint16_t port() const noexcept;
  // "http://ADDRESS:PORT"
  std::string url() const;

  // Whether accepting ended by itself (the listener failed; `stop` does not count): none while the server
  // accepts or after a stop, else the failure's text (empty when it ended without one). Connections already
  // accepted are still answered until `stop`.
  std::optional<std::string> serving_ended() const;

  // Stops accepting, closes idle connections, ends open event streams (a stream's pending wait for its next
  // chunk is cancelled and its end awaited; a streamed body whose chunk is being written is cut off at once,
  // whether or not its peer reads), lets every request already being handled finish and write its reply,
  // and returns when no connection is left.
  void stop();

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  static qv::Result<std::unique_ptr<Server>, std::string> start_listening(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::http
