// The realtime socket's making, its TCP connect, TLS handshake and small settings.
#include "core/realtime/realtime_socket_beast.h"

namespace qv::realtime {

// Completions of every operation come through here. A code with no line of its own, such as the
// `operation_aborted` that `shut` causes, becomes Failed.
SocketStatus socket_status(const beast::error_code& ec) {
  if (!ec) return SocketStatus::Ok;
  if (ec == websocket::error::upgrade_declined) return SocketStatus::Declined;
  if (ec == websocket::error::closed) return SocketStatus::Closed;
  if (ec == net::error::eof) return SocketStatus::Eof;
  if (ec == websocket::error::message_too_big) return SocketStatus::TooBig;
  return SocketStatus::Failed;
}

std::shared_ptr<TlsClient> make_tls_client(const std::string& ca_file) {
  auto client = std::make_shared<TlsClient>();
  client->context.set_verify_mode(ssl::verify_peer);
  // A failed load is not reported here: under `verify_peer`, a server whose chain reaches no
  // loaded root fails the handshake in `secure`.
  boost::system::error_code ec;
  if (!ca_file.empty()) client->context.load_verify_file(ca_file, ec);
  else client->context.set_default_verify_paths(ec);
  return client;
}

std::unique_ptr<RealtimeSocket> make_plain_socket(net::io_context& ioc) {
  return std::make_unique<BeastSocket<PlainWs>>(ioc);
}

std::unique_ptr<RealtimeSocket> adopt_plain_socket(net::io_context& ioc, int fd) {
  auto socket = std::make_unique<BeastSocket<PlainWs>>(ioc);
  // When `adopt` fails, the descriptor was not taken over and stays the caller's to close.
  if (!socket->adopt(fd)) return nullptr;
  return socket;
}

// `client` must not be null: the stream is built on its context, which the socket keeps alive by
// sharing ownership.
std::unique_ptr<RealtimeSocket> make_tls_socket(net::io_context& ioc, std::shared_ptr<TlsClient> client) {
  return std::make_unique<BeastSocket<TlsWs>>(ioc, std::move(client));
}

// With `template` as `how`, these define the members that the header declares `extern template`;
// without them the link fails.
QV_REALTIME_SOCKET_SETUP(template, PlainWs)
QV_REALTIME_SOCKET_SETUP(template, TlsWs)

}  // namespace qv::realtime
