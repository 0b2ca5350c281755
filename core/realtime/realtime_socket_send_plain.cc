// The realtime socket's writing of one message and its closing handshake, over plain TCP.
#include "core/realtime/realtime_socket_beast.h"

namespace qv::realtime {

QV_REALTIME_SOCKET_SEND(template, PlainWs)

}  // namespace qv::realtime
