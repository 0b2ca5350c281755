#pragma once
// The approval step of pairing: an agent passes the code a shell shows; the shell's pending pairing gets
// a new device row of the MCP account and a token that its next poll collects.

#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"

namespace qv::mcp_tools {

struct ApprovedDevice {
  std::string device_id;
  std::string device_name;
};

// The code without white space and "-", in upper case.
std::string normalize_pairing_code(std::string_view code);

Result<ApprovedDevice, CoreError> approve_pairing(orch::OrchestratorState& state, std::string_view code);

}  // namespace qv::mcp_tools
