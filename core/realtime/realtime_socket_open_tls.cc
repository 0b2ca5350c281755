// The realtime socket's upgrade handshake, over TLS.
#include "core/realtime/realtime_socket_beast.h"

namespace qv::realtime {

// Made here in plain code: clang leaves the implicit destructor of the upgrade's reply out of the
// instantiated handshake, and no other source makes it.
namespace {
[[gnu::used]] void destroy_reply(websocket::response_type* reply) { reply->~message(); }
}  // namespace

QV_REALTIME_SOCKET_OPEN(template, TlsWs)

}  // namespace qv::realtime
