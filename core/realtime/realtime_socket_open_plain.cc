// The realtime socket's upgrade handshake, over plain TCP.
#include "core/realtime/realtime_socket_beast.h"

namespace qv::realtime {

QV_REALTIME_SOCKET_OPEN(template, PlainWs)

}  // namespace qv::realtime
