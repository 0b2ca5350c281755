/*
 * Answers questions about the shells of an account and puts events on the state's event channel.
 * Counting shells combines the account's device ids, the open stream counts and the workspace
 * index, while the window lookup searches the stored layouts of the principal's account.
 */
#include "orchestrator/devices/device_services.h"

#include "orchestrator/db/access.h"
#include "orchestrator/devices/workspace_queries.h"
#include "orchestrator/sessions/device_sessions.h"

namespace qv::devices {

std::size_t account_shell_connected(orch::OrchestratorState& state, std::optional<std::string_view> workspace_id) {
  // Fetched before the two locks below are taken, so this lookup does not run under them.
  const std::set<std::string> ids = orch::list_account_device_ids(state);
  auto streams = orch::device_sessions(state).open_device_streams.lock();
  if (!streams) return 0;
  auto index = state.device_workspace_index.lock();
  if (!index) return 0;
  std::size_t n = 0;
  for (const auto& [device, count] : **streams) {
    // A device adds one however many streams it has open: counts of 3, 1 and 0 for three devices
    // of the account give 2.
    if (count == 0 || !ids.count(device)) continue;
    if (workspace_id) {
      auto it = (*index)->find(device);
      // With a workspace given, a device that has no index entry is not counted.
      if (it == (*index)->end() || !it->second.count(*workspace_id)) continue;
    }
    ++n;
  }
  return n;
}

Result<std::optional<json::Value>, CoreError> reported_window_state(orch::OrchestratorState& state,
                                                                    std::string_view window_id) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto reports, list_device_layouts(state, account));
  // The first report that holds the window wins, in the order the list comes in. A window found
  // with no state gives an empty object, whereas a window in no report gives no value.
  for (const StoredDeviceLayout& r : reports) {
    for (const layout::AppWindow& w : r.layout.windows) {
      if (w.id != window_id) continue;
      json::Value out = json::Value::object();
      for (const auto& [k, v] : w.state) out.append_member(k, v);
      return std::optional<json::Value>(std::move(out));
    }
  }
  return std::optional<json::Value>();
}

void broadcast_all_devices_event(orch::OrchestratorState& state, json::Value event) {
  // The number that `send` returns is ignored, so having no listener is not an error.
  state.events.send(orch::DeviceEventEnvelope{std::move(event), std::string(), std::nullopt, false});
}

void send_device_event(orch::OrchestratorState& state, std::string_view account_id, std::string_view device_id,
                       json::Value event) {
  state.events.send(
      orch::DeviceEventEnvelope{std::move(event), std::string(account_id), std::string(device_id), true});
}

}  // namespace qv::devices
