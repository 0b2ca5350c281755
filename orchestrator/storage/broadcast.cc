/*
 * Turns the outcome of a storage operation into what devices receive: a status and JSON body for
 * an error, or events for a change. The broadcast functions pick their events by the alternative
 * that the StorageChange holds, and all of them send through broadcast_account_event, which adds
 * the account id. Nothing here looks at the database, so a caller must commit the change before it
 * announces it.
 */
#include "orchestrator/storage/broadcast.h"

#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "orchestrator/db/builtin_apps.h"

namespace qv::storage {
namespace {

constexpr std::string_view kPrefix = "current_revision=";

// The standard error reply body of the server's routes: the error's JSON form.
std::string error_body(const CoreError& error) { return core_error_to_json(error); }

// Conflict has no case here, since both callers answer it with 409 beforehand; passed in, it would
// become 500.
int status_of(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidRequest: return 400;
    case ErrorCode::NotFound: return 404;
    default: return 500;
  }
}

}  // namespace

// Parses the first detail by its prefix: "current_revision=r7" gives r7, while an empty detail
// list or another prefix gives no revision.
std::optional<std::string> conflict_current_revision(const CoreError& error) {
  if (error.details.empty()) return std::nullopt;
  const std::string& first = error.details.front();
  if (first.size() < kPrefix.size() || first.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::string rest = first.substr(kPrefix.size());
  // The word null stands for "nothing stored", as revision_text in collections.cc writes it;
  // without this test a device would get it as if it were a real revision.
  if (rest == "null") return std::nullopt;
  return rest;
}

HttpReply storage_error_status(const CoreError& error) {
  if (error.code == ErrorCode::Conflict) {
    // The conflict body carries the whole error next to the parsed revision, unlike the app value
    // form below.
    return {409, codec::to_text(StorageConflictBody{conflict_current_revision(error), error})};
  }
  return {status_of(error.code), error_body(error)};
}

HttpReply app_value_error_status(const CoreError& error) {
  if (error.code == ErrorCode::Conflict) {
    // Only the current revision goes into this body; the error is left empty.
    return {409, codec::to_text(StorageConflictBody{conflict_current_revision(error), std::nullopt})};
  }
  return {status_of(error.code), error_body(error)};
}

void broadcast_account_event(orch::OrchestratorState& state, std::string_view account_id, json::Value event) {
  state.events.send(orch::DeviceEventEnvelope{std::move(event), std::string(account_id), std::nullopt});
}

void broadcast_storage_change(orch::OrchestratorState& state, std::string_view app_id, std::string_view account_id,
                              const StorageChange& change) {
  // A StorageMoved matches neither branch and sends nothing here; it needs the functions below,
  // which also take the two keys.
  if (const auto* changed = std::get_if<StorageChanged>(&change)) {
    // A changed item of a built-in app produces two events, first AppValueChanged and then
    // StorageChangedEvent; other apps get only the second.
    if (orch::is_builtin_app_id(app_id)) {
      broadcast_account_event(state, account_id,
                              events::device_event_value(events::AppValueChanged{
                                  std::string(app_id), changed->bucket_id,
                                  AppValueMeta{changed->item.key, changed->item.kind, changed->item.revision}}));
    }
    broadcast_account_event(state, account_id,
                            events::device_event_value(events::StorageChangedEvent{std::string(app_id), *changed}));
  } else if (const auto* snapshot = std::get_if<StorageSnapshot>(&change)) {
    broadcast_account_event(state, account_id,
                            events::device_event_value(events::StorageSnapshotEvent{std::string(app_id), *snapshot}));
  }
}

void broadcast_storage_moved(orch::OrchestratorState& state, std::string_view app_id, std::string_view account_id,
                             const StorageChange& change, std::string_view from_key, std::string_view to_key) {
  const auto* moved = std::get_if<StorageMoved>(&change);
  // A change of another kind is ignored without an error, so the caller need not test it first.
  if (!moved) return;
  broadcast_account_event(state, account_id,
                          events::device_event_value(events::StorageMovedEvent{
                              std::string(app_id), moved->bucket_id, moved->entry_id, std::string(from_key),
                              std::string(to_key), moved->revision}));
}

// Differs from broadcast_storage_moved in the event, which has no entry id. The app is not checked
// here, so the caller decides whether this event applies.
void broadcast_app_value_moved(orch::OrchestratorState& state, std::string_view app_id, std::string_view account_id,
                               const StorageChange& change, std::string_view from_key, std::string_view to_key) {
  const auto* moved = std::get_if<StorageMoved>(&change);
  if (!moved) return;
  broadcast_account_event(state, account_id,
                          events::device_event_value(events::AppValueMoved{std::string(app_id), moved->bucket_id,
                                                                            std::string(from_key), std::string(to_key),
                                                                            moved->revision}));
}

}  // namespace qv::storage
