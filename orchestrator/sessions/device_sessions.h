#pragma once
// What the server keeps of connected shells while they are connected, empty after a restart: the open
// event streams per device, the registry versions each stream announced, the support record a shell
// reported, and which device events each device asked for (layout sync, storage, app values,
// collections). Reached through the server's state with device_sessions(state).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/validation/supported.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/sessions/device_summary.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::orch {

using validation::Supported;

struct DeviceSessions {
  PoisonLock<IdMap<std::uint64_t>> open_device_streams;
  PoisonLock<IdMap<std::vector<std::uint32_t>>> device_stream_versions;
  PoisonLock<IdMap<std::optional<Supported>>> device_support;
  PoisonLock<IdSet> layout_sync_devices;
  PoisonLock<IdSet> storage_devices;
  PoisonLock<IdSet> app_value_devices;
  PoisonLock<IdSet> collection_devices;
};

DeviceSessions& device_sessions(OrchestratorState& state);

// The MCP principal's devices, marked connected while one of their streams is open.
Result<std::vector<DeviceSummary>, CoreError> list_principal_devices(OrchestratorState& state);

std::vector<std::string> devices_unable_to_show_app(OrchestratorState& state, const def::Requires& requires_,
                                                    const std::vector<def::AssetDep>& assets);
bool shell_can_show_definition(OrchestratorState& state, std::string_view device_id,
                               const def::AppDefinition& definition);

// Whether a shell's record covers an app's requirements and asset dependencies: without a record
// only an app with no built-in asset and a block-set edition below 3; with one, the requirements and
// every "builtin-" asset in the same version.
bool device_supports_requirements(const std::optional<Supported>& supported, const def::Requires& requires_,
                                  const std::vector<def::AssetDep>& assets);

}  // namespace qv::orch
