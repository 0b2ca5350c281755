#pragma once
// A streamed HTTP reply for long-lived bodies (server-sent events): the status and headers as soon
// as they arrive, then the body read piece by piece, each read waiting at most a given time. Closing
// (or dropping) the stream ends the exchange.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace qv::core {

// The body of a streamed reply.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `room` bytes appended to `out`; 0 at the end of the body; the failure's text when the
  // exchange failed or nothing came within the read wait.
  virtual Result<std::size_t, std::string> read(std::string& out, std::size_t room) = 0;
  // Ends the exchange from another thread: a waiting read and every later one fail at once.
  virtual void cancel() {}
};

// Ends streams from another thread: every stream opened with it, whether it still waits for its
// reply's head or reads its body, fails at once, and so does every later one. Used by the owners of
// long-lived streams to end them at shutdown without waiting out the read wait.
class StreamCancel {
 public:
  void cancel();
  bool cancelled() const;
  // Called by a stream while it lives: `attach` says false when already cancelled.
  bool attach(ByteStream* stream);
  void detach(ByteStream* stream);

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::vector<ByteStream*> streams_;
};

struct StreamedReply {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::unique_ptr<ByteStream> body;
};

struct StreamRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds connect_wait{10000};
  std::chrono::milliseconds read_wait{15000};  // the head, and each read of the body
  std::shared_ptr<StreamCancel> cancel;         // none: the stream ends only by itself or when closed
};

// Over libcurl, one thread per open stream. The failure is the HTTP layer's text.
Result<StreamedReply, std::string> open_http_stream(const StreamRequest& request);

// The longest line a LineReader takes by default: far above the largest event the server sends (its
// app list with every definition), low enough that a body that never ends its line cannot take all of
// the memory.
inline constexpr std::size_t kLineLimit = 64 * 1024 * 1024;

// Lines of a body read through a buffer of `buffer` bytes ("\n" or "\r\n" ends a line).
class LineReader {
 public:
  explicit LineReader(std::unique_ptr<ByteStream> body, std::size_t buffer = 8192, std::size_t line_limit = kLineLimit)
      : body_(std::move(body)), buffer_(buffer), line_limit_(line_limit) {}
  // The next line without its end; none at the end of the body (a last line without an end is given
  // first); the failure's text when a read failed or a line grew past the limit (the reader then
  // fails every later call too, since where the next line begins is unknown).
  Result<std::optional<std::string>, std::string> next_line();
  // Safe from another thread while a read waits.
  void cancel() { body_->cancel(); }

 private:
  std::unique_ptr<ByteStream> body_;
  std::size_t buffer_;
  std::size_t line_limit_;
  std::string pending_;
  std::size_t searched_ = 0;  // bytes of pending_ known to hold no line end
  std::optional<std::string> failed_;
  bool ended_ = false;
};

}  // namespace qv::core
