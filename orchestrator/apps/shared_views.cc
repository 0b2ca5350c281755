/*
 * Keeps the latest text view of each shared window in a table in server memory, keyed by device
 * and window. An upload is first read and checked, then stored as a JSON value under the table's
 * lock; listing reads those values back and reduces them to one view per window. Removal also
 * clears the window's control entry and answers the requests waiting on it. It takes the table
 * lock first and the window-control lock inside it, an order that other code holding both has to
 * follow to avoid a deadlock.
 */
#include "orchestrator/apps/shared_views.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/share.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/sessions/shared_windows.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::apps {
namespace {

// True when the text holds nothing but Unicode white space.
bool blank(std::string_view s) { return text::is_unicode_blank(s); }

}  // namespace

const codec::TypeDesc& qv_describe(const ShareUpload*) {
  // Built on the first call and then shared; the language makes this initialisation thread-safe.
  static const codec::TypeDesc d = codec::Record<ShareUpload>("ShareUpload")
                                       .field<&ShareUpload::workspace_id>("workspace_id")
                                       .field<&ShareUpload::app_name>("app_name")
                                       .field<&ShareUpload::text>("text")
                                       .field<&ShareUpload::visual>("visual")
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SharedView*) {
  static const codec::TypeDesc d = codec::Record<SharedView>("SharedView")
                                       .field<&SharedView::window_id>("window_id")
                                       .field<&SharedView::workspace_id>("workspace_id")
                                       .field<&SharedView::app_name>("app_name")
                                       .field<&SharedView::device_name>("device_name")
                                       .field<&SharedView::updated_at>("updated_at")
                                       .field<&SharedView::visual>("visual")
                                       .field<&SharedView::text>("text")
                                       .build();
  return d;
}

Result<ShareUpload, CoreError> read_share_upload(std::string_view body, std::string_view window_id) {
  auto upload = codec::from_text<ShareUpload>(body);
  if (!upload) return Err(err_share_upload_body_invalid(window_id));
  // Blankness is only tested: the id is kept exactly as sent, surrounding spaces included. The
  // errors from here on name the app, which is known once the body has been read.
  if (blank(upload->workspace_id)) {
    return Err(err_share_upload_workspace_invalid(upload->app_name));
  }
  // Counts bytes, not characters, and a text of exactly the limit passes. At 16384 bytes and three
  // bytes for a Korean syllable in UTF-8, 5461 syllables fit.
  if (upload->text.size() > kShareTextMaxBytes) return Err(err_share_upload_text_too_large(upload->app_name));
  return std::move(upload).value();
}

Result<void, CoreError> store_shared_view(orch::OrchestratorState& state, std::string_view device_id,
                                          std::string_view device_name, std::string_view window_id,
                                          const ShareUpload& upload) {
  // Ownership is settled before the table is locked, so the lock is not held during the lookup. A
  // failed lookup returns its own error here.
  QV_TRY_ASSIGN(bool owned, orch::device_owns_workspace(state, device_id, upload.workspace_id));
  if (!owned) return Err(err_share_upload_workspace_not_found(upload.app_name));
  auto table = orch::shared_windows(state).shared_views.lock();
  if (!table) return Err(err_share_upload_state_write_failed(upload.app_name));
  // The time is the server's, taken at storing, so views from different devices are compared by
  // one clock.
  const SharedView view{std::string(window_id), upload.workspace_id,
                        upload.app_name,        std::string(device_name),
                        orch::format_rfc3339(std::chrono::system_clock::now(), true, true),
                        upload.visual,          upload.text};
  // The table holds JSON values, not SharedView objects, which is why listing has to decode each
  // entry again. Storing under an existing key replaces the earlier upload.
  json::Value value;
  codec::to_value(view, value);
  (**table)[{std::string(device_id), std::string(window_id)}] = std::move(value);
  return Ok();
}

void remove_shared_view(orch::OrchestratorState& state, std::string_view device_id, std::string_view window_id) {
  auto table = orch::shared_windows(state).shared_views.lock();
  if (!table) return;
  const std::pair<std::string, std::string> key{std::string(device_id), std::string(window_id)};
  (**table).erase(key);
  // A failed holder of the window-control lock is no reason to leave requests waiting on a view that is gone.
  {
    auto control = orch::shared_windows(state).window_control.lock_even_if_poisoned();
    (*control).windows.erase(key);
    // Requests waiting on this window learn at once that its view is gone.
    auto& requests = (*control).requests;
    // No step in the loop header: erasing invalidates the iterator, so each branch moves on by
    // itself, either by ++ or with the iterator that erase returns.
    for (auto it = requests.begin(); it != requests.end();) {
      // Both ids must match, since another device may have a window with the same id whose
      // requests have to keep waiting.
      if (it->second.device_id != device_id || it->second.window_id != window_id) {
        ++it;
        continue;
      }
      // Sent before the erase, which destroys the entry holding the reply; an entry may also have
      // no reply to send to.
      if (it->second.reply) it->second.reply->send(err_mcp_window_control_target_unavailable(window_id));
      it = requests.erase(it);
    }
  }
}

Result<std::vector<SharedView>, CoreError> list_shared_views(orch::OrchestratorState& state,
                                                             std::string_view workspace_id) {
  QV_TRY_ASSIGN(bool owned, orch::mcp_owns_workspace(state, workspace_id));
  // A workspace the principal does not own looks just like one without views.
  if (!owned) return std::vector<SharedView>{};
  auto table = orch::shared_windows(state).shared_views.lock();
  if (!table) return Err(err_share_list_state_read_failed());
  // Keyed by window id alone, so views that several devices stored for one window meet here and
  // only one survives.
  std::map<std::string, SharedView> newest;
  for (const auto& [key, value] : **table) {
    auto view = codec::from_value<SharedView>(value);
    // An entry that does not decode is skipped, so one bad value does not cost the caller the rest
    // of the list.
    if (!view || view->workspace_id != workspace_id) continue;
    auto it = newest.find(view->window_id);
    if (it == newest.end()) {
      newest.emplace(view->window_id, std::move(view).value());
      continue;
    }
    const SharedView& kept = it->second;
    // The times are compared as text, which relies on their all being written in one format by
    // store_shared_view. At equal times the greater device name wins, "tablet" over "laptop", so
    // the result does not depend on the order of the table.
    if (view->updated_at > kept.updated_at ||
        (view->updated_at == kept.updated_at && view->device_name > kept.device_name)) {
      it->second = std::move(view).value();
    }
  }
  std::vector<SharedView> out;
  out.reserve(newest.size());
  for (auto& [id, view] : newest) out.push_back(std::move(view));
  // The map left the views in window-id order, but app name comes first for the caller. Window ids
  // are unique by now, so no two views compare equal and the order is fully determined.
  std::sort(out.begin(), out.end(), [](const SharedView& a, const SharedView& b) {
    return std::tie(a.app_name, a.window_id) < std::tie(b.app_name, b.window_id);
  });
  return out;
}

}  // namespace qv::apps
