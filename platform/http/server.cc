// Listening, accepting and stopping. A connection's requests are answered in server_session.cc, read in
// server_read.cc; replies are formatted in server_format.cc and written in server_write.cc.

#include "platform/http/server.h"

#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/http/server_impl.h"

namespace qv::http {

using namespace server_detail;

namespace {

// Failures of one accept that leave the listener able to accept the next connection: a lack of
// descriptors or memory, and the network errors of a connection that failed before it was taken, which
// Linux hands to accept.
bool transient_accept_error(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EINTR: case EAGAIN:
    case EPERM: case ETIMEDOUT: case EPROTO: case ENOPROTOOPT: case ENETDOWN: case EHOSTDOWN: case ENONET:
    case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case ECONNRESET:
      return true;
    default:
      return false;
  }
}

}  // namespace

asio::awaitable<void> Server::Impl::accept_loop() {
  auto self = shared_from_this();
  std::optional<std::string> end;
  for (;;) {
    tcp::socket socket(asio::make_strand(io));
    error_code ec;
    co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
    bool stop_now;
    {
      std::lock_guard lock(m);
      stop_now = stopping;
    }
    if (stop_now) {
      error_code ignored;
      socket.close(ignored);
      break;
    }
    if (ec && !transient_accept_error(ec)) {
      // The listener itself failed (closed, shut down, no longer listening): serving has ended.
      end = ec.message();
      error_code ignored;
      socket.close(ignored);
      acceptor.close(ignored);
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
  if (!stopping) ended = end.value_or(std::string());
  cv.notify_all();
}

qv::Result<std::unique_ptr<Server>, std::string> Server::start(Runtime& runtime, std::shared_ptr<const Router> router,
                                                              ServerOptions options) {
  // The listener's socket (and the event loop's descriptor watch behind it, made with the first
  // socket) can fail to be made for want of descriptors or memory: that is a failure to listen.
  try {
    return start_listening(std::make_shared<Impl>(runtime, std::move(router), options));
  } catch (const std::exception& e) {
    return qv::Err("cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + e.what());
  }
}

qv::Result<std::unique_ptr<Server>, std::string> Server::start_listening(std::shared_ptr<Impl> impl) {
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

std::optional<std::string> Server::serving_ended() const {
  std::lock_guard lock(impl_->m);
  return impl_->ended;
}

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
        // Waiting for a request, or in the middle of its head.
        error_code ec;
        conn->stream.socket().close(ec);
      } else if (conn->phase == Conn::Phase::busy) {
        // A handler that reads a body a stalled peer sends no more of gets a failed read at once.
        if (conn->cancel_body) conn->cancel_body();
      } else if (conn->phase == Conn::Phase::streaming) {
        if (conn->cancel_wait) {
          conn->cancel_wait();
        } else {
          // A streamed body being written, to a peer that may not read it: the stop ends it at once
          // instead of waiting for the write's time-out.
          error_code ec;
          conn->stream.socket().close(ec);
        }
      }
    });
  }
  std::unique_lock lock(impl->m);
  impl->cv.wait(lock, [&] { return impl->conns.empty() && !impl->accepting; });
}

}  // namespace qv::http
