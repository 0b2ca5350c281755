#pragma once
// The server's own state, shared by its sources: a connection, the server's inner part, the body reader
// handed to requests and the wait of a connection on a task. Only platform/http's server sources include
// it: it pulls in Asio and Beast, which the rest of the system never sees. The server is spread over a few
// files (accepting and stopping; a connection's session; reading; formatting replies; the one write), each
// Beast operation made in one of them, so that each file compiles in reasonable time.

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/http/server.h"
#include "platform/http/server_format.h"
#include "platform/http/server_write.h"
#include "platform/http/task.h"

namespace qv::http::server_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using asio::use_awaitable;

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
  // The peer closed (or broke) its side while a stream was waiting for its next value.
  bool peer_gone = false;
  std::function<void()> cancel_wait;
  // While a handler runs on a request with a body: ends the body's reading under way (or the coming
  // one) as failed, so that a stop does not wait for a peer that stalls in the middle of its body.
  std::function<void()> cancel_body;
  // A reply's head or a chunk's size line, and the buffers of the write under way (server_session.cc).
  std::string head_text;
  std::array<asio::const_buffer, 3> out;
};

// The body of the current request of a connection (server_read.cc), read when a layer or handler asks for it.
std::shared_ptr<BodySource> make_conn_body(std::shared_ptr<Conn> conn, std::chrono::steady_clock::duration timeout);

// Reading a request head (server_read.cc). Replies are written by the session (server_session.cc) as buffers
// formatted by server_format.h and written by the one write of server_write.h.
asio::awaitable<error_code> read_head(Conn& conn);

// Errors that end a connection without a word (the peer left, a time-out, a stop).
bool quiet_error(const error_code& ec);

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

}  // namespace qv::http::server_detail

namespace qv::http {

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  using Conn = server_detail::Conn;

  Impl(Runtime& r, std::shared_ptr<const Router> ro, ServerOptions o)
      : runtime(r),
        io(*static_cast<boost::asio::io_context*>(r.native())),
        router(std::move(ro)),
        options(std::move(o)),
        acceptor(boost::asio::make_strand(io)) {}

  Runtime& runtime;
  boost::asio::io_context& io;
  std::shared_ptr<const Router> router;
  ServerOptions options;
  boost::asio::ip::tcp::acceptor acceptor;
  std::uint16_t port = 0;

  std::mutex m;
  std::condition_variable cv;
  std::set<std::shared_ptr<Conn>> conns;
  bool stopping = false;
  bool accepting = true;
  // Set when accepting ended by itself (not by `stop`): the error's text, empty for none.
  std::optional<std::string> ended;

  boost::asio::awaitable<void> accept_loop();                        // server.cc
  // server_session.cc
  boost::asio::awaitable<void> session(std::shared_ptr<Conn> conn);
  boost::asio::awaitable<bool> write_stream(std::shared_ptr<Conn> conn, Response& res, unsigned version);
  static void watch_peer(std::shared_ptr<Conn> conn);
  boost::asio::awaitable<void> linger(std::shared_ptr<Conn> conn);
  void forget(const std::shared_ptr<Conn>& conn) {
    std::lock_guard lock(m);
    conns.erase(conn);
    cv.notify_all();
  }
};

}  // namespace qv::http
