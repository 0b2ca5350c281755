#pragma once
// The realtime host: the "connection.realtime" requests of app windows' client code. Per window one
// session (a fresh one closes the old one's connections); per session at most 4 connections, opening,
// open or closing; each connection on a thread of its own (realtime_stream.h) with the queues of
// realtime_connection.h. After every state change the host re-checks every connection (window gone or
// showing another app: 1008; hidden: 1001; its connection changed or its permission withdrawn: 1008),
// and a revoked link and the core's shutdown close them all (1008).

#include <memory>
#include <optional>

#include "core/data_runtime/login_jobs.h"
#include "core/realtime/realtime_access.h"
#include "core/state/binary_ops.h"
#include "core/state/core.h"
#include "platform/https/public_https.h"

namespace qv::realtime {

class RealtimeHost;

struct RealtimeOptions {
  std::shared_ptr<ConnectionAccess> access;       // none: core_connection_access
  std::shared_ptr<runtime::LoginsStore> logins;   // none: core::connection_logins
  std::optional<https::TestSeam> seam;            // tests only: resolver, public test, CA file
};

// Attaches the host as the core's realtime handler and byte handler, with its reactions (state changes,
// link revocation) and a shutdown step.
std::shared_ptr<RealtimeHost> attach_realtime(core::Core& core, RealtimeOptions options = {});

// The seven JSON operations.
Result<core::CoreResponse, CoreError> handle_realtime_request(RealtimeHost& host, core::CoreRequest request);
// "connection.realtime.read" and "connection.realtime.send" of the byte command.
Result<std::string, CoreError> realtime_binary_request(RealtimeHost& host, const core::BinaryRequest& request);

// The re-check of every connection against the state, the connection list and the permissions.
void realtime_sync_connections(RealtimeHost& host);
// Closes every connection of every window (1008) and forgets every session.
void realtime_close_all(RealtimeHost& host);

}  // namespace qv::realtime
