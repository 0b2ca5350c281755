#pragma once
// The connections of the WebSocket test server (ws_test_server.cc) behind one stream type, its WebSocket
// side (ws_test_server_ws.cc) and its TLS side (ws_test_server_tls.cc), which is all that reads the TLS
// headers.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qv::realtime::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// The connection as the HTTP and WebSocket code sees it, over plain TCP or TLS alike: the reads and
// writes go to the concrete stream through a few virtual calls, so that the HTTP exchange and the
// WebSocket operations are made once for both kinds of connection instead of once per stream type.
class Connection {
 public:
  using executor_type = net::any_io_executor;
  static constexpr std::size_t kBuffers = 16;  // a write hands on at most this many buffers at once

  struct Link {
    virtual ~Link() = default;
    virtual executor_type executor() = 0;
    virtual std::size_t read(const net::mutable_buffer* b, std::size_t n, beast::error_code& ec) = 0;
    virtual std::size_t write(const net::const_buffer* b, std::size_t n, beast::error_code& ec) = 0;
    virtual void teardown(beast::role_type role, beast::error_code& ec) = 0;
    virtual void close(beast::error_code& ec) = 0;
  };

  explicit Connection(Link& link) : link_(&link) {}

  executor_type get_executor() { return link_->executor(); }
  // What `beast::get_lowest_layer` of the WebSocket reaches: dropping the connection closes the socket.
  void close(beast::error_code& ec) { link_->close(ec); }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    std::array<net::mutable_buffer, kBuffers> b;
    return link_->read(b.data(), gather(buffers, b), ec);
  }
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, beast::error_code& ec) {
    std::array<net::const_buffer, kBuffers> b;
    return link_->write(b.data(), gather(buffers, b), ec);
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    beast::error_code ec;
    const std::size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  friend void teardown(beast::role_type role, Connection& c, beast::error_code& ec) { c.link_->teardown(role, ec); }

 private:
  template <class Buffers, class Buffer>
  static std::size_t gather(const Buffers& buffers, std::array<Buffer, kBuffers>& out) {
    std::size_t n = 0;
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && n < kBuffers; ++it) {
      out[n++] = Buffer(*it);
    }
    return n;
  }

  Link* link_;
};

template <class Stream>
class StreamLink final : public Connection::Link {
 public:
  explicit StreamLink(Stream& stream) : stream_(stream) {}
  Connection::executor_type executor() override { return stream_.get_executor(); }
  std::size_t read(const net::mutable_buffer* b, std::size_t n, beast::error_code& ec) override {
    return stream_.read_some(std::span<const net::mutable_buffer>(b, n), ec);
  }
  std::size_t write(const net::const_buffer* b, std::size_t n, beast::error_code& ec) override {
    return stream_.write_some(std::span<const net::const_buffer>(b, n), ec);
  }
  void teardown(beast::role_type role, beast::error_code& ec) override {
    using websocket::teardown;
    teardown(role, stream_, ec);
  }
  void close(beast::error_code& ec) override { beast::get_lowest_layer(stream_).close(ec); }

 private:
  Stream& stream_;
};


// What the routes after the upgrade read and count.
struct WsCounters {
  const std::atomic<bool>& stopping;
  std::atomic<std::uint64_t>& messages;  // messages read by "/api/sink"
  std::atomic<std::uint64_t>& bytes;
};

// Answers the upgrade `req` (accepting `protocol` when it is not empty), then serves `route`.
void serve_websocket(Connection& stream, const http::request<http::string_body>& req, const std::string& protocol,
                     const std::string& route, const std::string& number, const WsCounters& counters);

// The server's certificate and key; throws when they cannot be read.
struct TlsServer;
std::shared_ptr<TlsServer> make_tls_server(const std::string& certificate_file, const std::string& key_file);
// Runs the server's side of the TLS handshake on `socket`, then `serve` over the secured connection.
void serve_tls(TlsServer& tls, tcp::socket socket, const std::function<void(Connection&)>& serve);

}  // namespace qv::realtime::testing
