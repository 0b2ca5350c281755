#pragma once
// The WebSocket of one realtime connection, plain or over TLS, as the connection's thread drives it:
// every operation starts at once and completes on the thread's io_context by filling in its `Op` (or
// `ReadOp`, `OpenOp`) and setting `done`. The connection logic (realtime_stream.cc) sees no Beast type;
// each family of Beast operations is made in a source of its own (realtime_socket_*.cc), so that no
// single file instantiates the whole WebSocket client for both stream types.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/https/ip_address.h"
#include "platform/https/public_https.h"

namespace qv::realtime {

// The time a closing handshake gets.
inline constexpr std::chrono::seconds kCloseLimit{1};

// How an operation ended.
enum class SocketStatus : std::uint8_t {
  Ok,
  Declined,  // the upgrade was answered with another HTTP status
  Closed,    // the peer's Close frame was read (and answered)
  Eof,       // the peer ended the stream
  TooBig,    // an incoming message over the read limit
  Failed,    // anything else
};

struct Op {
  bool done = false;
  SocketStatus status = SocketStatus::Failed;
};

struct ReadOp : Op {
  bool text = false;
  std::string data;  // the message, when Ok
};

// The opening handshake's reply: its status and headers, when there was a reply.
struct OpenOp : Op {
  unsigned http_status = 0;
  https::HeaderList headers;
};

// A Close frame's code (0: none) and reason.
struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
};

// The client TLS settings of one connection's thread (verification of the peer against the system's
// roots, or against the CA file of a test server), made once and shared by its attempts.
struct TlsClient;
std::shared_ptr<TlsClient> make_tls_client(const std::string& ca_file);

class RealtimeSocket {
 public:
  virtual ~RealtimeSocket() = default;

  virtual bool tls() const = 0;
  // TCP to the first of `addresses` that answers, at `port`.
  virtual void connect(const std::vector<https::IpAddress>& addresses, std::uint16_t port, Op& op) = 0;
  // The TLS handshake, checking the certificate against `host` (and naming it, unless it is an IP address).
  virtual void secure(const std::string& host, Op& op) = 0;
  // The upgrade request with these headers (none empty but `protocols`), reading messages of at most
  // the connection's byte limit and writing every frame at once.
  virtual void open(const std::string& host_header, const std::string& target, const std::string& auth,
                    const std::string& protocols, OpenOp& op) = 0;
  // After the open: a second for a closing handshake, no idle limit, no pings.
  virtual void start_relay() = 0;
  virtual void read(ReadOp& op) = 0;
  // `data` stays untouched until the operation is done.
  virtual void write(bool text, const std::string& data, Op& op) = 0;
  // This side's Close: `frame.code` 0 sends an empty Close frame.
  virtual void close(const CloseFrame& frame, Op& op) = 0;
  // The code and reason of the Close frame the peer sent (code 0 when it named none).
  virtual CloseFrame peer_close() const = 0;
  // A read in progress has left the open connection: it met the peer's Close (`peer_closed`) or a
  // failure, and is ending the connection.
  virtual bool ending() const = 0;
  virtual bool peer_closed() const = 0;
  // Closes the TCP socket: every operation still running ends soon.
  virtual void shut() = 0;
};

std::unique_ptr<RealtimeSocket> make_plain_socket(boost::asio::io_context& ioc);
// A plain socket over `fd`, a stream socket already connected to its peer (taken over, closed with the
// socket), so that the upgrade and the frames can be fed to it directly; none when `fd` cannot be taken.
std::unique_ptr<RealtimeSocket> adopt_plain_socket(boost::asio::io_context& ioc, int fd);
std::unique_ptr<RealtimeSocket> make_tls_socket(boost::asio::io_context& ioc, std::shared_ptr<TlsClient> client);

}  // namespace qv::realtime
