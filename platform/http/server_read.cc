// Reading from a connection: a request head, and the request's body only when a layer or handler asks for
// it (under the route's length limit and a time-out, answering "Expect: 100-continue" first).

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/http/server_impl.h"

namespace qv::http::server_detail {

namespace {

// Whether the body's reading is to end (asked from any thread) and whether a read is under way; the read
// is started and cancelled under the lock, so a cancel never meets the stream between the two.
struct BodyCancel {
  std::mutex m;
  bool requested = false;
  bool reading = false;
};

// Awaiters are named locals holding plain pointers: some compilers destroy a temporary awaiter twice.
struct ReadAwaiter {
  Conn* conn;
  bhttp::request_parser<bhttp::string_body>* parser;
  BodyCancel* cancel;
  error_code ec;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    std::lock_guard lock(cancel->m);
    if (cancel->requested) {
      ec = asio::error::operation_aborted;
      return false;
    }
    cancel->reading = true;
    bhttp::async_read(conn->stream, conn->buffer, *parser, [this, h](error_code e, std::size_t) {
      {
        std::lock_guard done(cancel->m);
        cancel->reading = false;
      }
      ec = e;
      h.resume();
    });
    return true;
  }
  error_code await_resume() const noexcept { return ec; }
};

struct WriteAwaiter {
  Conn* conn;
  std::string_view bytes;
  error_code ec;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    asio::async_write(conn->stream, asio::buffer(bytes.data(), bytes.size()), [this, h](error_code e, std::size_t) {
      ec = e;
      h.resume();
    });
  }
  error_code await_resume() const noexcept { return ec; }
};

class ConnBody final : public BodySource {
 public:
  ConnBody(std::shared_ptr<Conn> conn, std::chrono::steady_clock::duration timeout)
      : conn_(std::move(conn)), timeout_(timeout) {}

  Task<qv::Result<std::string, BodyError>> read_all(std::optional<std::size_t> limit) override {
    auto conn = conn_;
    if (conn->body != Conn::Body::unread || !conn->head) co_return std::string();
    bool cancelled;
    {
      std::lock_guard lock(cancel_->m);
      cancelled = cancel_->requested;
    }
    if (cancelled) {
      conn->body = Conn::Body::broken;
      co_return qv::Err(BodyError{BodyError::Kind::read_failed, "the reading was cancelled"});
    }
    auto& head = conn->head->get();
    if (limit) {
      auto length = conn->head->content_length();
      if (length && *length > *limit) {
        conn->body = Conn::Body::broken;
        co_return qv::Err(BodyError{BodyError::Kind::too_large, "length limit exceeded"});
      }
    }
    auto expect = head[bhttp::field::expect];
    if (!expect.empty() && beast::iequals(expect, "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      conn->stream.expires_after(timeout_);
      WriteAwaiter write{conn.get(), kContinue, {}};
      error_code wec = co_await write;
      if (wec) {
        conn->body = Conn::Body::broken;
        co_return qv::Err(BodyError{BodyError::Kind::read_failed, wec.message()});
      }
    }
    bhttp::request_parser<bhttp::string_body> parser(std::move(*conn->head));
    conn->head.reset();
    if (limit) parser.body_limit(*limit);
    else parser.body_limit(boost::none);
    conn->stream.expires_after(timeout_);
    ReadAwaiter read{conn.get(), &parser, cancel_.get(), {}};
    error_code ec = co_await read;
    conn->stream.expires_never();
    if (ec) {
      conn->body = Conn::Body::broken;
      if (ec == bhttp::error::body_limit)
        co_return qv::Err(BodyError{BodyError::Kind::too_large, "length limit exceeded"});
      co_return qv::Err(BodyError{BodyError::Kind::read_failed, ec.message()});
    }
    conn->body = Conn::Body::read;
    co_return std::move(parser.release().body());
  }

  std::function<void()> canceller() override {
    return [weak = std::weak_ptr<Conn>(conn_), cancel = cancel_] {
      {
        std::lock_guard lock(cancel->m);
        if (cancel->requested) return;
        cancel->requested = true;
        if (!cancel->reading) return;
      }
      auto conn = weak.lock();
      if (!conn) return;
      // On the connection's executor, and only while that read is still under way. The read is made of
      // several reads of the socket, and a cancel between two of them would find none to cancel: the
      // socket's receiving side is shut as well, so the next one ends at once (the reply can still go out).
      asio::post(conn->stream.get_executor(), [conn, cancel] {
        std::lock_guard lock(cancel->m);
        if (!cancel->reading) return;
        conn->stream.cancel();
        error_code ignored;
        conn->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_receive, ignored);
      });
    };
  }

 private:
  std::shared_ptr<Conn> conn_;
  std::chrono::steady_clock::duration timeout_;
  std::shared_ptr<BodyCancel> cancel_ = std::make_shared<BodyCancel>();
};

}  // namespace

asio::awaitable<error_code> read_head(Conn& conn) {
  error_code ec;
  co_await bhttp::async_read_header(conn.stream, conn.buffer, *conn.head, asio::redirect_error(use_awaitable, ec));
  co_return ec;
}

std::shared_ptr<BodySource> make_conn_body(std::shared_ptr<Conn> conn, std::chrono::steady_clock::duration timeout) {
  return std::make_shared<ConnBody>(std::move(conn), timeout);
}

}  // namespace qv::http::server_detail
