// A connection's session: reads each request head, lets the router answer it and writes the reply (whole or
// streamed), until the peer leaves, a reply closes the connection or the server stops.

#include <cerrno>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

#include "platform/http/server_impl.h"

// GCC 12 pairs the allocation of Asio's coroutine frames (aligned_alloc, once inlined here) with their
// operator delete and warns of a mismatch; Asio frees those frames with the matching function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qv::http {

namespace server_detail {

bool quiet_error(const error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
         ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::bad_descriptor || ec == bhttp::error::partial_message;
}

namespace {

// Each reply as a list of buffers (kept in the connection) for its one write (server_write.h); the head of a
// whole reply and its body go out in one gathered write. Plain functions, not coroutines: the write they
// return starts when awaited, and everything it reads lives in the connection or the caller's frame.
asio::awaitable<error_code> write_reply(Conn& conn, const bhttp::response<bhttp::string_body>& reply) {
  format_head(conn.head_text, reply);
  const std::string& body = reply.body();
  conn.out = {asio::buffer(conn.head_text), asio::buffer(body)};
  return write_buffers(conn.stream, std::span<const asio::const_buffer>(conn.out.data(), body.empty() ? 1 : 2));
}

asio::awaitable<error_code> write_chunked_head(Conn& conn, const bhttp::response<bhttp::empty_body>& head) {
  format_head(conn.head_text, head);
  conn.out[0] = asio::buffer(conn.head_text);
  return write_buffers(conn.stream, std::span<const asio::const_buffer>(conn.out.data(), 1));
}

asio::awaitable<error_code> write_chunk(Conn& conn, std::string_view bytes) {
  format_chunk_size(conn.head_text, bytes.size());
  conn.out = {asio::buffer(conn.head_text), asio::buffer(bytes.data(), bytes.size()), asio::buffer("\r\n", 2)};
  return write_buffers(conn.stream, conn.out);
}

asio::awaitable<error_code> write_raw(Conn& conn, std::string_view bytes) {
  conn.out[0] = asio::buffer(bytes.data(), bytes.size());
  return write_buffers(conn.stream, std::span<const asio::const_buffer>(conn.out.data(), 1));
}

asio::awaitable<error_code> write_last_chunk(Conn& conn) {
  conn.out[0] = asio::buffer("0\r\n\r\n", 5);
  return write_buffers(conn.stream, std::span<const asio::const_buffer>(conn.out.data(), 1));
}

// A request's watch for its client leaving (Request::on_client_left). It looks at the connection only once a
// handler asks and the request's body is done, never reading from it: a wait for the socket to be readable,
// then a peek, which tells the client's end of the connection (or its failure) from a next request it sent.
// Everything but `on_client_left` runs on the connection's strand.
class ConnClientWatch : public ClientWatch, public std::enable_shared_from_this<ConnClientWatch> {
 public:
  explicit ConnClientWatch(std::weak_ptr<Conn> conn) : conn_(std::move(conn)) {}

  void on_client_left(std::function<void()> fn) override {
    std::unique_lock lock(m_);
    if (ended_) return;
    if (left_) {
      lock.unlock();
      fn();
      return;
    }
    callbacks_.push_back(std::move(fn));
    if (armed_) return;
    auto conn = conn_.lock();
    if (!conn) return;
    armed_ = true;
    asio::post(conn->stream.get_executor(), [self = shared_from_this(), conn] { self->watch(conn); });
  }

  // The answer is done: nothing is called any more, and the wait under way ends.
  void end(Conn& conn) {
    bool armed;
    {
      std::lock_guard lock(m_);
      ended_ = true;
      callbacks_.clear();
      armed = armed_;
    }
    error_code ignored;
    if (armed) conn.stream.socket().cancel(ignored);
  }

 private:
  bool over() {
    std::lock_guard lock(m_);
    return ended_ || left_;
  }
  void watch(const std::shared_ptr<Conn>& conn) {
    if (over()) return;
    // A body still to be read belongs to the handler; such a request is not watched.
    if (conn->body != Conn::Body::none && conn->body != Conn::Body::read) return;
    conn->stream.socket().async_wait(
        tcp::socket::wait_read,
        asio::bind_executor(conn->stream.get_executor(), [self = shared_from_this(), conn](error_code ec) {
          if (ec == asio::error::operation_aborted || self->over()) return;
          if (!ec) {
            char byte;
            const ssize_t n = ::recv(conn->stream.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0) return;  // the client sent more (its next request): it is still there
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
              self->watch(conn);
              return;
            }
          }
          self->leave();
        }));
  }
  void leave() {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard lock(m_);
      if (ended_ || left_) return;
      left_ = true;
      callbacks.swap(callbacks_);
    }
    for (auto& fn : callbacks) fn();
  }

  std::weak_ptr<Conn> conn_;
  std::mutex m_;
  std::vector<std::function<void()>> callbacks_;
  bool armed_ = false, ended_ = false, left_ = false;
};

}  // namespace

}  // namespace server_detail

using namespace server_detail;

asio::awaitable<void> Server::Impl::session(std::shared_ptr<Conn> conn) {
  auto self = shared_from_this();
  for (;;) {
    if (conn->stop_requested) break;
    conn->phase = Conn::Phase::idle;
    conn->head.emplace();
    conn->head->header_limit(static_cast<std::uint32_t>(options.header_limit));
    conn->head->body_limit(boost::none);
    conn->stream.expires_after(options.head_timeout);
    error_code ec;
    ec = co_await read_head(*conn);
    conn->phase = Conn::Phase::busy;
    if (ec) {
      if (!quiet_error(ec) && !conn->stop_requested) {
        bool too_big = ec == bhttp::error::header_limit;
        bhttp::response<bhttp::string_body> bad{too_big ? bhttp::status::request_header_fields_too_large
                                                        : bhttp::status::bad_request,
                                                11};
        bad.set(bhttp::field::content_type, "text/plain; charset=utf-8");
        bad.set(bhttp::field::connection, "close");
        bad.body() = too_big ? "Request head too large" : "Bad request";
        bad.prepare_payload();
        conn->stream.expires_after(options.write_timeout);
        ec = co_await write_reply(*conn, bad);
      }
      break;
    }
    conn->stream.expires_never();

    auto& head = conn->head->get();
    Request req;
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    for (const auto& field : head) req.headers.add(field.name_string(), field.value());
    bool keep_alive = head.keep_alive();
    unsigned version = head.version();
    conn->body = conn->head->is_done() ? Conn::Body::none : Conn::Body::unread;
    auto body = make_conn_body(conn, options.body_timeout);
    if (conn->body == Conn::Body::unread) conn->cancel_body = body->canceller();
    req.set_body_source(std::move(body));

    auto client_watch = std::make_shared<ConnClientWatch>(conn);
    req.set_client_watch(client_watch);
    auto answered = co_await await_task(router->handle(req), conn, nullptr, nullptr);
    conn->cancel_body = nullptr;
    client_watch->end(*conn);
    Response res = answered ? std::move(*answered) : Response::text(500, "Internal Server Error");

    bool body_done = conn->body == Conn::Body::none || conn->body == Conn::Body::read;
    if (res.stream) {
      co_await write_stream(conn, res, version);
      break;
    }
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(res.status), version};
    for (const auto& [name, value] : res.headers.all()) out.insert(name, value);
    bool keep = keep_alive && body_done && !conn->stop_requested;
    out.keep_alive(keep);
    out.body() = std::move(res.body);
    if (req.method == "HEAD") {
      // A HEAD reply carries no body; its length is the one the handler announced (what a GET would
      // send), or that of the body it made.
      if (!out.has_content_length()) out.content_length(out.body().size());
      out.body().clear();
    } else {
      out.prepare_payload();
    }
    conn->stream.expires_after(options.write_timeout);
    ec = co_await write_reply(*conn, out);
    if (ec) break;
    if (!keep) {
      if (!body_done) co_await linger(conn);
      break;
    }
  }
  error_code ignored;
  conn->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  conn->stream.socket().close(ignored);
  forget(conn);
}

// After refusing a request whose body was not read: stop sending, then read and drop what the client is
// still sending for a short while, so that it can read the reply before the connection closes.
asio::awaitable<void> Server::Impl::linger(std::shared_ptr<Conn> conn) {
  error_code ec;
  conn->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  conn->stream.expires_after(std::chrono::seconds(2));
  std::array<char, 16384> sink;
  std::size_t total = 0;
  while (!ec && total < (64u << 20)) {
    std::size_t n = co_await conn->stream.async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
    total += n;
  }
}

// While a reply streams, a read of the connection finds the peer leaving: a stream waiting for its next value
// ends at once instead of at the next write that fails. Nothing is read once the stream is over; what a peer
// sends meanwhile is dropped (a streamed reply closes its connection).
void Server::Impl::watch_peer(std::shared_ptr<Conn> conn) {
  auto sink = std::make_shared<std::array<char, 512>>();
  conn->stream.socket().async_read_some(
      asio::buffer(*sink), asio::bind_executor(conn->stream.get_executor(), [conn, sink](error_code ec, std::size_t) {
        if (conn->phase != Conn::Phase::streaming) return;
        if (!ec) {
          watch_peer(conn);
          return;
        }
        if (ec == asio::error::operation_aborted) return;
        conn->peer_gone = true;
        if (conn->cancel_wait) conn->cancel_wait();
      }));
}

// A streamed reply (server-sent events and the like): the head, then one chunk per value of the stream until it
// ends, the peer leaves or the server stops.
asio::awaitable<bool> Server::Impl::write_stream(std::shared_ptr<Conn> conn, Response& res, unsigned version) {
  bhttp::response<bhttp::empty_body> out{static_cast<bhttp::status>(res.status), version};
  for (const auto& [name, value] : res.headers.all()) out.insert(name, value);
  out.keep_alive(false);
  // A stream whose length is announced (a byte range of a file) goes out as it is; any other is chunked.
  const bool sized = res.headers.get("content-length").has_value();
  if (!sized) out.chunked(true);
  conn->stream.expires_after(options.write_timeout);
  error_code ec = co_await write_chunked_head(*conn, out);
  if (ec) co_return false;
  conn->phase = Conn::Phase::streaming;
  auto stream = res.stream;
  watch_peer(conn);
  // The watch ends with the stream, before anything else reads the connection.
  struct EndWatch {
    Conn& conn;
    ~EndWatch() {
      error_code ignored;
      conn.stream.socket().cancel(ignored);
    }
  } end_watch{*conn};
  while (!conn->stop_requested && !conn->peer_gone) {
    // Named locals: no temporary that owns something is part of the awaited expression.
    std::function<bool()> cancel = [stream] { return stream->cancel(); };
    Task<std::optional<std::string>> next = stream->next();
    std::shared_ptr<void> keep = stream;
    auto chunk = co_await await_task(std::move(next), conn, std::move(cancel), std::move(keep));
    if (!chunk || !*chunk) break;
    if ((*chunk)->empty()) continue;
    conn->stream.expires_after(options.write_timeout);
    if (sized) ec = co_await write_raw(*conn, **chunk);
    else ec = co_await write_chunk(*conn, **chunk);
    if (ec) co_return false;
  }
  if (sized || conn->peer_gone) co_return false;  // a sized stream closes after its bytes (or fewer, which aborts)
  conn->stream.expires_after(options.write_timeout);
  ec = co_await write_last_chunk(*conn);
  co_return !ec;
}

}  // namespace qv::http
