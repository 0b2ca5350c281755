#pragma once
// What the rest of the server asks of connected shells and their reports: how many connected shells
// of the MCP principal's account show a workspace, a window's state as the newest report holds it, and
// the senders of device events addressed to every stream or to one device.

#include <cstddef>
#include <optional>
#include <string_view>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::devices {

// Connected devices of the principal's account; with a workspace id only those whose index entry holds
// it. A failure to read the account's devices counts as none.
std::size_t account_shell_connected(orch::OrchestratorState& state, std::optional<std::string_view> workspace_id);

// The `state` map (as an object) of the first window with that id in the account's reports, newest
// report first; none when no report has it.
Result<std::optional<json::Value>, CoreError> reported_window_state(orch::OrchestratorState& state,
                                                                    std::string_view window_id);

// To every open stream; each decides for its own device.
void broadcast_all_devices_event(orch::OrchestratorState& state, json::Value event);
// To one device of the account alone.
void send_device_event(orch::OrchestratorState& state, std::string_view account_id, std::string_view device_id,
                       json::Value event);

}  // namespace qv::devices
