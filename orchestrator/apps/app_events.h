#pragma once
// The device events of the app life cycle: a publication announced, windows carried to a new
// version, an app deleted. Senders never fail; an event with no listening stream is lost. An
// envelope with an empty account goes to every connected device.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/apps/app_window.h"
#include "orchestrator/apps/open_device.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/db/state.h"

namespace qv::apps {

struct PublishChanges;

// (To the account's devices alone: storage::broadcast_account_event.)
// To every connected device; `target` names the device that is to open an app, if any.
void broadcast_event_to_all(orch::OrchestratorState& state, json::Value event,
                            std::optional<std::string> target = std::nullopt);
// To the account's devices, naming the one that is to open the app.
void broadcast_account_event_with_target(orch::OrchestratorState& state, json::Value event,
                                         std::optional<std::string> target, std::string_view account_id);
// To the target device of the account alone.
void send_device_event(orch::OrchestratorState& state, json::Value event, std::optional<std::string> target,
                       std::string_view account_id);

// {"event":"app.open","app_id":...} with "workspace_id" only when there is one.
json::Value app_open_event(std::string_view app_id, const std::optional<std::string>& workspace_id);

// {"event":"layout.changed","changes":{...}} with only the window lists filled.
json::Value layout_changed_event(const std::vector<AppWindow>& windows, const std::vector<std::string>& deleted);

// What a committed publication tells the shells, and where it opens.
struct PublicationNotice {
  bool open_wanted = false;
  std::optional<std::string> workspace_id;   // the accepted workspace
  std::optional<std::string> origin_device;  // the open is restricted to this device
  std::optional<OpenDevice> opened_on;
  std::string account_id;
};

// Nothing changed: only "app.open" when an open is wanted. Otherwise "app.published", then one
// "layout.changed" per account of the rewritten windows (accounts in the order their first window
// comes), then "app.open" when the open waited for those windows. A window whose account cannot be
// read is SERVER_APP_PUBLISH_DATABASE_FAILED; the publication stays stored.
Result<void, CoreError> announce_publication(orch::OrchestratorState& state, const orch::RegistryApp& app,
                                             const PublishChanges& changes, const PublicationNotice& notice);

}  // namespace qv::apps
