// The TLS side of the WebSocket test server: its certificate and the handshake.
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/realtime/tests/ws_test_server_connection.h"

namespace qv::realtime::testing {

namespace ssl = net::ssl;

// Its address stays fixed behind the shared_ptr, and the context has to outlive the streams that
// serve_tls makes from it.
struct TlsServer {
  ssl::context context{ssl::context::tls_server};
};

std::shared_ptr<TlsServer> make_tls_server(const std::string& certificate_file, const std::string& key_file) {
  auto tls = std::make_shared<TlsServer>();
  tls->context.use_certificate_chain_file(certificate_file);
  tls->context.use_private_key_file(key_file, ssl::context::pem);
  return tls;
}

// Blocks until `serve` returns. The Connection points at locals here, so `serve` must not keep it.
void serve_tls(TlsServer& tls, tcp::socket socket, const std::function<void(Connection&)>& serve) {
  beast::ssl_stream<tcp::socket> stream(std::move(socket), tls.context);
  beast::error_code ec;
  stream.handshake(ssl::stream_base::server, ec);
  // After a failed handshake, `serve` is not called and the socket closes with `stream`.
  if (ec) return;
  StreamLink<beast::ssl_stream<tcp::socket>> link(stream);
  Connection c(link);
  serve(c);
}

}  // namespace qv::realtime::testing
