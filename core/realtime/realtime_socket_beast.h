#pragma once
// The Beast side of RealtimeSocket, for the sources that make its operations (realtime_socket*.cc):
// one class for both stream types whose members are defined here and declared `extern template` below,
// so that each member is made for each stream type in exactly one of those sources (the list at the
// end says which). Every operation completes through one of three handler types, so each Beast
// operation is made once per stream type.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/realtime/realtime_connection.h"
#include "core/realtime/realtime_socket.h"
#include "platform/text/utf8.h"

namespace qv::realtime {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
namespace http = beast::http;

// Up to `kMax` buffers of a buffer sequence, held by value: one buffer sequence type for every read
// and write, whatever sequence the HTTP or WebSocket code hands over.
template <class Buffer>
class BufferList {
 public:
  static constexpr std::size_t kMax = 16;
  using value_type = Buffer;
  using const_iterator = const Buffer*;

  // The first `kMax` buffers of `buffers`; a write or read of some of the bytes may take fewer.
  template <class Buffers>
  explicit BufferList(const Buffers& buffers) {
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers) && size_ < kMax;
         ++it) {
      items_[size_++] = Buffer(*it);
    }
  }
  const Buffer* begin() const { return items_.data(); }
  const Buffer* end() const { return items_.data() + size_; }

 private:
  std::array<Buffer, kMax> items_{};
  std::size_t size_ = 0;
};

using TlsStream = beast::ssl_stream<net::ip::tcp::socket>;
using IoHandler = net::any_completion_handler<void(beast::error_code, std::size_t)>;

// The TLS stream's reads and writes, made once (realtime_socket_tls_io.cc) for every operation above them.
void tls_read_some(TlsStream& stream, const BufferList<net::mutable_buffer>& buffers, IoHandler handler);
void tls_write_some(TlsStream& stream, const BufferList<net::const_buffer>& buffers, IoHandler handler);
// What the end of the TLS session under a closing WebSocket hands up. A peer that goes on sending
// after our close (the rest of a message over the limit) or drops the connection without ending the
// session ends it as the TCP teardown's end of stream does, so the WebSocket end (a message too large,
// a close) is what the read or close reports, as over plain TCP; any other failure stays as it is.
beast::error_code tls_teardown_result(const beast::error_code& ec);

// What the server answers to the upgrade, as it arrives under the opening handshake. The status and
// headers of an answer that declines the upgrade are all the open needs: once its head is in, later
// reads end at once, so neither a body that never ends nor one past the HTTP reader's limit turns a
// refusal into a time-out or a failure.
struct HeadWatch {
  static constexpr std::size_t kHeadLimit = 64 * 1024;
  bool active = false;
  bool declined = false;  // a whole head came in, and it is not the switch
  std::string head;

  // Takes the first `n` bytes of `buffers`, just read.
  void took(const BufferList<net::mutable_buffer>& buffers, std::size_t n) {
    if (!active || declined) return;
    for (const auto& b : buffers) {
      if (n == 0 || head.size() >= kHeadLimit) break;
      const std::size_t k = std::min({n, b.size(), kHeadLimit - head.size()});
      head.append(static_cast<const char*>(b.data()), k);
      n -= k;
    }
    const auto end = head.find("\r\n\r\n");
    if (end == std::string::npos) return;
    head.resize(end + 4);
    // "HTTP/1.1 101 ..." is the switch; anything else that has a head declines.
    declined = !(head.size() > 12 && head.compare(9, 3, "101") == 0);
    if (!declined) active = false;
  }
};

// The TLS stream below the WebSocket. Its reads and writes go through `tls_read_some` and
// `tls_write_some` with one buffer sequence type and one handler type, so the TLS layer's operations
// (and the layer that gathers a write into one record) are made once, not once per buffer sequence
// and handler of each HTTP and WebSocket operation that reads or writes.
class TlsLayer {
 public:
  using next_layer_type = TlsStream;
  using executor_type = TlsStream::executor_type;

  TlsLayer(net::io_context& ioc, ssl::context& context) : next_(ioc, context) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  TlsStream& next_layer() noexcept { return next_; }
  const TlsStream& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return net::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [this](IoHandler h, const BufferList<net::mutable_buffer>& b) {
          if (!watch.active) return tls_read_some(next_, b, std::move(h));
          if (watch.declined) {
            return net::post(next_.get_executor(), [h = std::move(h)]() mutable {
              std::move(h)(beast::error_code(net::error::eof), 0);
            });
          }
          tls_read_some(next_, b, [this, b, h = std::move(h)](beast::error_code ec, std::size_t n) mutable {
            watch.took(b, n);
            std::move(h)(ec, n);
          });
        },
        handler, BufferList<net::mutable_buffer>(buffers));
  }
  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return net::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [this](IoHandler h, const BufferList<net::const_buffer>& b) { tls_write_some(next_, b, std::move(h)); },
        handler, BufferList<net::const_buffer>(buffers));
  }

  // See `PlainLayer::graceful`.
  bool graceful = false;
  HeadWatch watch;

  template <class Handler>
  friend void async_teardown(beast::role_type role, TlsLayer& stream, Handler&& handler) {
    net::async_compose<Handler, void(beast::error_code)>(Teardown{role, stream.next_, stream.graceful}, handler,
                                                         stream.next_);
  }
  friend void teardown(beast::role_type role, TlsLayer& stream, beast::error_code& ec) {
    using websocket::teardown;
    teardown(role, stream.next_, ec);
    ec = tls_teardown_result(ec);
  }

 private:
  // The TLS stream's teardown, its end read through `tls_teardown_result`; after a failure the TCP
  // socket is simply closed.
  struct Teardown {
    beast::role_type role;
    TlsStream& stream;
    bool graceful;
    bool started = false;
    template <class Self>
    void operator()(Self& self, beast::error_code ec = {}) {
      if (!started) {
        started = true;
        if (!graceful) {
          beast::error_code ignored;
          stream.next_layer().close(ignored);
          net::post(std::move(self));
          return;
        }
        using websocket::async_teardown;
        async_teardown(role, stream, std::move(self));
        return;
      }
      self.complete(graceful ? tls_teardown_result(ec) : beast::error_code{});
    }
  };

  TlsStream next_;
};

// The TCP socket below a plain WebSocket, with the teardown that ends the connection. After a closing
// handshake (`graceful`: the peer's Close was read, or this side sent one) the socket is shut for
// sending and read until the peer ends it, as usual; the connection's task bounds that wait itself.
// After a failure (a message over the limit, text that is not UTF-8, a protocol fault) the socket is
// closed at once, so that the read ends with that failure instead of waiting for a peer that may never
// answer.
class PlainLayer {
 public:
  using next_layer_type = net::ip::tcp::socket;
  using executor_type = next_layer_type::executor_type;

  explicit PlainLayer(net::io_context& ioc) : next_(ioc) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    if (!watch.active) return next_.async_read_some(buffers, std::forward<Handler>(handler));
    return net::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [this](IoHandler h, const BufferList<net::mutable_buffer>& b) {
          if (watch.declined) {
            return net::post(next_.get_executor(), [h = std::move(h)]() mutable {
              std::move(h)(beast::error_code(net::error::eof), 0);
            });
          }
          next_.async_read_some(b, [this, b, h = std::move(h)](beast::error_code ec, std::size_t n) mutable {
            watch.took(b, n);
            std::move(h)(ec, n);
          });
        },
        handler, BufferList<net::mutable_buffer>(buffers));
  }
  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

  bool graceful = false;
  HeadWatch watch;

  template <class Handler>
  friend void async_teardown(beast::role_type role, PlainLayer& stream, Handler&& handler) {
    net::async_compose<Handler, void(beast::error_code)>(Teardown{role, stream.next_, stream.graceful}, handler,
                                                         stream.next_);
  }
  friend void teardown(beast::role_type role, PlainLayer& stream, beast::error_code& ec) {
    using websocket::teardown;
    teardown(role, stream.next_, ec);
  }

 private:
  struct Teardown {
    beast::role_type role;
    next_layer_type& socket;
    bool graceful;
    bool started = false;
    template <class Self>
    void operator()(Self& self, beast::error_code ec = {}) {
      if (!started) {
        started = true;
        if (!graceful) {
          beast::error_code ignored;
          socket.close(ignored);
          net::post(std::move(self));
          return;
        }
        using websocket::async_teardown;
        async_teardown(role, socket, std::move(self));
        return;
      }
      self.complete(graceful ? ec : beast::error_code{});
    }
  };

  next_layer_type next_;
};

// No permessage-deflate (the client never offers it): no compression code is made.
using PlainWs = websocket::stream<PlainLayer, false>;
using TlsWs = websocket::stream<TlsLayer, false>;

struct TlsClient {
  ssl::context context{ssl::context::tls_client};
};

SocketStatus socket_status(const beast::error_code& ec);

// Completes an `Op` with the status of its error code.
struct Mark {
  Op* op;
  void operator()(const beast::error_code& ec) const {
    op->status = socket_status(ec);
    op->done = true;
  }
  void operator()(const beast::error_code& ec, std::size_t) const { (*this)(ec); }
  void operator()(const beast::error_code& ec, const net::ip::tcp::endpoint&) const { (*this)(ec); }
};

template <class Ws>
class BeastSocket final : public RealtimeSocket {
 public:
  static constexpr bool kTls = std::is_same_v<Ws, TlsWs>;

  explicit BeastSocket(net::io_context& ioc)
    requires(!kTls)
      : ws_(ioc) {}
  BeastSocket(net::io_context& ioc, std::shared_ptr<TlsClient> client)
    requires kTls
      : client_(std::move(client)), ws_(ioc, client_->context) {}

  bool tls() const override { return kTls; }
  // Takes over a connected stream socket in place of `connect` (plain sockets only).
  bool adopt(int fd)
    requires(!kTls)
  {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).assign(net::ip::tcp::v4(), fd, ec);
    return !ec;
  }
  void connect(const std::vector<https::IpAddress>& addresses, std::uint16_t port, Op& op) override;
  void secure(const std::string& host, Op& op) override;
  void open(const std::string& host_header, const std::string& target, const std::string& auth,
            const std::string& protocols, OpenOp& op) override;
  void start_relay() override;
  CloseFrame peer_close() const override;
  bool ending() const override;
  bool peer_closed() const override;
  void shut() override;
  void read(ReadOp& op) override;
  void write(bool text, const std::string& data, Op& op) override;
  void close(const CloseFrame& frame, Op& op) override;

 private:
  struct OpenDone {
    BeastSocket* self;
    OpenOp* op;
    void operator()(const beast::error_code& ec) const;
  };
  struct ReadDone {
    BeastSocket* self;
    ReadOp* op;
    void operator()(const beast::error_code& ec, std::size_t) const;
  };

  std::shared_ptr<TlsClient> client_;  // TLS: outlives the stream
  Ws ws_;
  bool peer_closed_ = false;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
};

template <class Ws>
void BeastSocket<Ws>::connect(const std::vector<https::IpAddress>& addresses, std::uint16_t port, Op& op) {
  std::vector<net::ip::tcp::endpoint> endpoints;
  for (const https::IpAddress& ip : addresses) {
    boost::system::error_code ec;
    auto address = net::ip::make_address(ip.text(), ec);
    if (ec) {
      op.status = SocketStatus::Failed;
      op.done = true;
      return;
    }
    endpoints.emplace_back(address, port);
  }
  net::async_connect(beast::get_lowest_layer(ws_), endpoints, Mark{&op});
}

template <class Ws>
void BeastSocket<Ws>::secure(const std::string& host, Op& op) {
  if constexpr (kTls) {
    auto& tls = ws_.next_layer().next_layer();
    if (!https::parse_ip(host)) SSL_set_tlsext_host_name(tls.native_handle(), host.c_str());
    tls.set_verify_callback(ssl::host_name_verification(host));
    tls.async_handshake(ssl::stream_base::client, Mark{&op});
  } else {
    op.status = SocketStatus::Ok;
    op.done = true;
  }
}

template <class Ws>
void BeastSocket<Ws>::OpenDone::operator()(const beast::error_code& ec) const {
  HeadWatch& watch = self->ws_.next_layer().watch;
  op->status = socket_status(ec);
  if (op->status == SocketStatus::Ok || op->status == SocketStatus::Declined) {
    op->http_status = self->response_.result_int();
    for (const auto& field : self->response_) {
      op->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
  } else if (watch.declined) {
    // The body of a refusal did not read (it never ended, or it passed the reader's limit): its head
    // still says what the server answered.
    http::response_parser<http::empty_body> head;
    head.eager(false);
    head.body_limit(boost::none);  // only the head is read here, whatever length it announces
    beast::error_code parsed;
    head.put(net::buffer(watch.head), parsed);
    if ((!parsed || parsed == http::error::need_more) && head.is_header_done()) {
      op->status = SocketStatus::Declined;
      op->http_status = head.get().result_int();
      for (const auto& field : head.get()) {
        op->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
    }
  }
  watch = HeadWatch{};
  op->done = true;
}

template <class Ws>
void BeastSocket<Ws>::open(const std::string& host_header, const std::string& target, const std::string& auth,
                           const std::string& protocols, OpenOp& op) {
  ws_.set_option(websocket::stream_base::decorator([auth, protocols](websocket::request_type& req) {
    req.set(http::field::user_agent, https::kUserAgent);
    req.set(http::field::authorization, auth);
    if (!protocols.empty()) req.set(http::field::sec_websocket_protocol, protocols);
  }));
  ws_.read_message_max(kByteLimit);
  ws_.auto_fragment(false);
  response_ = {};
  ws_.next_layer().watch = HeadWatch{};
  ws_.next_layer().watch.active = true;
  ws_.async_handshake(response_, host_header, target, OpenDone{this, &op});
}

template <class Ws>
void BeastSocket<Ws>::start_relay() {
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = kCloseLimit;  // the closing handshake
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws_.set_option(limits);
  ws_.write_buffer_bytes(64 * 1024);
  // The peer's Close, seen as a read meets it: what follows is its closing handshake, not a failure.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) {
      peer_closed_ = true;
      ws_.next_layer().graceful = true;
    }
  });
}

template <class Ws>
bool BeastSocket<Ws>::ending() const {
  return !ws_.is_open();
}

template <class Ws>
bool BeastSocket<Ws>::peer_closed() const {
  return peer_closed_;
}

template <class Ws>
CloseFrame BeastSocket<Ws>::peer_close() const {
  const auto& r = ws_.reason();
  return CloseFrame{static_cast<std::uint16_t>(r.code), std::string(r.reason.data(), r.reason.size())};
}

template <class Ws>
void BeastSocket<Ws>::shut() {
  beast::error_code ec;
  beast::get_lowest_layer(ws_).close(ec);
}

template <class Ws>
void BeastSocket<Ws>::ReadDone::operator()(const beast::error_code& ec, std::size_t) const {
  op->status = socket_status(ec);
  op->text = self->ws_.got_text();
  if (op->status == SocketStatus::Ok) op->data = beast::buffers_to_string(self->buffer_.data());
  self->buffer_.consume(self->buffer_.size());
  // The WebSocket layer checks text as its frames come, and a message whose last frame is empty can
  // end inside a character unseen: a text message is checked whole, and one that is not UTF-8 fails
  // the read as any other such text does, the socket closed at once.
  if (op->status == SocketStatus::Ok && op->text && !text::is_valid_utf8(op->data)) {
    op->status = SocketStatus::Failed;
    op->data.clear();
    self->shut();
  }
  op->done = true;
}

template <class Ws>
void BeastSocket<Ws>::read(ReadOp& op) {
  ws_.async_read(buffer_, ReadDone{this, &op});
}

template <class Ws>
void BeastSocket<Ws>::write(bool text, const std::string& data, Op& op) {
  ws_.text(text);
  ws_.async_write(net::buffer(data), Mark{&op});
}

template <class Ws>
void BeastSocket<Ws>::close(const CloseFrame& frame, Op& op) {
  ws_.next_layer().graceful = true;
  websocket::close_reason reason;
  if (frame.code != 0) {
    reason.code = frame.code;
    reason.reason = frame.reason;
  }
  ws_.async_close(reason, Mark{&op});
}

// Where each member is made: QV_REALTIME_SOCKET_<GROUP>(template, Ws) in the group's source, and
// QV_REALTIME_SOCKET_<GROUP>(extern template, Ws) here for every other source.
//   realtime_socket.cc          the TCP connect, the TLS handshake and the small settings (both types)
//   realtime_socket_open*.cc    the upgrade handshake (a source per type)
//   realtime_socket_read*.cc    reading a message (a source per type)
//   realtime_socket_send*.cc    writing a message and the closing handshake (a source per type)
#define QV_REALTIME_SOCKET_SETUP(how, Ws)                                                    \
  how void BeastSocket<Ws>::connect(const std::vector<https::IpAddress>&, std::uint16_t, Op&); \
  how void BeastSocket<Ws>::secure(const std::string&, Op&);                                 \
  how void BeastSocket<Ws>::start_relay();                                                   \
  how CloseFrame BeastSocket<Ws>::peer_close() const;                                        \
  how bool BeastSocket<Ws>::ending() const;                                                  \
  how bool BeastSocket<Ws>::peer_closed() const;                                             \
  how void BeastSocket<Ws>::shut();
#define QV_REALTIME_SOCKET_OPEN(how, Ws)                                                                      \
  how void BeastSocket<Ws>::open(const std::string&, const std::string&, const std::string&, const std::string&, \
                                 OpenOp&);
#define QV_REALTIME_SOCKET_READ(how, Ws) how void BeastSocket<Ws>::read(ReadOp&);
#define QV_REALTIME_SOCKET_SEND(how, Ws)                                \
  how void BeastSocket<Ws>::write(bool, const std::string&, Op&); \
  how void BeastSocket<Ws>::close(const CloseFrame&, Op&);

#define QV_REALTIME_SOCKET_ALL(how, Ws) \
  QV_REALTIME_SOCKET_SETUP(how, Ws)     \
  QV_REALTIME_SOCKET_OPEN(how, Ws)      \
  QV_REALTIME_SOCKET_READ(how, Ws)      \
  QV_REALTIME_SOCKET_SEND(how, Ws)
QV_REALTIME_SOCKET_ALL(extern template, PlainWs)
QV_REALTIME_SOCKET_ALL(extern template, TlsWs)

}  // namespace qv::realtime
