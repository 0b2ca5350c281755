#pragma once
// An account's named connections: the check and write of an agent's settings, the reads, the deletion,
// the device event that announces the list, and the lookups of upload and preview. Header values are
// sealed at rest under the server's per-user key (bound to the account, connection and header name), are
// opened only to build a relayed request, and never leave the server: only header names are returned.
// Agents act on the MCP principal's account, shells on their device's account.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/connections/connection_records.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::connections {

struct StoredConnection {
  ConnectionInfo info;
  std::vector<std::string> header_names;  // sorted by bytes
};

// The first failing rule: name, base URL, paths, then the kind's own rules (headers in name order).
Result<void, CoreError> validate_connection_settings(const SetConnectionArgs& args);

Result<StoredConnection, CoreError> upsert_connection(orch::OrchestratorState& state, const SetConnectionArgs& args);
Result<std::optional<ConnectionRecord>, CoreError> read_connection_record(orch::OrchestratorState& state,
                                                                         std::string_view account_id,
                                                                         std::string_view name);
Result<std::optional<ConnectionRecord>, CoreError> read_mcp_connection(orch::OrchestratorState& state,
                                                                      std::string_view name);
Result<std::vector<ConnectionRecord>, CoreError> list_connection_records(orch::OrchestratorState& state,
                                                                        std::string_view account_id);
Result<std::vector<ConnectionListing>, CoreError> list_mcp_connections(orch::OrchestratorState& state);
// True when a connection of that name was deleted.
Result<bool, CoreError> remove_connection(orch::OrchestratorState& state, std::string_view name);
Result<void, CoreError> broadcast_connections_snapshot(orch::OrchestratorState& state);
Result<std::vector<ConnectionInfo>, CoreError> device_connection_summary(orch::OrchestratorState& state,
                                                                        std::string_view device_id);
// The same list as a JSON array for a device's event stream; none when it cannot be read.
std::optional<json::Value> device_connection_summary_value(orch::OrchestratorState& state, std::string_view device_id);
// The connection names the definition's permissions use that the MCP principal's account lacks,
// sorted and without repeats.
Result<std::vector<std::string>, CoreError> missing_connections(orch::OrchestratorState& state,
                                                                const def::AppDefinition& definition);

// An HTTP field name: one or more token characters.
bool is_http_token(std::string_view name);

}  // namespace qv::connections
