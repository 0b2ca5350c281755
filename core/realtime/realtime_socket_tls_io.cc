// The realtime socket's reads and writes of the TLS stream, for every WebSocket operation over TLS.
#include "core/realtime/realtime_socket_beast.h"

namespace qv::realtime {

void tls_read_some(TlsStream& stream, const BufferList<net::mutable_buffer>& buffers, IoHandler handler) {
  stream.async_read_some(buffers, std::move(handler));
}

void tls_write_some(TlsStream& stream, const BufferList<net::const_buffer>& buffers, IoHandler handler) {
  stream.async_write_some(buffers, std::move(handler));
}

}  // namespace qv::realtime
