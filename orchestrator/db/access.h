#pragma once
// Who acts and on what: the MCP principal's account, the devices of an account and their tokens,
// revocation, workspace ownership, and which connected shells cannot show an app. Every operation
// takes the state and locks the database itself.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/definition/app_definition.h"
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

// Reloads the device workspace index after a revocation; by default refresh_device_workspace_index
// below.
using LayoutReloader = Result<void, CoreError> (*)(OrchestratorState&);

Result<std::string, CoreError> mcp_principal_account_id(OrchestratorState& state);
Result<std::string, CoreError> device_account_id(OrchestratorState& state, std::string_view device_id);
Result<std::optional<std::string>, CoreError> device_principal_account(OrchestratorState& state,
                                                                        std::string_view device_id);
Result<std::optional<DeviceIdentity>, CoreError> find_device_by_token(OrchestratorState& state,
                                                                      std::string_view token);
bool device_is_revoked(OrchestratorState& state, std::string_view device_id);
std::set<std::string> list_account_device_ids(OrchestratorState& state);
Result<std::vector<DeviceSummary>, CoreError> list_principal_devices(OrchestratorState& state);
Result<bool, CoreError> revoke_principal_device(OrchestratorState& state, std::string_view device_id,
                                                LayoutReloader reload = nullptr);
Result<bool, CoreError> mcp_owns_workspace(OrchestratorState& state, std::string_view workspace_id);
Result<bool, CoreError> device_owns_workspace(OrchestratorState& state, std::string_view device_id,
                                              std::string_view workspace_id);
std::vector<std::string> devices_unable_to_show_app(OrchestratorState& state, const def::Requires& requires_,
                                                    const std::vector<def::AssetDep>& assets);
bool shell_can_show_definition(OrchestratorState& state, std::string_view device_id,
                               const def::AppDefinition& definition);

// Whether a shell's record covers an app's requirements and asset dependencies: without a record
// only an app with no built-in asset and a block-set edition below 3; with one, the requirements and
// every "builtin-" asset in the same version.
bool device_supports_requirements(const std::optional<Supported>& supported, const def::Requires& requires_,
                                  const std::vector<def::AssetDep>& assets);

// Replaces the whole device workspace index with one loaded from the stored reports, holding the
// database lock while it takes the index lock. Any failure is SERVER_LAYOUT_INDEX_REFRESH_FAILED and
// leaves the old index in place.
Result<void, CoreError> refresh_device_workspace_index(OrchestratorState& state);

// What revocation drops of a device: its shared views, its window-control views and waiting requests
// (which fail at once with MCP_WINDOW_CONTROL_DEVICE_OFFLINE), and its pending store updates.
void drop_device_shares(OrchestratorState& state, std::string_view device_id);
void fail_device_window_controls(OrchestratorState& state, std::string_view device_id);
void cancel_device_store_updates(OrchestratorState& state, std::string_view device_id);

}  // namespace qv::orch
