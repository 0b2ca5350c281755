// The realtime socket's reads and writes of the TLS stream, for every WebSocket operation over TLS, and how
// the end of its TLS session reads.
#include "core/realtime/realtime_socket_beast.h"

#include <openssl/ssl.h>

namespace qv::realtime {

void tls_read_some(TlsStream& stream, const BufferList<net::mutable_buffer>& buffers, IoHandler handler) {
  stream.async_read_some(buffers, std::move(handler));
}

void tls_write_some(TlsStream& stream, const BufferList<net::const_buffer>& buffers, IoHandler handler) {
  stream.async_write_some(buffers, std::move(handler));
}

beast::error_code tls_teardown_result(const beast::error_code& ec) {
  if (ec == ssl::error::stream_truncated) return net::error::eof;
  if (ec.category() == net::error::get_ssl_category() &&
      ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY) {
    return net::error::eof;
  }
  return ec;
}

}  // namespace qv::realtime
