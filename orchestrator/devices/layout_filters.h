#pragma once
// In-place cuts of layout record lists: each keeps, in order, the entries whose one text field
// passes (equals an id, or is in a set), releases the others, and allocates nothing.

#include <string_view>
#include <vector>

#include "orchestrator/db/device_layout.h"
#include "orchestrator/db/state.h"
#include "platform/json/value.h"

namespace qv::orch {

// The desktops whose record names this workspace (the record's field, not its row's column).
void keep_desktops_of_workspace(std::vector<json::Value>& desktops, std::string_view workspace_id);

// The report's lists, cut to the accepted ids.
void keep_listed_workspaces(DeviceLayout& layout, const IdSet& workspace_ids);
void keep_listed_desktops(DeviceLayout& layout, const IdSet& desktop_ids);
void keep_listed_windows(DeviceLayout& layout, const IdSet& window_ids);
void keep_folders_of_listed_windows(DeviceLayout& layout, const IdSet& window_ids);
void keep_data_errors_of_listed_windows(DeviceLayout& layout, const IdSet& window_ids);

}  // namespace qv::orch
