/*
 * Carries a store update as a round trip between two calls that meet in one table of waiting
 * requests. request_store_update picks a device, stores an entry holding a one-shot sender, sends
 * the event and suspends on the receiver. The device's POST comes in as a separate request, and
 * complete_store_update passes its outcome to that sender, which resumes the first call. The
 * table's lock guards the entries, and whoever uses the sender first under it decides the outcome.
 */
#include "orchestrator/apps/store_updates.h"

#include <algorithm>

#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/app_events.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/http/channel.h"
#include "platform/http/layers.h"
#include "platform/text/uuid.h"

namespace qv::apps {

using orch::OrchestratorState;

namespace {

// Seen later wins, a device never seen ranking lowest; equal times go to the greater name (both compared
// as text). A device that ties on both wins over an earlier one of the list.
bool ranks_at_least(const orch::DeviceSummary& d, const orch::DeviceSummary& best) {
  // Presence is compared first, so the next line dereferences just when both times exist; two
  // empty ones compare equal and fall through to the name. With A seen at 10:00, B at 11:00 and C
  // not seen, B outranks A and A outranks C.
  if (d.last_seen_at.has_value() != best.last_seen_at.has_value()) return d.last_seen_at.has_value();
  if (d.last_seen_at != best.last_seen_at) return *d.last_seen_at > *best.last_seen_at;
  return d.name >= best.name;
}

// Removes the request's entry when the waiting call ends, however it ends.
struct PendingRemoval {
  OrchestratorState* state;
  std::string request_id;
  ~PendingRemoval() {
    // After a normal answer the entry is still in the table with its sender used up, and this
    // erase removes it. After a cancel it is already gone and the erase finds nothing.
    if (auto updates = pending_store_updates(*state).lock()) (*updates)->erase(request_id);
  }
};

// Moves the strings out of `answer`. A StoreUpdateFailed matches no branch and would leave the
// status at its default, so request_store_update returns it as an error before calling this.
decl::UpdateAppFromStoreResult tool_result(decl::StoreUpdateResult& answer, std::string request_id,
                                           std::string device_id, std::string app_id) {
  decl::UpdateAppFromStoreResult out{std::move(request_id), std::move(device_id), std::move(app_id)};
  if (auto* installed = std::get_if<decl::StoreUpdateInstalled>(&answer)) {
    out.status = decl::StoreUpdateStatus::Installed;
    out.origin = std::move(installed->origin);
    out.version = installed->version;
  } else if (auto* unchanged = std::get_if<decl::StoreUpdateUnchanged>(&answer)) {
    out.status = decl::StoreUpdateStatus::Unchanged;
    out.origin = std::move(unchanged->origin);
    out.version = unchanged->version;
  } else if (auto* consent = std::get_if<decl::StoreUpdateConsentRequired>(&answer)) {
    out.status = decl::StoreUpdateStatus::ConsentRequired;
    out.consent_request_id = std::move(consent->consent_request_id);
  }
  return out;
}

}  // namespace

Result<orch::DeviceSummary, CoreError> choose_store_update_device(OrchestratorState& state,
                                                                  std::optional<std::string_view> principal_device,
                                                                  std::optional<std::string_view> requested_device,
                                                                  std::optional<std::string_view> workspace_id) {
  QV_TRY_ASSIGN(std::vector<orch::DeviceSummary> devices, orch::list_principal_devices(state));
  auto listed = [&](std::string_view id) -> const orch::DeviceSummary* {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const orch::DeviceSummary& d) { return d.id == id; });
    return it == devices.end() ? nullptr : &*it;
  };
  // Points into `devices`, which must stay unchanged until the copy is returned.
  const orch::DeviceSummary* taken = nullptr;
  if (requested_device) {
    if (principal_device && *principal_device != *requested_device) return Err(err_mcp_store_update_device_forbidden());
    taken = listed(*requested_device);
    if (!taken) return Err(err_mcp_store_update_device_forbidden());
  } else if (principal_device) {
    taken = listed(*principal_device);
    if (!taken) return Err(err_mcp_store_update_device_forbidden());
  } else {
    // A failed ownership lookup drops the candidate instead of ending the search, so one
    // unreadable device does not block the others.
    for (const orch::DeviceSummary& d : devices) {
      if (!d.connected) continue;
      if (workspace_id) {
        auto owns = orch::device_owns_workspace(state, d.id, *workspace_id);
        if (!owns || !*owns) continue;
      }
      if (!taken || ranks_at_least(d, *taken)) taken = &d;
    }
    if (!taken) return Err(err_mcp_store_update_device_required());
  }
  // Here a failed lookup is an error, unlike in the loop. This covers the requested and the
  // caller's own device, which skipped the loop's ownership test, and also requires that the
  // principal owns the workspace.
  if (workspace_id) {
    QV_TRY_ASSIGN(bool principal_owns, orch::mcp_owns_workspace(state, *workspace_id));
    if (!principal_owns) return Err(err_mcp_store_update_device_forbidden());
    QV_TRY_ASSIGN(bool device_owns, orch::device_owns_workspace(state, taken->id, *workspace_id));
    if (!device_owns) return Err(err_mcp_store_update_device_forbidden());
  }
  // Comes after the ownership checks, so a device outside the workspace is reported as forbidden
  // even when it is offline too.
  if (!taken->connected || orch::device_is_revoked(state, taken->id)) {
    return Err(err_mcp_store_update_device_offline(taken->name, taken->id));
  }
  return *taken;
}

orch::PoisonLock<orch::IdMap<PendingStoreUpdate>>& pending_store_updates(OrchestratorState& state) {
  return state.features.get<StoreUpdateTables>().requests;
}

void cancel_device_store_updates(OrchestratorState& state, std::string_view device_id) {
  auto updates = pending_store_updates(state).lock();
  if (!updates) return;
  for (auto it = (*updates)->begin(); it != (*updates)->end();) {
    PendingStoreUpdate& pending = it->second;
    if (pending.device_id != device_id) {
      ++it;
      continue;
    }
    if (pending.reply) pending.reply->send(err_mcp_store_update_device_offline(pending.device_name, pending.device_id));
    // erase returns the following entry, so the loop must not advance in this branch.
    it = (*updates)->erase(it);
  }
}

// One version of 17 or above is enough: announced versions 16 and 17 give true, 16 alone gives
// false. No announced version, or a failed lock, counts as unsupported.
bool device_supports_store_updates(OrchestratorState& state, std::string_view device_id) {
  auto versions = orch::device_sessions(state).device_stream_versions.lock();
  if (!versions) return false;
  auto it = (*versions)->find(device_id);
  if (it == (*versions)->end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [](std::uint32_t v) { return v >= kStoreUpdateRegistryVersion; });
}

http::Task<Result<decl::UpdateAppFromStoreResult, CoreError>> request_store_update(
    orch::StateHandle handle, StoreUpdateAsk ask, std::chrono::steady_clock::duration wait,
    const http::Request* from) {
  OrchestratorState& state = *handle;
  auto account = orch::mcp_principal_account_id(state);
  if (!account) co_return Err(account.error());
  auto device = choose_store_update_device(state, ask.principal_device, ask.device_id, ask.workspace_id);
  if (!device) co_return Err(device.error());
  // The shell is told an expiry 60 seconds ahead, while the entry below has a deadline of 65,
  // which leaves an answer sent at the last moment five seconds to arrive.
  decl::StoreUpdateRequest request{text::uuid_v4(), ask.app_id, ask.store_url, ask.replace,
                                   orch::format_rfc3339(std::chrono::system_clock::now() + kStoreUpdateExpiry, true,
                                                        true)};
  auto [sender, receiver] = http::one_shot<StoreUpdateDelivery>();
  {
    // Held until the event is sent, so the device found here stays listed while its entry is
    // added. The order is streams, versions, requests; code that takes the requests lock first and
    // then this one could deadlock.
    auto streams = orch::device_sessions(state).open_device_streams.lock();
    if (!streams || !(*streams)->count(device->id)) {
      co_return Err(err_mcp_store_update_device_offline(device->name, device->id));
    }
    if (!device_supports_store_updates(state, device->id)) {
      co_return Err(err_mcp_store_update_device_version_unsupported(device->name, device->id));
    }
    auto updates = pending_store_updates(state).lock();
    if (!updates) co_return Err(err_server_database_lock_failed());
    (*updates)->insert_or_assign(request.request_id,
                                 PendingStoreUpdate{std::move(sender), device->id, device->name,
                                                          std::chrono::steady_clock::now() + kStoreUpdateWait});
    // Sent after the entry is stored, since a fast answer would otherwise find no request and be
    // refused with 410.
    send_device_event(state, events::device_event_value(events::StoreUpdateRequested{request}), device->id, *account);
  }
  PendingRemoval removal{&state, request.request_id};
  if (from) {
    // An abandoned call leaves nothing behind: dropping the entry closes its answer slot, which ends the wait.
    from->on_client_left([weak = std::weak_ptr<orch::OrchestratorState>(handle), id = request.request_id] {
      if (auto held = weak.lock())
        if (auto updates = pending_store_updates(*held).lock()) (*updates)->erase(id);
    });
  }
  auto got = co_await receiver.next(wait);
  if (got.status == http::RecvStatus::timed_out) co_return Err(err_mcp_store_update_timeout(device->name));
  // Neither a value nor a timeout means that the sender was dropped unanswered, as when its entry
  // is erased.
  if (got.status != http::RecvStatus::value) {
    co_return Err(err_mcp_store_update_device_offline(device->name, device->id));
  }
  if (auto* error = std::get_if<CoreError>(&*got.value)) co_return Err(std::move(*error));
  auto& answer = std::get<decl::StoreUpdateResult>(*got.value);
  if (auto* failed = std::get_if<decl::StoreUpdateFailed>(&answer)) co_return Err(std::move(failed->error));
  co_return tool_result(answer, request.request_id, device->id, ask.app_id);
}

// The device is compared before the deadline, so a post from another device cannot end this one's
// wait. With a deadline at 65 seconds, an answer at 64.9 passes and one at exactly 65 is refused.
// The lock is released on return, so an Ok holds just for that moment.
Result<void, HttpFailure> check_store_update_reply(OrchestratorState& state, std::string_view request_id,
                                                          std::string_view device_id) {
  auto updates = pending_store_updates(state).lock();
  if (!updates) return Err(HttpFailure{410, err_mcp_store_update_request_unknown()});
  auto it = (*updates)->find(request_id);
  if (it == (*updates)->end()) return Err(HttpFailure{410, err_mcp_store_update_request_unknown()});
  PendingStoreUpdate& pending = it->second;
  if (pending.device_id != device_id) {
    return Err(HttpFailure{403, err_mcp_store_update_reply_device_mismatch()});
  }
  if (pending.reply && std::chrono::steady_clock::now() < pending.deadline) return Ok();
  if (pending.reply) {
    auto reply = std::move(*pending.reply);
    // Moving the sender out leaves the optional engaged, so the reset is what marks it as used.
    // The entry stays until the waiting call ends, and a second late post gets the 410 without
    // sending again.
    pending.reply.reset();
    reply.send(err_mcp_store_update_timeout(pending.device_name));
  }
  return Err(HttpFailure{410, err_mcp_store_update_request_unknown()});
}

// The first check also tells the waiting call about a late answer. The lookup is then repeated
// under a new lock, because the entry can vanish, expire or be answered in between. Of two valid
// posts racing, the one that takes the sender wins and the other gets 410.
Result<void, HttpFailure> complete_store_update(OrchestratorState& state, std::string_view request_id,
                                                       std::string_view device_id, StoreUpdateDelivery outcome) {
  QV_TRY(check_store_update_reply(state, request_id, device_id));
  auto updates = pending_store_updates(state).lock();
  if (!updates) return Err(HttpFailure{410, err_mcp_store_update_request_unknown()});
  auto it = (*updates)->find(request_id);
  if (it == (*updates)->end()) return Err(HttpFailure{410, err_mcp_store_update_request_unknown()});
  PendingStoreUpdate& pending = it->second;
  if (pending.device_id != device_id) {
    return Err(HttpFailure{403, err_mcp_store_update_reply_device_mismatch()});
  }
  if (std::chrono::steady_clock::now() >= pending.deadline || !pending.reply) {
    return Err(HttpFailure{410, err_mcp_store_update_request_unknown()});
  }
  auto reply = std::move(*pending.reply);
  pending.reply.reset();
  reply.send(std::move(outcome));
  return Ok();
}

namespace {

using http::Request;
using http::Response;
using http::Task;

// Hands the invalid-reply error to the waiting call; the reply is `status` with it when that worked.
Response invalid_reply(OrchestratorState& state, std::string_view request_id, std::string_view device_id, int status) {
  // A bad reply uses up the request: the agent gets its error at once, and a corrected post is
  // refused with 410. If the request has ended meanwhile, the shell sees that refusal instead of
  // `status`.
  auto delivered = complete_store_update(state, request_id, device_id, err_mcp_store_update_reply_invalid());
  if (!delivered) return orch::error_response(delivered.error());
  return orch::error_response(status, err_mcp_store_update_reply_invalid());
}

Task<Response> http_store_update_reply(Request& req, orch::StateHandle state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  const std::string request_id(req.param("request_id").value_or(""));
  // Done before the body is read, so a refused post costs no read of up to 1 MiB.
  if (auto checked = check_store_update_reply(*state, request_id, device->id); !checked) {
    co_return orch::error_response(checked.error());
  }
  auto body = co_await req.read_body(kStoreUpdateReplyLimit);
  if (!body) co_return invalid_reply(*state, request_id, device->id, 413);
  auto response = codec::from_text<decl::StoreUpdateResponse>(*body);
  if (!orch::check_json_depth(*body) || !response) co_return invalid_reply(*state, request_id, device->id, 400);
  // Unlike an unreadable body, a mismatched id leaves the entry waiting, so the shell can still
  // post a matching answer before the deadline.
  if (response->request_id != request_id) {
    co_return orch::error_response(403, err_mcp_store_update_request_unknown());
  }
  auto delivered = complete_store_update(*state, request_id, device->id, std::move(response->result));
  if (!delivered) co_return orch::error_response(delivered.error());
  co_return Response::json(200, "{}");
}

}  // namespace

void add_store_update_routes(http::Router& device, orch::StateHandle state) {
  device.route("/store-updates/{request_id}", "POST",
               [state](Request& req) { return http_store_update_reply(req, state); });
  // The handler sets its own limit in read_body, where it can pass an oversized body on to the
  // waiting call as an error.
  device.path_layer("/store-updates/{request_id}", http::no_body_limit_layer());
}

}  // namespace qv::apps
