#pragma once
// Requests and responses as route handlers and layers see them. Header names are kept in lower case.
// The body of a request is read on demand (`co_await req.read_body()`), so a layer can refuse a request
// before a single body byte is read.

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/task.h"

namespace qv::http {

inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;

class Headers {
 public:
  // Adds a header; the name is stored in lower case.
  void add(std::string_view name, std::string_view value);
  // Replaces every header of that name by one.
  void set(std::string_view name, std::string_view value);
  // The first value of the header (name in any case), or nothing.
  std::optional<std::string_view> get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& all() const noexcept { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

struct BodyError {
  enum class Kind { too_large, read_failed };
  Kind kind;
  std::string cause;  // "length limit exceeded" for too_large, else the transport's text
};

// Where a request's body comes from; the server provides one per request.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads the whole body, refusing one longer than `limit` bytes (no limit when absent).
  virtual Task<qv::Result<std::string, BodyError>> read_all(std::optional<std::size_t> limit) = 0;
  // What ends a reading of this body under way, or the next one, as a read failure: callable from any
  // thread for as long as anyone holds it; once the body has been read it does nothing.
  virtual std::function<void()> canceller() { return [] {}; }
};

// What tells a request's handler that its client has gone; the server provides one per request.
class ClientWatch {
 public:
  virtual ~ClientWatch() = default;
  // Calls `fn` once, on a runtime thread, when the client closes or breaks its connection while the request
  // is being answered; never once the answer is done.
  virtual void on_client_left(std::function<void()> fn) = 0;
};

// Values that layers attach to a request for the handlers after them, one per type.
class Attributes {
 public:
  template <class T>
  void set(T value) {
    for (auto& [type, any] : items_)
      if (type == typeid(T)) {
        any = std::move(value);
        return;
      }
    items_.emplace_back(typeid(T), std::move(value));
  }
  template <class T>
  const T* get() const {
    for (auto& [type, any] : items_)
      if (type == typeid(T)) return std::any_cast<T>(&any);
    return nullptr;
  }

 private:
  std::vector<std::pair<std::type_index, std::any>> items_;
};

class Request {
 public:
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the request target as sent
  std::string path;    // the target up to '?', not decoded
  std::string query;   // after '?', not decoded; empty when none
  Headers headers;
  Attributes attributes;
  // Route parameters in pattern order: `{name}` one decoded segment, `{*name}` the decoded rest.
  std::vector<std::pair<std::string, std::string>> params;
  // The limit of the body's reading; a body limit layer sets it, absent means no limit.
  std::optional<std::size_t> body_limit = kDefaultBodyLimit;

  std::optional<std::string_view> param(std::string_view name) const;

  // Reads the whole body under `body_limit` (or `limit` when given). Once read, the same bytes are given
  // again. A read failure other than the limit is reported once; later reads give an empty body.
  Task<qv::Result<std::string_view, BodyError>> read_body(std::optional<std::size_t> limit = std::nullopt);
  bool body_consumed() const noexcept { return state_ != BodyState::unread; }
  // What ends the body's reading under way (or the next one) as a read failure, from any thread: a
  // handler that waits for the body and for something else at once takes it before it reads.
  std::function<void()> body_canceller() const;

  // For a handler that waits for something else (a device's answer): `fn` is called once, on a runtime
  // thread, if the client leaves while the request is being answered. Only a request whose body has been
  // read (or that has none) is watched, and nothing is ever called for a request without a connection.
  void on_client_left(std::function<void()> fn) const {
    if (watch_) watch_->on_client_left(std::move(fn));
  }
  void set_client_watch(std::shared_ptr<ClientWatch> watch) { watch_ = std::move(watch); }

  void set_body_source(std::shared_ptr<BodySource> source) { source_ = std::move(source); }
  // Sets the body as already read (tests, and layers that rebuild a request).
  void set_body(std::string body);
  // Makes the next read fail once with `error` (a layer that read the body and passes its failure on).
  void fail_body_once(BodyError error);

 private:
  enum class BodyState { unread, read, failed };
  BodyState state_ = BodyState::unread;
  std::string body_;
  std::optional<BodyError> failure_;
  std::shared_ptr<BodySource> source_;
  std::shared_ptr<ClientWatch> watch_;
};

// A stream of body chunks written as they come (server-sent events). `next` gives the next chunk, or
// nothing at the end; the server awaits it between writes.
class ChunkStream {
 public:
  virtual ~ChunkStream() = default;
  virtual Task<std::optional<std::string>> next() = 0;
  // Makes a pending `next()`, and every later one, end soon with nothing. The server calls it when it stops,
  // then waits for that end, so that a stream waiting on a timer or a channel lets go of what it holds.
  // Called on any thread. A stream that cannot do this gives false: the server then stops waiting for its
  // `next()` and leaves that wait (and what it holds) to whatever would have woken it.
  virtual bool cancel() { return false; }
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::shared_ptr<ChunkStream> stream;  // when set, the body is streamed from it and `body` is unused

  static Response empty(int status);
  static Response text(int status, std::string body);  // text/plain; charset=utf-8
  static Response json(int status, std::string body);  // application/json
};

}  // namespace qv::http
