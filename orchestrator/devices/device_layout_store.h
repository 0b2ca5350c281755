#pragma once
// A shell's layout report, cut down to what its account owns and kept as the device's one stored
// report. A shell that does not follow layout sync brings workspaces the server has never seen under
// its account as legacy claims. The device's `last_active_at` moves only when its placement (active
// workspace, active desktops, granted folders) changed, and its entry in the device workspace index
// follows the stored report.

#include <string_view>

#include "contract/error/core_error.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"

namespace qv::devices {

// Kind "desktop" or "window"; any other kind is SERVER_LAYOUT_REPORT_TABLE_UNSUPPORTED.
Result<bool, CoreError> account_owns_layout_entity(sql::Connection& db, std::string_view account_id,
                                                   std::string_view kind, std::string_view id);

Result<void, CoreError> store_device_layout(orch::OrchestratorState& state, std::string_view device_id,
                                            const layout::DeviceLayout& report);

}  // namespace qv::devices
