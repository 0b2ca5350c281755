#pragma once
// Who acts and on what: the MCP principal's account, the devices of an account and their tokens,
// workspace ownership and the device workspace index. Every operation takes the state and locks the
// database itself.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::orch {

struct DeviceIdentity {
  std::string id;
  std::string name;
  bool operator==(const DeviceIdentity&) const = default;
};

// The caller of an MCP request: no device for the local owner (the server's own token), and the
// workspace named by "x-quorvellanta-workspace" once it passed the ownership check.
struct McpPrincipal {
  std::optional<std::string> device_id;
  std::optional<std::string> workspace_id;
};

Result<std::string, CoreError> mcp_principal_account_id(OrchestratorState& state);
Result<std::string, CoreError> device_account_id(OrchestratorState& state, std::string_view device_id);
Result<std::optional<std::string>, CoreError> device_principal_account(OrchestratorState& state,
                                                                        std::string_view device_id);
Result<std::optional<DeviceIdentity>, CoreError> find_device_by_token(OrchestratorState& state,
                                                                      std::string_view token);
bool device_is_revoked(OrchestratorState& state, std::string_view device_id);
std::set<std::string> list_account_device_ids(OrchestratorState& state);
Result<bool, CoreError> mcp_owns_workspace(OrchestratorState& state, std::string_view workspace_id);
Result<bool, CoreError> device_owns_workspace(OrchestratorState& state, std::string_view device_id,
                                              std::string_view workspace_id);

// Replaces the whole device workspace index with one loaded from the stored reports, holding the
// database lock while it takes the index lock. Any failure is SERVER_LAYOUT_INDEX_REFRESH_FAILED and
// leaves the old index in place.
Result<void, CoreError> refresh_device_workspace_index(OrchestratorState& state);

}  // namespace qv::orch
