#pragma once
// Writing one change set into an account's stored layout records, in one transaction: upserts that
// only touch what the account owns and skip what is already stored byte for byte, explicit and
// cascading deletes (never the account's last workspace), then the canonical set (every touched id as
// the server now holds it) and the applied set (what really changed). The caller sends
// "layout.changed" with the applied set when it is not empty, to the account's devices, before the
// database lock is released (so that every stream has the announcements in the order the sets were
// applied). For a device's own batch the device itself gets, in that same announcement, the whole
// canonical set instead, changed or not: the echo it waits for before it takes announcements of those
// records again (core/state/layout_echoes.h).

#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::devices {

enum class LayoutAnnouncement { ToAccount, WithSendersAnswer };

struct AppliedLayoutChanges {
  layout::LayoutChanges canonical;
  layout::LayoutChanges applied;
};

// With a device the account is the device's (a revoked or unknown device is
// SERVER_LAYOUT_CHANGE_DEVICE_NOT_FOUND), without one the MCP principal's. A window record is merged
// with the stored one part by part (window_merge.h). After the commit the
// storage items removed with deleted workspaces are announced and the device workspace index is
// reloaded; a failure of the reload is the result although the changes are stored.
Result<AppliedLayoutChanges, CoreError> apply_layout_changes(orch::OrchestratorState& state,
                                                             std::optional<std::string_view> device_id,
                                                             layout::LayoutChanges changes,
                                                             LayoutAnnouncement announcement = LayoutAnnouncement::ToAccount);

// STORAGE_VALUES_KIND_UNKNOWN / STORAGE_WORKSPACE_DELETE_DATABASE_FAILED of a failed removal of a
// workspace's storage items.
CoreError workspace_storage_cleanup_error(const std::optional<std::string>& key, const std::optional<std::string>& kind,
                                          const std::optional<std::string>& database_text);

}  // namespace qv::devices
