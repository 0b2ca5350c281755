#include <utility>

#include "platform/http/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

namespace qv::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using asio::use_awaitable;

namespace {

struct Conn {
  explicit Conn(tcp::socket s) : stream(std::move(s)) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::optional<bhttp::request_parser<bhttp::empty_body>> head;
  // What is known of the current request's body.
  enum class Body { none, unread, read, broken } body = Body::none;
  // Touched only on the connection's strand.
  enum class Phase { idle, busy, streaming } phase = Phase::idle;
  bool stop_requested = false;
  std::function<void()> cancel_wait;
};

// The outcome of a task awaited by a connection: the task runs on its own and wakes the connection when it
// ends, or the wait is cancelled (server stop) and the task's outcome is dropped. Most handlers finish
// without suspending; their outcome is taken at once and no timer is made.
template <class T>
struct Bridge {
  std::mutex m;
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
  std::optional<asio::steady_timer> timer;  // made only when the connection has to wait
};

// `cancel`, when given, is what a server stop does to the wait: it asks the task to end soon and gives true
// (the wait goes on until it has ended), or gives false (the wait is dropped at once).
template <class T>
asio::awaitable<std::optional<T>> await_task(Task<T> task, std::shared_ptr<Conn> conn,
                                             std::function<bool()> cancel, std::shared_ptr<void> keep) {
  auto b = std::make_shared<Bridge<T>>();
  spawn(std::move(task), [b, keep](std::optional<T> v, std::exception_ptr e) {
    std::lock_guard lock(b->m);
    b->value = std::move(v);
    b->error = e;
    b->done = true;
    if (b->timer) asio::post(b->timer->get_executor(), [b] { b->timer->cancel(); });
  });
  bool wait = false;
  {
    std::lock_guard lock(b->m);
    if (!b->done) {
      b->timer.emplace(conn->stream.get_executor());
      b->timer->expires_at(asio::steady_timer::time_point::max());
      wait = true;
    }
  }
  if (wait) {
    if (cancel) {
      conn->cancel_wait = [b, cancel = std::move(cancel)] {
        if (!cancel()) b->timer->cancel();
      };
    }
    error_code ec;
    co_await b->timer->async_wait(asio::redirect_error(use_awaitable, ec));
    conn->cancel_wait = nullptr;
  }
  std::lock_guard lock(b->m);
  if (!b->done || b->error) co_return std::nullopt;
  co_return std::move(b->value);
}

// Awaiters are named locals holding plain pointers: some compilers destroy a temporary awaiter twice.
struct ReadAwaiter {
  Conn* conn;
  bhttp::request_parser<bhttp::string_body>* parser;
  error_code ec;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    bhttp::async_read(conn->stream, conn->buffer, *parser, [this, h](error_code e, std::size_t) {
      ec = e;
      h.resume();
    });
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
    ReadAwaiter read{conn.get(), &parser, {}};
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

 private:
  std::shared_ptr<Conn> conn_;
  std::chrono::steady_clock::duration timeout_;
};

bool quiet_error(const error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
         ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::bad_descriptor || ec == bhttp::error::partial_message;
}

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(Runtime& r, std::shared_ptr<const Router> ro, ServerOptions o)
      : runtime(r),
        io(*static_cast<asio::io_context*>(r.native())),
        router(std::move(ro)),
        options(std::move(o)),
        acceptor(asio::make_strand(io)) {}

  Runtime& runtime;
  asio::io_context& io;
  std::shared_ptr<const Router> router;
  ServerOptions options;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;

  std::mutex m;
  std::condition_variable cv;
  std::set<std::shared_ptr<Conn>> conns;
  bool stopping = false;
  bool accepting = true;

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> session(std::shared_ptr<Conn> conn);
  asio::awaitable<bool> write_stream(std::shared_ptr<Conn> conn, Response& res, unsigned version);
  asio::awaitable<void> linger(std::shared_ptr<Conn> conn);
  void forget(const std::shared_ptr<Conn>& conn) {
    std::lock_guard lock(m);
    conns.erase(conn);
    cv.notify_all();
  }
};

asio::awaitable<void> Server::Impl::accept_loop() {
  auto self = shared_from_this();
  for (;;) {
    tcp::socket socket(asio::make_strand(io));
    error_code ec;
    co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
    bool stop_now;
    {
      std::lock_guard lock(m);
      stop_now = stopping;
    }
    if (stop_now || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
      error_code ignored;
      socket.close(ignored);
      break;
    }
    if (ec) {
      // Out of descriptors and the like: wait a little instead of spinning.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto conn = std::make_shared<Conn>(std::move(socket));
    {
      // Checked under the same lock as `stop` takes its list, so no connection escapes a stop.
      std::lock_guard lock(m);
      if (stopping) break;
      conns.insert(conn);
    }
    asio::co_spawn(conn->stream.get_executor(), session(conn), asio::detached);
  }
  std::lock_guard lock(m);
  accepting = false;
  cv.notify_all();
}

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
    co_await bhttp::async_read_header(conn->stream, conn->buffer, *conn->head,
                                      asio::redirect_error(use_awaitable, ec));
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
        co_await bhttp::async_write(conn->stream, bad, asio::redirect_error(use_awaitable, ec));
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
    req.set_body_source(std::make_shared<ConnBody>(conn, options.body_timeout));

    auto answered = co_await await_task(router->handle(req), conn, nullptr, nullptr);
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
    out.prepare_payload();
    conn->stream.expires_after(options.write_timeout);
    co_await bhttp::async_write(conn->stream, out, asio::redirect_error(use_awaitable, ec));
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

asio::awaitable<bool> Server::Impl::write_stream(std::shared_ptr<Conn> conn, Response& res, unsigned version) {
  bhttp::response<bhttp::empty_body> out{static_cast<bhttp::status>(res.status), version};
  for (const auto& [name, value] : res.headers.all()) out.insert(name, value);
  out.keep_alive(false);
  out.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> serializer{out};
  error_code ec;
  conn->stream.expires_after(options.write_timeout);
  co_await bhttp::async_write_header(conn->stream, serializer, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return false;
  conn->phase = Conn::Phase::streaming;
  auto stream = res.stream;
  while (!conn->stop_requested) {
    // Named locals: no temporary that owns something is part of the awaited expression.
    std::function<bool()> cancel = [stream] { return stream->cancel(); };
    Task<std::optional<std::string>> next = stream->next();
    std::shared_ptr<void> keep = stream;
    auto chunk = co_await await_task(std::move(next), conn, std::move(cancel), std::move(keep));
    if (!chunk || !*chunk) break;
    if ((*chunk)->empty()) continue;
    conn->stream.expires_after(options.write_timeout);
    co_await asio::async_write(conn->stream, bhttp::make_chunk(asio::buffer(**chunk)),
                               asio::redirect_error(use_awaitable, ec));
    if (ec) co_return false;
  }
  conn->stream.expires_after(options.write_timeout);
  co_await asio::async_write(conn->stream, bhttp::make_chunk_last(), asio::redirect_error(use_awaitable, ec));
  co_return !ec;
}

qv::Result<std::unique_ptr<Server>, std::string> Server::start(Runtime& runtime, std::shared_ptr<const Router> router,
                                                              ServerOptions options) {
  auto impl = std::make_shared<Impl>(runtime, std::move(router), std::move(options));
  error_code ec;
  auto address = asio::ip::make_address(impl->options.address, ec);
  std::string where = impl->options.address + ":" + std::to_string(impl->options.port);
  if (ec) return qv::Err("cannot listen on " + where + ": " + ec.message());
  tcp::endpoint endpoint(address, impl->options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return qv::Err("cannot listen on " + where + ": " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  asio::co_spawn(impl->acceptor.get_executor(), impl->accept_loop(), asio::detached);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const noexcept { return impl_->port; }

std::string Server::url() const {
  auto address = impl_->options.address;
  if (address.find(':') != std::string::npos) address = "[" + address + "]";
  return "http://" + address + ":" + std::to_string(impl_->port);
}

void Server::stop() {
  auto impl = impl_;
  std::vector<std::shared_ptr<Conn>> conns;
  bool first;
  {
    std::lock_guard lock(impl->m);
    first = !impl->stopping;
    impl->stopping = true;
    conns.assign(impl->conns.begin(), impl->conns.end());
  }
  if (!first) {
    // Stopped before (or being stopped): only wait for the end, touching nothing of the loop.
    std::unique_lock lock(impl->m);
    impl->cv.wait(lock, [&] { return impl->conns.empty() && !impl->accepting; });
    return;
  }
  asio::post(impl->acceptor.get_executor(), [impl] {
    error_code ec;
    impl->acceptor.close(ec);
  });
  for (auto& conn : conns) {
    asio::post(conn->stream.get_executor(), [conn] {
      conn->stop_requested = true;
      if (conn->phase == Conn::Phase::idle) {
        error_code ec;
        conn->stream.socket().close(ec);
      } else if (conn->phase == Conn::Phase::streaming && conn->cancel_wait) {
        conn->cancel_wait();
      }
    });
  }
  std::unique_lock lock(impl->m);
  impl->cv.wait(lock, [&] { return impl->conns.empty() && !impl->accepting; });
}

}  // namespace qv::http
