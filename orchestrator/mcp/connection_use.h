#pragma once
// The connections an app definition uses (its connection permissions) that the MCP account has not
// registered: upload_app warns about them.

#include <string>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"

namespace qv::mcp_tools {

// Sorted, each name once; no database read when the definition uses no connection.
Result<std::vector<std::string>, CoreError> missing_connections(orch::OrchestratorState& state,
                                                                const def::AppDefinition& definition);

}  // namespace qv::mcp_tools
