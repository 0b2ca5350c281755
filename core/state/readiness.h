#pragma once
// Start-up readiness: whether a request that needs the server should still wait, may go ahead, or
// should give up, derived from the link status, the link in use, the connection epochs and the
// shutdown flag; waiters sleep on the core's change signal.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/state/core.h"

namespace qv::core {

enum class ReadinessPhase : std::uint8_t { Pending = 0, AwaitingConnections = 1, Connected = 2, NotConnected = 3 };

struct StartupReadiness {
  std::vector<json::Value> connections;
  ReadinessPhase link_phase = ReadinessPhase::NotConnected;
  ReadinessPhase connections_phase = ReadinessPhase::NotConnected;
};

// `link_status` is the state's link status, read by the caller under the state lock.
StartupReadiness startup_readiness(const Core& core, const LinkStatus& link_status);

enum class ReadinessFor : std::uint8_t { Link = 0, Connections = 1 };
// Blocks until the selected phase is Connected or NotConnected, and gives it.
ReadinessPhase wait_startup_ready(Core& core, ReadinessFor which);

// Blocks until an app-storage request for the window may go to the server: at once when not
// connected or when the window or its desktop is gone; while connected, once the layout was merged
// and the window's workspace is no longer pending.
void wait_workspace_synced(Core& core, std::string_view window_id);

}  // namespace qv::core
