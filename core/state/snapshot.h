#pragma once
// The state snapshot: the one record the page renders from, the answer to "state.get" and the body
// of every "state.changed" event. Built from the locked state; it owns copies of everything.

#include "core/state/core_state.h"
#include "platform/json/value.h"

namespace qv::core {

// Members in order: "app_badges", "last_transfer" and "transfer_error" (left out when absent),
// "embedded_available", "host_features", "shared", "device", "supported", "link", "sharing",
// "update", "theme".
json::Value build_state_snapshot(const CoreState& s);

// The shared windows that still exist on a desktop of the state, desktop by desktop.
json::Value sharing_windows(const CoreState& s);

}  // namespace qv::core
