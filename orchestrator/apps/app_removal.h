#pragma once
// Soft deletion of a registry app: `deleted_at` is set, the deleting account's windows of the app
// are closed, and every shell is told. Versions, installation record, storage, assets, secrets,
// comments and other accounts' windows stay; publishing the id again revives it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/core_error.h"
#include "orchestrator/apps/layout_writer.h"
#include "orchestrator/db/state.h"

namespace qv::apps {

struct RemoveRequest {
  std::optional<std::string> device_id;  // the calling shell; none for an agent
  std::optional<std::uint32_t> expected_current_version;
  bool allow_custom = false;
};

// The number of windows closed. The windows are closed through the layout service after the deletion
// is committed; a failure there is the result although the app stays deleted.
Result<std::uint32_t, CoreError> delete_registry_app(orch::OrchestratorState& state, std::string_view app_id,
                                                     const RemoveRequest& request, const LayoutWriter& layout);

}  // namespace qv::apps
