#pragma once
// Revoking one of the MCP principal's devices: the device row is marked revoked (the first time is
// kept), its stored layout report is deleted, the device workspace index is reloaded, and what the
// server kept of it while connected (shared views, window controls, waiting store updates) is dropped.

#include <string_view>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::devices {

// Reloads the device workspace index after a revocation; by default orch::refresh_device_workspace_index.
using LayoutReloader = Result<void, CoreError> (*)(orch::OrchestratorState&);

// True when a device of the principal's account was revoked (again); false for any other device.
Result<bool, CoreError> revoke_principal_device(orch::OrchestratorState& state, std::string_view device_id,
                                                LayoutReloader reload = nullptr);

}  // namespace qv::devices
