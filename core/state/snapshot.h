#pragma once
// The state snapshot: the one record the page renders from, the answer to "state.get" and the body
// of every "state.changed" event. Built from the locked state; it owns copies of everything.

#include "contract/shell_state/shell_state.h"
#include "core/state/core_state.h"
#include "platform/json/value.h"

namespace qv::core {

// The snapshot of the state, and the same as written.
StateSnapshot state_snapshot(const CoreState& s);
json::Value build_state_snapshot(const CoreState& s);

// The shared windows that still exist on a desktop of the state, desktop by desktop.
json::Value sharing_windows(const CoreState& s);

}  // namespace qv::core
