#pragma once
// Which device events reach one device, and in which form: the registry-version gates, the per-device
// preparation (addressing, account, layout sync, capability sets, connections, apps a shell can show,
// app openings, workspaces shown) and the cut of list kinds an older shell does not know. Nothing here
// fails towards anyone: whatever cannot be decided drops the event for this device.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/db/state.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/json/value.h"

namespace qv::devices {

// The registry version a kind needs: "window.control" 12, "store.update_requested" 17, preference
// events 13, comment events 14, everything else 0.
bool passes_registry_gate(std::string_view kind, std::uint32_t registry_version);

// The connections of a device's own account; none drops the connection list.
using ConnectionSummary = std::function<std::optional<json::Value>(orch::OrchestratorState&, std::string_view device_id)>;

std::optional<json::Value> prepare_event_for_device(orch::OrchestratorState& state, std::string_view device_id,
                                                    orch::DeviceEventEnvelope envelope,
                                                    const ConnectionSummary& connections);

// Empties the layout list kinds the version does not know; false when that left a layout change
// with nothing in it.
bool adapt_event_for_registry_version(std::uint32_t registry_version, json::Value& event);

// The apps a shell can show, each as it receives it, in the input order.
std::vector<orch::RegistryApp> filter_apps_for_device(std::vector<orch::RegistryApp> apps,
                                                      const std::optional<orch::Supported>& supported);

}  // namespace qv::devices
