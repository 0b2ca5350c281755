/*
 * Wraps app life cycle events in envelopes and puts them on the state's event channel, and works
 * out which events a stored publication needs. The account, target and last flag of the envelope
 * decide who receives it: an empty account means everyone, and the flag narrows delivery to the
 * target device. announce_publication chooses among the three senders, then groups the rewritten
 * windows by account, so the order of its sends is the order the shells see.
 */
#include "orchestrator/apps/app_events.h"

#include "contract/device_events/device_events.h"
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/lookups.h"
#include "orchestrator/storage/broadcast.h"

namespace qv::apps {

void broadcast_event_to_all(orch::OrchestratorState& state, json::Value event, std::optional<std::string> target) {
  state.events.send(orch::DeviceEventEnvelope{std::move(event), std::string(), std::move(target), false});
}

void broadcast_account_event_with_target(orch::OrchestratorState& state, json::Value event,
                                         std::optional<std::string> target, std::string_view account_id) {
  state.events.send(orch::DeviceEventEnvelope{std::move(event), std::string(account_id), std::move(target), false});
}

// The true flag makes the target a delivery filter; in the other two senders the target is just
// information carried to every receiver.
void send_device_event(orch::OrchestratorState& state, json::Value event, std::optional<std::string> target,
                       std::string_view account_id) {
  state.events.send(orch::DeviceEventEnvelope{std::move(event), std::string(account_id), std::move(target), true});
}

json::Value app_open_event(std::string_view app_id, const std::optional<std::string>& workspace_id) {
  return events::device_event_value(events::AppOpen{std::string(app_id), workspace_id});
}

json::Value layout_changed_event(const std::vector<AppWindow>& windows, const std::vector<std::string>& deleted) {
  events::LayoutChanged event;
  event.changes.windows = windows;
  event.changes.deleted_windows = deleted;
  return events::device_event_value(event);
}

namespace {

std::optional<std::string> target_of(const std::optional<OpenDevice>& device) {
  if (!device) return std::nullopt;
  return device->device_id;
}

// A set origin_device restricts delivery, but the device named in the envelope is still the one in
// opened_on.
void send_open(orch::OrchestratorState& state, std::string_view app_id, const PublicationNotice& notice) {
  json::Value event = app_open_event(app_id, notice.workspace_id);
  if (notice.origin_device) {
    send_device_event(state, std::move(event), target_of(notice.opened_on), notice.account_id);
  } else {
    broadcast_account_event_with_target(state, std::move(event), target_of(notice.opened_on), notice.account_id);
  }
}

}  // namespace

Result<void, CoreError> announce_publication(orch::OrchestratorState& state, const orch::RegistryApp& app,
                                             const PublishChanges& changes, const PublicationNotice& notice) {
  // A revived app or a newly written installation record counts as a change even when the
  // definition is the same, so those cases still announce app.published.
  if (changes.unchanged && !changes.revived && !changes.installation_written) {
    if (notice.open_wanted) send_open(state, app.app.id, notice);
    return Ok();
  }
  // With an open wanted and two rewritten windows, app.published goes out with open false and no
  // workspace or target; the layout changes follow, and app.open comes last. With no rewritten
  // windows, app.published carries the open itself.
  const bool deferred_open = notice.open_wanted && !changes.windows.empty();
  events::AppPublished event;
  codec::to_value(app, event.app);
  event.open = notice.open_wanted && !deferred_open;
  if (!deferred_open) event.workspace_id = notice.workspace_id;
  json::Value published = events::device_event_value(event);
  const std::optional<std::string> target = deferred_open ? std::nullopt : target_of(notice.opened_on);
  if (!notice.open_wanted) {
    broadcast_event_to_all(state, std::move(published), target);
  } else if (!notice.origin_device || deferred_open) {
    // A deferred open has no target here, so the event goes to the whole account; send_open
    // applies the device restriction later.
    broadcast_account_event_with_target(state, std::move(published), target, notice.account_id);
  } else {
    send_device_event(state, std::move(published), target, notice.account_id);
  }
  if (changes.windows.empty()) return Ok();

  // A vector keeps the accounts in first-seen order. Windows w1 of A, w2 of B and w3 of A become
  // A: w1, w3 and B: w2.
  std::vector<std::pair<std::string, std::vector<AppWindow>>> by_account;
  {
    // The database lock lasts for this block alone and is released before the layout events are
    // sent. All accounts are read before the first of those events, so a failed lookup sends none
    // of them.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    for (const AppWindow& w : changes.windows) {
      auto account = orch::query_window_account(*db, w.id);
      if (!account) return Err(err_server_app_publish_database_failed(app.app.id, account.error().text));
      auto it = std::find_if(by_account.begin(), by_account.end(),
                             [&](const auto& entry) { return entry.first == *account; });
      if (it == by_account.end()) {
        by_account.emplace_back(*account, std::vector<AppWindow>{});
        it = std::prev(by_account.end());
      }
      it->second.push_back(w);
    }
  }
  for (const auto& [account, windows] : by_account) {
    storage::broadcast_account_event(state, account, layout_changed_event(windows, {}));
  }
  if (deferred_open) send_open(state, app.app.id, notice);
  return Ok();
}

}  // namespace qv::apps
