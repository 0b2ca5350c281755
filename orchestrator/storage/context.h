#pragma once
// The stored state that app authors show to agents in a workspace view: every md entry as
// metadata and every json entry marked for the agent's context with its value, for every
// registry app that declares storage.

#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::storage {

Result<std::vector<json::Value>, CoreError> app_storage_context(orch::OrchestratorState& state,
                                                                std::string_view workspace_id);

}  // namespace qv::storage
