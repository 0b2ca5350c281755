#pragma once
// The device events of the app life cycle: a publication announced, windows carried to a new
// version, an app deleted. Senders never fail; an event with no listening stream is lost. An
// envelope with an empty account goes to every connected device.

#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/apps/app_window.h"
#include "orchestrator/db/state.h"

namespace qv::apps {

struct PublishChanges;

void broadcast_event_to_all(orch::OrchestratorState& state, json::Value event);
void broadcast_account_event(orch::OrchestratorState& state, std::string_view account_id, json::Value event);

// {"event":"layout.changed","changes":{...}} with only the window lists filled.
json::Value layout_changed_event(const std::vector<AppWindow>& windows, const std::vector<std::string>& deleted);

// "app.published" to every device, then one "layout.changed" per account of the rewritten
// windows (accounts in the order their first window comes). A window whose account cannot be read
// is SERVER_APP_PUBLISH_DATABASE_FAILED; the publication stays stored.
Result<void, CoreError> announce_publication(orch::OrchestratorState& state, const orch::RegistryApp& app,
                                             const PublishChanges& changes);

}  // namespace qv::apps
