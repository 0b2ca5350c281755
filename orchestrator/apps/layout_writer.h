#pragma once
// What the app life cycle needs of the layout service, which sits above it (the layout code uses the
// apps library): applying a change set to an account's stored layout, and the layout snapshot event
// of a device's account. The server hands in the real service; nothing here links to it.

#include <optional>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::apps {

struct LayoutWriter {
  // Applies the change set for the device's account (the MCP principal's without a device) and gives
  // the changes that really took effect, announced to the account's devices ("layout.changed").
  Result<layout::LayoutChanges, CoreError> (*apply)(orch::OrchestratorState& state,
                                                    std::optional<std::string_view> device_id,
                                                    layout::LayoutChanges changes) = nullptr;
  // {"event":"layout.snapshot", ...} of the device's account.
  Result<json::Value, CoreError> (*snapshot)(orch::OrchestratorState& state, std::string_view device_id) = nullptr;
};

}  // namespace qv::apps
