/*
 * Clears what a departing device left in the shared-window tables; both functions match on the
 * device half of the (device, window) key and do nothing if the lock fails.
 */
#include "orchestrator/sessions/shared_windows.h"

#include "contract/error/catalogue_gen.h"

namespace qv::orch {

SharedWindows& shared_windows(OrchestratorState& state) { return state.features.get<SharedWindows>(); }

void drop_device_shares(OrchestratorState& state, std::string_view device_id) {
  auto views = shared_windows(state).shared_views.lock();
  if (!views) return;
  std::erase_if(**views, [&](const auto& entry) { return entry.first.first == device_id; });
}

void fail_device_window_controls(OrchestratorState& state, std::string_view device_id) {
  auto wc = shared_windows(state).window_control.lock();
  if (!wc) return;
  std::erase_if((*wc)->windows, [&](const auto& entry) { return entry.first.first == device_id; });
  // Only kept entries advance the iterator, since erase already returns the next one.
  for (auto it = (*wc)->requests.begin(); it != (*wc)->requests.end();) {
    PendingWindowControl& pending = it->second;
    if (pending.device_id != device_id) {
      ++it;
      continue;
    }
    // An empty reply was already used, so that request is just removed. Sending precedes the erase
    // because pending refers into the map.
    if (pending.reply) pending.reply->send(err_mcp_window_control_device_offline(pending.device_name, pending.device_id));
    it = (*wc)->requests.erase(it);
  }
}

}  // namespace qv::orch
