#pragma once
// The read side of an account's layout: the stored device reports of its devices, the "layout.snapshot"
// event of a device's account, one workspace in detail (which shells show it, their active desktops,
// each desktop's windows front to back with their folders and data problems) and one summary per
// workspace. Nothing here writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::devices {

struct StoredDeviceLayout {
  std::string device_id;
  std::string device_name;
  std::string reported_at;
  layout::DeviceLayout layout;
};

// {"device_id","device_name","permission","root_name"} of the reporting device when the folder was granted
// to this window (ids compared byte for byte); none otherwise.
std::optional<json::Value> window_folder_entry(const layout::AppWindow& window, const StoredDeviceLayout& report,
                                               const layout::LayoutFolder& folder);

// The reports of the account's devices that are not revoked, newest first, ties by device id.
Result<std::vector<StoredDeviceLayout>, CoreError> list_device_layouts(orch::OrchestratorState& state,
                                                                       std::string_view account_id);

// {"event":"layout.snapshot", "workspaces", "desktops", "windows", "desktop_shortcuts",
// "desktop_wallpapers"} of the device's account (the last two left out when empty).
Result<json::Value, CoreError> account_layout_snapshot(orch::OrchestratorState& state, std::string_view device_id);

// Of the MCP principal's account; nothing when it has no workspace with that id.
Result<std::optional<json::Value>, CoreError> get_workspace_detail(orch::OrchestratorState& state,
                                                                    std::string_view workspace_id);
Result<json::Value, CoreError> list_workspace_summaries(orch::OrchestratorState& state);

}  // namespace qv::devices
