// The realtime socket's reading of one message (and the answer to the peer's Close met on the way), over plain TCP.
#include "core/realtime/realtime_socket_beast.h"

namespace qv::realtime {

QV_REALTIME_SOCKET_READ(template, PlainWs)

}  // namespace qv::realtime
