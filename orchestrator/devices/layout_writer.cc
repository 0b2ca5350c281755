/*
 * Fills the app code's `LayoutWriter` with two functions, one applying layout changes and one
 * taking an account's layout snapshot.
 */
#include "orchestrator/devices/layout_writer.h"

#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/workspace_queries.h"

namespace qv::orch {
namespace {

// Adapts `apply_layout_changes` to the callback: only the `applied` part of a success is passed
// on, and errors go through unchanged.
Result<layout::LayoutChanges, CoreError> apply_and_keep_applied(OrchestratorState& state,
                                                                std::optional<std::string_view> device_id,
                                                                layout::LayoutChanges changes) {
  QV_TRY_ASSIGN(devices::AppliedLayoutChanges done, devices::apply_layout_changes(state, device_id, std::move(changes)));
  return std::move(done.applied);
}

}  // namespace

apps::LayoutWriter server_layout_writer() {
  return apps::LayoutWriter{&apply_and_keep_applied, &devices::account_layout_snapshot};
}

}  // namespace qv::orch
