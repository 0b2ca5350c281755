// The realtime socket's upgrade handshake, over TLS.
#include "core/realtime/realtime_socket_beast.h"

namespace qv::realtime {

QV_REALTIME_SOCKET_OPEN(template, TlsWs)

}  // namespace qv::realtime
