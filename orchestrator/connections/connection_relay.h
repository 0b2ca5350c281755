#pragma once
// The relay of an app's HTTP request through a relay connection of its account: the route
// "/connections/{name}/request" of the device block, the connection lookup, the checks of the app's
// access and the connection's rules, and the outside exchange. HTTPS services are reached wherever
// their host resolves (the connection is the user's own setting), resolved once and pinned; "http"
// connections reach this machine's loopback address only. Redirects are never followed, the exchange has 60 seconds, the answer a size limit. The stored
// header values are added to the outside request and never returned.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/permission.h"
#include "contract/error/core_error.h"
#include "orchestrator/connections/connection_records.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/http/router.h"
#include "contract/error/http_failure.h"
#include "platform/https/public_https.h"

namespace qv::connections {

inline constexpr std::size_t kRelayRequestBodyLimit = 1048576;
inline constexpr std::uint64_t kRelayTextLimit = 16777216;
inline constexpr std::uint64_t kRelayBytesLimit = 20971520;

// What tests change: the time limit, and the resolver, CA file and port of HTTPS exchanges (the port
// also stands for every "http" connection's port when set).
struct RelayOptions {
  long timeout_ms = 60000;
  const https::TestSeam* seam = nullptr;
  std::function<bool()> stopped;  // true ends the exchange at once (the server stopping)
};

Result<ConnectionRecord, HttpFailure> load_relay_connection(orch::OrchestratorState& state, std::string_view account_id,
                                                           std::string_view name);
Result<ConnectionReply, HttpFailure> relay_connection_request(const ConnectionRecord& connection,
                                                             const ConnectionRequest& request, def::FileAccess access,
                                                             const RelayOptions& options = {});

// The reply with the length of the answer's body as it was received (before any decoding).
struct CountedReply {
  ConnectionReply reply;
  std::uint64_t body_bytes = 0;
};
// The same relay, also giving the received body's length.
Result<CountedReply, HttpFailure> relay_connection_request_counted(const ConnectionRecord& connection,
                                                                  const ConnectionRequest& request,
                                                                  def::FileAccess access,
                                                                  const RelayOptions& options = {});

// Adds POST "/connections/{name}/request" to the device block, with a request body of at most 1 MiB.
void add_connection_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::connections
