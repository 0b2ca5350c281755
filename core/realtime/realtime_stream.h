#pragma once
// The work of one realtime connection's thread: open the WebSocket to the server behind the app's
// OAuth connection with the stored login's token (refreshed once after a 401), report the outcome of
// the opening handshake, then carry messages both ways until the connection ends, and end it with one
// terminal item. It never reconnects.
//
// Settings: at most 8 MiB per incoming message, every outgoing frame written at once, 10 seconds for
// the opening handshake (connect, TLS and upgrade together) and 1 second for a closing one. The host
// name is resolved once and the connection goes to those addresses, wherever they are: the connection
// was registered by the user.

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data_runtime/backoff_gates.h"
#include "core/data_runtime/login_jobs.h"
#include "core/realtime/realtime_connection.h"
#include "platform/https/public_https.h"

namespace qv::realtime {

// The subprotocol the server accepted (none when it named none), or why the open failed.
using OpenResult = Result<std::optional<std::string>, CoreError>;

struct StreamStart {
  std::shared_ptr<RealtimeConnection> connection;
  std::shared_ptr<runtime::LoginsStore> logins;
  std::shared_ptr<runtime::BackoffGates> gates;
  // Tests: the resolver, which addresses count as public, and the CA file of a local TLS server.
  std::optional<https::TestSeam> seam;
  std::string path;
  std::vector<std::string> protocols;
  std::promise<OpenResult> open_result;  // set at most once
};

// Runs on the connection's own thread until the connection ends.
void realtime_stream_task(StreamStart start);

// The WebSocket address of a connection: the base address directly followed by `path` (nothing added
// between them), with "http" made "ws" and "https" made "wss". Any other scheme is refused.
struct SocketAddress {
  bool tls = false;
  std::string host;         // without brackets
  std::string host_header;  // the authority as the Host header carries it
  std::uint16_t port = 0;
  std::string target;       // path and query
};
std::optional<SocketAddress> socket_address(std::string_view base_url, std::string_view path);

}  // namespace qv::realtime
