/*
 * Runs one read or act exchange with the device that shares a window.
 * resolve_window_control_target picks the share, then window_control_request registers a pending
 * entry, sends the event to that device and suspends on a one-shot channel. The reply route wakes
 * it through check_window_control_reply and deliver_window_control_reply, which find the entry by
 * request id. The pending requests and the last view id recorded per device and window are shared
 * state behind the window_control lock, which is never held while the coroutine waits.
 */
#include "orchestrator/devices/window_control.h"

#include <algorithm>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/device_services.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/sessions/shared_windows.h"
#include "platform/diff/line_diff.h"
#include "platform/http/channel.h"
#include "platform/text/uuid.h"

namespace qv::devices {

namespace {

using orch::OrchestratorState;
using orch::PendingWindowControl;
using orch::WindowControlDelivery;

// Shares are kept as JSON values; one that does not decode gives nullopt, and the target search
// then passes over it.
std::optional<apps::SharedView> share_of(const json::Value& v) {
  auto s = codec::from_value<apps::SharedView>(v);
  if (!s) return std::nullopt;
  return std::move(*s);
}

// Returns false both when the share is gone and when the lock cannot be taken; only the second
// case fills poisoned, so the caller must look at it to choose the right error.
bool still_shared(OrchestratorState& state, const std::string& device_id, const std::string& window_id,
                  std::optional<CoreError>& poisoned) {
  auto shares = orch::shared_windows(state).shared_views.lock();
  if (!shares) {
    poisoned = err_share_list_state_read_failed();
    return false;
  }
  return (*shares)->count({device_id, window_id}) > 0;
}

// Leaving the waiting call in any way removes its pending entry.
struct PendingCleanup {
  OrchestratorState* state;
  std::string request_id;
  ~PendingCleanup() {
    // Delivering a reply empties the entry's sender but leaves the entry in the map, so this erase
    // is what lets the next request for the window past the busy check.
    if (auto control = orch::shared_windows(*state).window_control.lock()) (*control)->requests.erase(request_id);
  }
};

}  // namespace

std::pair<std::string, std::string> diff_window_text(std::string_view before, std::string_view after) {
  if (before == after) return {"unchanged", std::string()};
  // The two header lines alone take 21 bytes, so a new text shorter than that is returned in full.
  // Going from "ab" to "abc", for example, compares a diff of more than 21 bytes with 3 and gives
  // "full". On equal sizes the diff is chosen.
  std::string diff = "--- before\n+++ after\n" + diff::unified_diff(before, after, 1);
  if (diff.size() <= after.size()) return {"diff", std::move(diff)};
  return {"full", std::string(after)};
}

// Finds the share to address in three steps: collect the shares of this window id, keep those the
// principal may use, then choose by view id or, without one, by the latest update.
Result<WindowControlTarget, CoreError> resolve_window_control_target(OrchestratorState& state,
                                                                     const WindowControlPrincipal& principal,
                                                                     std::string_view window_id,
                                                                     std::optional<std::string_view> view_id) {
  const std::set<std::string> devices = orch::list_account_device_ids(state);
  std::vector<WindowControlTarget> found;
  {
    auto shares = orch::shared_windows(state).shared_views.lock();
    if (!shares) return Err(err_share_list_state_read_failed());
    for (const auto& [key, value] : **shares) {
      if (key.second != window_id) continue;
      auto share = share_of(value);
      if (share) found.push_back({key.first, std::move(*share)});
    }
  }
  std::vector<WindowControlTarget> kept;
  // A candidate must belong to a device of the account and match the principal's device and
  // workspace where those are set; an unset field restricts nothing. Ownership is asked last, and
  // an error from it ends the whole search instead of skipping the one candidate.
  for (WindowControlTarget& t : found) {
    if (!devices.count(t.device_id)) continue;
    if (principal.device_id && *principal.device_id != t.device_id) continue;
    if (principal.workspace_id && *principal.workspace_id != t.share.workspace_id) continue;
    QV_TRY_ASSIGN(bool owned, orch::mcp_owns_workspace(state, t.share.workspace_id));
    if (owned) kept.push_back(std::move(t));
  }
  // A given view id must equal the last one recorded for this window on a kept device. There is no
  // fallback to the newest share, so an outdated id, or a lock that cannot be taken, ends in the
  // view-unknown error.
  if (view_id) {
    auto control = orch::shared_windows(state).window_control.lock();
    for (WindowControlTarget& t : kept) {
      if (!control) break;
      auto it = (*control)->windows.find({t.device_id, std::string(window_id)});
      if (it != (*control)->windows.end() && it->second == *view_id) return std::move(t);
    }
    return Err(err_mcp_window_control_view_unknown(window_id));
  }
  const WindowControlTarget* best = nullptr;
  for (const WindowControlTarget& t : kept) {
    // Compares the update time first and the device name second. With equal times, "b" wins over
    // "a", and if both are equal the later candidate replaces the earlier one because of the >=.
    if (!best || std::tie(t.share.updated_at, t.share.device_name) >= std::tie(best->share.updated_at, best->share.device_name)) {
      best = &t;
    }
  }
  if (!best) return Err(err_mcp_window_control_target_unavailable(window_id));
  return *best;
}

// Target, window id and operation are taken by value because the coroutine outlives the call that
// starts it; the state handle in its frame likewise keeps the state reference below valid while it
// waits.
http::Task<Result<WindowControlOutcome, WindowControlFault>> window_control_request(
    orch::StateHandle state_handle, WindowControlTarget target, std::string window_id,
    decl::WindowControlOperation operation, std::chrono::steady_clock::duration wait) {
  OrchestratorState& state = *state_handle;
  auto fault = [](CoreError e) { return WindowControlFault{std::move(e), std::nullopt}; };
  auto account = orch::mcp_principal_account_id(state);
  if (!account) co_return Err(fault(account.error()));
  const bool is_act = std::holds_alternative<decl::ActWindowOperation>(operation);
  const bool want_image = is_act ? std::get<decl::ActWindowOperation>(operation).image
                                 : std::get<decl::ReadWindowOperation>(operation).image;
  // The expiry sent to the device is 10 seconds ahead in wall-clock time, while the default wait
  // is 15 seconds, which leaves about 5 seconds for the reply to a request carried out at the last
  // moment.
  decl::WindowControlRequest request{text::uuid_v4(), window_id,
                                     orch::format_rfc3339(std::chrono::system_clock::now() + kWindowControlExpiry,
                                                          true, true),
                                     operation};
  auto [sender, receiver] = http::one_shot<WindowControlDelivery>();
  const std::string& device_id = target.device_id;
  const std::string& device_name = target.share.device_name;
  {
    auto streams = orch::device_sessions(state).open_device_streams.lock();
    const bool online = streams && (*streams)->count(device_id) && (*streams)->at(device_id) != 0;
    if (!online) co_return Err(fault(err_mcp_window_control_device_offline(device_name, device_id)));
    auto shares = orch::shared_windows(state).shared_views.lock();
    if (!shares) co_return Err(fault(err_share_list_state_read_failed()));
    if (!(*shares)->count({device_id, window_id})) {
      co_return Err(fault(err_mcp_window_control_target_unavailable(window_id)));
    }
    auto versions = orch::device_sessions(state).device_stream_versions.lock();
    bool supported = false;
    if (versions) {
      auto it = (*versions)->find(device_id);
      // One stream of version 12 or higher is enough: versions 11 and 12 together pass, 11 alone
      // does not.
      if (it != (*versions)->end()) supported = std::any_of(it->second.begin(), it->second.end(), [](std::uint32_t v) { return v > 11; });
    }
    if (!supported) co_return Err(fault(err_mcp_window_control_device_version_unsupported(device_name)));
    auto control = orch::shared_windows(state).window_control.lock();
    if (!control) co_return Err(fault(err_server_database_lock_failed()));
    // The match is on the window id alone, so a window has at most one request waiting, whichever
    // device it was sent to.
    for (const auto& [id, pending] : (*control)->requests) {
      if (pending.window_id == window_id) co_return Err(fault(err_mcp_window_control_busy(window_id)));
    }
    // An action must name the view last recorded for this window on this device, so it cannot be
    // based on an older view. A read needs no earlier view.
    if (is_act) {
      auto it = (*control)->windows.find({device_id, window_id});
      if (it == (*control)->windows.end() || it->second != std::get<decl::ActWindowOperation>(operation).view_id) {
        co_return Err(fault(err_mcp_window_control_view_unknown(window_id)));
      }
    }
    (*control)->requests.insert_or_assign(
        request.request_id, PendingWindowControl{std::move(sender), device_id, device_name, window_id,
                                                 std::chrono::steady_clock::now() + kWindowControlWait});
    events::WindowControl event;
    codec::to_value(request, event.request);
    send_device_event(state, *account, device_id, events::device_event_value(event));
  }
  // Created only after the block above has released the window_control lock, because the
  // destructor takes that lock itself. The earlier returns have registered nothing and need no
  // cleanup.
  PendingCleanup cleanup{&state, request.request_id};
  auto got = co_await receiver.next(wait);
  if (got.status == http::RecvStatus::timed_out) co_return Err(fault(err_mcp_window_control_timeout(window_id)));
  // Ending without a value and without a timeout means the sender went away unused, which is
  // reported as the device being offline.
  if (got.status != http::RecvStatus::value) {
    co_return Err(fault(err_mcp_window_control_device_offline(device_name, device_id)));
  }
  // A plain CoreError comes from the reply handling on this side, so applied stays empty; a
  // WindowControlFailure comes from the shell and carries its own applied value.
  if (auto* error = std::get_if<CoreError>(&*got.value)) co_return Err(fault(std::move(*error)));
  auto& result = std::get<decl::WindowControlResult>(*got.value);
  if (auto* failed = std::get_if<decl::WindowControlFailure>(&result)) {
    co_return Err(WindowControlFault{std::move(failed->error), failed->applied});
  }
  decl::WindowControlSuccess& success = std::get<decl::WindowControlOk>(result).value;
  WindowControlOutcome out;
  if (is_act) {
    // The result of an action is described as a change, so a reply without the text from before
    // the action cannot be used.
    if (!success.before_text) co_return Err(fault(err_mcp_window_control_reply_body_invalid()));
    std::tie(out.mode, out.text) = diff_window_text(*success.before_text, success.after.text);
  } else {
    out.mode = "full";
    out.text = success.after.text;
  }
  {
    std::optional<CoreError> poisoned;
    if (!still_shared(state, device_id, window_id, poisoned)) {
      co_return Err(fault(poisoned ? *poisoned : err_mcp_window_control_target_unavailable(window_id)));
    }
    if (auto control = orch::shared_windows(state).window_control.lock()) {
      (*control)->windows.insert_or_assign({device_id, window_id}, success.after.view_id);
    }
  }
  // This comes after the view id is recorded, so a missing image fails the call but the new view
  // id still counts.
  if (want_image && (!success.after.geometry || !success.after.image_base64)) {
    co_return Err(fault(err_share_control_image_unavailable(window_id)));
  }
  out.window_id = window_id;
  out.device_name = device_name;
  out.app_name = success.after.app_name;
  out.window_title = success.after.window_title;
  out.view_id = success.after.view_id;
  out.settled = success.after.settled;
  out.geometry = success.after.geometry;
  if (want_image) out.image = success.after.image_base64;
  co_return out;
}

// Succeeds only for a waiting request that belongs to this device, still has its sender and is
// before its deadline. An unknown id gives 410 and another device's request 403.
Result<void, HttpFailure> check_window_control_reply(OrchestratorState& state, std::string_view request_id,
                                                      std::string_view device_id) {
  auto control = orch::shared_windows(state).window_control.lock();
  if (!control) return Err(HttpFailure{410, err_mcp_window_control_reply_expired()});
  auto it = (*control)->requests.find(request_id);
  if (it == (*control)->requests.end()) return Err(HttpFailure{410, err_mcp_window_control_reply_expired()});
  PendingWindowControl& pending = it->second;
  if (pending.device_id != device_id) return Err(HttpFailure{403, err_mcp_window_control_reply_owner_mismatch()});
  if (pending.reply && std::chrono::steady_clock::now() < pending.deadline) return Ok();
  // The deadline has passed with the sender still in place, so the waiting call is told of the
  // timeout here, and the replying device gets 410 below.
  if (pending.reply) {
    auto reply = std::move(*pending.reply);
    pending.reply.reset();
    reply.send(err_mcp_window_control_timeout(pending.window_id));
  }
  return Err(HttpFailure{410, err_mcp_window_control_reply_expired()});
}

Result<void, HttpFailure> deliver_window_control_reply(OrchestratorState& state, std::string_view request_id,
                                                        std::string_view device_id,
                                                        std::optional<std::string_view> window_id,
                                                        WindowControlDelivery value) {
  // The lock taken by this check is released when it returns, and the waiting call may remove its
  // entry in between, so everything is looked up and tested again under the new lock.
  QV_TRY(check_window_control_reply(state, request_id, device_id));
  auto control = orch::shared_windows(state).window_control.lock();
  if (!control) return Err(HttpFailure{410, err_mcp_window_control_reply_expired()});
  auto it = (*control)->requests.find(request_id);
  if (it == (*control)->requests.end()) return Err(HttpFailure{410, err_mcp_window_control_reply_expired()});
  PendingWindowControl& pending = it->second;
  // The window id is compared only when the caller has one; errors raised before a body could be
  // decoded come without it.
  if (pending.device_id != device_id || (window_id && *window_id != pending.window_id)) {
    return Err(HttpFailure{403, err_mcp_window_control_reply_owner_mismatch()});
  }
  if (std::chrono::steady_clock::now() >= pending.deadline || !pending.reply) {
    return Err(HttpFailure{410, err_mcp_window_control_reply_expired()});
  }
  // Taking the sender out makes delivery happen once: a second reply to the same request finds it
  // empty and gets 410.
  auto reply = std::move(*pending.reply);
  pending.reply.reset();
  reply.send(std::move(value));
  return Ok();
}

}  // namespace qv::devices
