// The share requests of the page and the upkeep of the server's copies.

#include <algorithm>
#include <iostream>

#include "contract/core_request/operation_families_gen.h"
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/share.h"
#include "core/desktop/window_control.h"
#include "core/sharing/sharing_internal.h"
#include "core/state/core_event.h"
#include "platform/text/rfc3339.h"
#include "core/state/state_commands.h"

namespace qv::sharing {

namespace cr = core_request;
using core::Core;
using core::CoreState;
using core::LinkFile;
using core::ShareUpload;

namespace {

// The pointer leads into `s.shared.windows`, so it holds only while the caller has the state lock
// and leaves that list unchanged. Null means the window is closed, which several callers treat as
// the end of its sharing.
const core::AppWindow* find_window(const CoreState& s, const std::string& id) {
  for (const auto& w : s.shared.windows)
    if (w.id == id) return &w;
  return nullptr;
}

bool is_shared(const CoreState& s, const std::string& id) {
  return std::find(s.shared_windows.begin(), s.shared_windows.end(), id) != s.shared_windows.end();
}

// Compares just the two fields that come from the page's view. The bounds are not part of an
// upload, so a window that merely moves (same text, x from 0 to 5) counts as unchanged and costs
// no server call.
bool same_upload(const ShareUpload& held, const std::string& text, bool visual) {
  return held.text == text && held.visual == visual;
}

// Needs both signs of a link: the status in the state and the link record that holds the server
// address and token. Called with the state lock held, it takes the current-link lock inside it,
// which is the order the feature's header prescribes.
bool link_connected(Core& core, const CoreState& s) {
  if (!std::holds_alternative<core::LinkConnected>(s.link)) return false;
  return core.current_link().has_value();
}

json::Value upload_value(const ShareUpload& u) {
  return json::Value::object({{"workspace_id", json::Value(u.workspace_id)},
                              {"app_name", json::Value(u.app_name)},
                              {"text", json::Value(u.text)},
                              {"visual", json::Value(u.visual)}});
}

}  // namespace

// --- Queries ---

std::string share_window_label(const CoreState& s, const std::string& window_id) {
  const core::AppWindow* w = find_window(s, window_id);
  if (!w) return window_id;
  const registry::App* app = core::find_app(s.shared, w->app_id);
  return app ? app->name : window_id;
}

// Follows window, desktop, app and current version in turn, and gives up at the first one missing,
// so an upload never goes out half filled. The name comes from the current version's definition,
// not from the app record that `share_window_label` reads. The result is a copy and may be used
// after the state lock is released.
std::optional<ShareUpload> share_upload_for(const CoreState& s, const std::string& window_id,
                                            const cr::VisibleView& view) {
  const core::AppWindow* w = find_window(s, window_id);
  if (!w) return std::nullopt;
  const core::Desktop* desktop = nullptr;
  for (const auto& d : s.shared.desktops)
    if (d.id == w->desktop_id) desktop = &d;
  if (!desktop) return std::nullopt;
  const registry::App* app = core::find_app(s.shared, w->app_id);
  if (!app) return std::nullopt;
  const registry::AppVersion* version = core::find_app_version(s.shared, app->id, app->current_version);
  if (!version) return std::nullopt;
  return ShareUpload{desktop->workspace_id, version->definition.name, view.text, view.visual};
}

// Missing is kept apart from No because `share_capture` acts on the difference: No leads to a cut
// from the shell's picture, while Missing means that no picture is taken at all.
WebViewAnswer window_has_web_view(const CoreState& s, const std::string& window_id) {
  const core::AppWindow* w = find_window(s, window_id);
  if (!w) return WebViewAnswer::Missing;
  const registry::App* app = core::find_app(s.shared, w->app_id);
  const registry::AppVersion* version = app ? core::find_app_version(s.shared, app->id, app->current_version) : nullptr;
  if (!version) return WebViewAnswer::Missing;
  return core::shows_web_view(version->definition) ? WebViewAnswer::Yes : WebViewAnswer::No;
}

// --- Server copies ---

void upload_share(Core& core, const std::string& window_id, const ShareUpload& upload, const LinkFile& link, bool force) {
  if (!force) {
    const bool held = core.store().read([&](const CoreState& s) {
      auto it = s.share_uploads.find(window_id);
      return it != s.share_uploads.end() && same_upload(it->second, upload.text, upload.visual);
    });
    if (held) return;
  }
  // Best effort, whatever the failure (a refused token too): the next changed view or resync sends it again.
  if (!core.registry().put_share(link.server_url, link.token, window_id, upload_value(upload))) return;
  bool withdrawn = false;
  core.change_memory([&](CoreState& s) {
    // Both tests are needed: a closed window can still stand in `shared_windows` until
    // `prune_vanished_shares` runs, and an open one may have been unshared.
    if (!is_shared(s, window_id) || !find_window(s, window_id)) {
      // The sharing ended or the window closed while the copy was on its way: the deletion sent meanwhile
      // may have reached the server before it, so the deletion is owed again.
      s.share_uploads.erase(window_id);
      s.share_deletions.insert(window_id);
      withdrawn = true;
      return false;
    }
    // The upload is recorded as held only if it still matches the latest view. If "a" was on its
    // way while the page reported "b", recording "a" would overwrite what the upload of "b" may
    // have recorded already, and later comparisons would be made against the wrong copy.
    auto view = s.share_views.find(window_id);
    if (view == s.share_views.end() || view->second.text != upload.text || view->second.visual != upload.visual)
      return false;
    s.share_uploads[window_id] = upload;
    return false;  // nothing the page sees
  });
  // Sent after `change_memory` has returned, because the deletion is a server call and takes the
  // state lock itself.
  if (withdrawn) delete_remote_share(core, window_id);
}

// Expects the id to be in `share_deletions` already; this call only settles the debt. Offline it
// returns without sending, and after a failed call (401, 404 or 500 alike) the id stays there for
// `resync_shares`.
void delete_remote_share(Core& core, const std::string& window_id) {
  std::optional<LinkFile> link;
  // The link is copied out under the lock, so the server call below works on its own copy with no
  // lock held.
  core.store().read([&](const CoreState& s) {
    if (link_connected(core, s)) link = core.current_link();
    return 0;
  });
  if (!link) return;
  // Best effort, whatever the failure: the deletion stays owed until a resync sends it.
  if (!core.registry().delete_share(link->server_url, link->token, window_id)) return;
  core.change_memory([&](CoreState& s) {
    s.share_deletions.erase(window_id);
    return false;
  });
}

// Gathers the link, the uploads and the owed deletions in one read, so they describe the same
// moment, then makes the server calls without a lock. A shared window with no reported view, or
// whose upload cannot be built, is skipped.
void resync_shares(Core& core) {
  std::optional<LinkFile> link;
  std::vector<std::pair<std::string, ShareUpload>> jobs;
  std::vector<std::string> deletions;
  core.store().read([&](const CoreState& s) {
    if (link_connected(core, s)) link = core.current_link();
    for (const auto& id : s.shared_windows) {
      auto view = s.share_views.find(id);
      if (view == s.share_views.end()) continue;
      if (auto upload = share_upload_for(s, id, view->second)) jobs.emplace_back(id, std::move(*upload));
    }
    deletions.assign(s.share_deletions.begin(), s.share_deletions.end());
    return 0;
  });
  if (!link) return;
  // Deletions go before uploads. A window unshared offline and then shared again is in both lists;
  // the other order would remove the copy just sent. A failed deletion is passed over and stays
  // owed, without stopping the rest.
  for (const auto& id : deletions) {
    if (!core.registry().delete_share(link->server_url, link->token, id)) continue;
    core.change_memory([&](CoreState& s) {
      s.share_deletions.erase(id);
      return false;
    });
  }
  // Forced, because `share_uploads` may say a copy is held that the server no longer has, for
  // instance after `unshare_all_remote`, which leaves that record as it is.
  for (const auto& [id, upload] : jobs) upload_share(core, id, upload, *link, true);
}

// Runs as a reaction to publications, so it usually finds nothing and leaves early. Otherwise it
// clears the local traces of closed windows under the lock and notes each deletion as owed before
// trying to send it, so a failure or a missing link loses nothing.
void prune_vanished_shares(Core& core) {
  std::vector<std::string> gone;
  core.change_memory([&](CoreState& s) {
    for (const auto& id : s.shared_windows)
      if (!find_window(s, id)) gone.push_back(id);
    if (gone.empty()) return false;
    for (const auto& id : gone) {
      s.share_views.erase(id);
      s.share_uploads.erase(id);
      s.share_deletions.insert(id);
    }
    // Removal waits until the search loop is done, since erasing from `shared_windows` while
    // walking it would invalidate the iterators.
    std::erase_if(s.shared_windows, [&](const std::string& id) {
      return std::find(gone.begin(), gone.end(), id) != gone.end();
    });
    return false;  // the snapshot already leaves out windows that are gone
  });
  for (const auto& id : gone) delete_remote_share(core, id);
}

// Leaves the local state untouched: the windows stay shared, and failed deletions are neither
// recorded nor reported. It asks only for a link record, not for the connected status that
// `link_connected` also demands.
void unshare_all_remote(Core& core) {
  std::vector<std::string> ids;
  std::optional<LinkFile> link;
  core.store().read([&](const CoreState& s) {
    ids = s.shared_windows;
    link = core.current_link();
    return 0;
  });
  if (!link) return;
  for (const auto& id : ids) (void)core.registry().delete_share(link->server_url, link->token, id);
}

// --- The requests ---

namespace {

// The change and its saving happen in one exclusive section, so no other writer sees or alters a
// half-made change. The inner result is true for a change, false for nothing to do, or an error.
// The server call and the publication follow after the section.
Result<cr::CoreResponse, CoreError> share_set(SharingFeature& f, const std::string& window_id, bool on) {
  Core& core = f.core;
  auto event = core.store().exclusive_if_changed([&](CoreState& s, const core::StateStore::WriteFn& write) -> Result<bool, CoreError> {
    const core::AppWindow* w = find_window(s, window_id);
    if (!w) return Err(err_share_set_window_not_found(window_id));
    const std::string label = share_window_label(s, window_id);
    core::Desktop* desktop = nullptr;
    for (auto& d : s.shared.desktops)
      if (d.id == w->desktop_id) desktop = &d;
    if (!desktop) return Err(err_share_set_desktop_not_found(label));
    // This also keeps `shared_windows` free of duplicates, as the id is appended below without
    // another check.
    if (is_shared(s, window_id) == on) return false;  // nothing saved, published or sent
    // Taken before the first change: it serves both as the comparison for
    // `persist_share_baselines` and as the state to return to if the write fails.
    CoreState backup = s;
    if (on) {
      // Appended at the end, so the list keeps the order in which sharing began: sharing b and
      // then a gives b, a.
      s.shared_windows.push_back(window_id);
    } else {
      // Ending the sharing forgets the window's pictures on every channel, so sharing it again sends
      // its picture again; the texts stay, so the next message says the sharing ended.
      const auto before = desktop->last_sent_context;
      // Walks every channel's baseline. An entry holding only a picture hash is empty after the
      // reset and is removed; one with a text remains. A channel left without entries goes too,
      // and `erase` then supplies the next iterator, since the old one is no longer valid.
      for (auto it = desktop->last_sent_context.begin(); it != desktop->last_sent_context.end();) {
        auto& windows = it->second;
        if (auto entry = windows.find(window_id); entry != windows.end()) entry->second.visual_hash.reset();
        std::erase_if(windows, [](const auto& e) { return !e.second.app_name && !e.second.text && !e.second.visual_hash; });
        it = windows.empty() ? desktop->last_sent_context.erase(it) : std::next(it);
      }
      // The desktop is stamped only if a baseline really changed; ending the sharing of a window
      // that was never in a message leaves its time alone.
      if (desktop->last_sent_context != before) desktop->updated_at = text::now_rfc3339();
      std::erase(s.shared_windows, window_id);
      s.share_views.erase(window_id);
      s.share_uploads.erase(window_id);
      s.share_deletions.insert(window_id);
    }
    if (auto persisted = persist_share_baselines(core, backup, s, write); !persisted) {
      // Puts the whole state back, so memory never claims a sharing change that was not saved.
      // `desktop` and `w` point into the replaced state and must not be used after this.
      s = std::move(backup);
      return Err(std::move(persisted.error()));
    }
    return true;
  });
  if (!event) return Err(std::move(event.error()));
  if (*event) {
    // Follows the saved change, which has already entered the id in `share_deletions`; if the call
    // fails, the request still succeeds and the deletion remains owed.
    if (!on) delete_remote_share(core, window_id);
    core.events().publish_state_changed(core::state_changed_event(std::move(*event)));
  }
  return *cr::bare_reply(core::CoreOp::ShareSet);
}

// Stores the view and decides under the lock whether the server needs it, then uploads after the
// lock is released. The lambda hands its findings out through `job`, `link` and `refused`, because
// its return value only says whether the page has something new to see.
Result<cr::CoreResponse, CoreError> share_view(SharingFeature& f, const std::string& window_id, const cr::VisibleView& view) {
  Core& core = f.core;
  std::optional<ShareUpload> job;
  std::optional<LinkFile> link;
  std::optional<CoreError> refused;
  core.change_memory([&](CoreState& s) {
    const std::string label = share_window_label(s, window_id);
    if (!find_window(s, window_id)) {
      refused = err_share_view_window_not_found(label);
      return false;
    }
    // A view of an unshared window is accepted and dropped before the size limits are checked, so
    // even an oversized text gets a plain success here.
    if (!is_shared(s, window_id)) return false;
    std::optional<std::uint64_t> image_chars;
    // Counts base64 characters, not decoded bytes. The tests put the edge at 13981016 characters,
    // which pass, while 13981017 are refused.
    if (view.image_base64) image_chars = view.image_base64->size();
    if (auto fits = check_share_view(view.text.size(), image_chars, label); !fits) {
      refused = std::move(fits).error();
      return false;
    }
    // Stored even when offline, so that a later `resync_shares` can send it.
    s.share_views[window_id] = view;
    if (link_connected(core, s)) {
      auto held = s.share_uploads.find(window_id);
      if (held == s.share_uploads.end() || !same_upload(held->second, view.text, view.visual)) {
        job = share_upload_for(s, window_id, view);
        if (job) link = core.current_link();
      }
    }
    return false;  // views are not part of the snapshot
  });
  if (refused) return Err(std::move(*refused));
  // Unforced, so `upload_share` compares again: another request may have sent the same view since
  // the lock was released.
  if (job && link) upload_share(core, window_id, *job, *link, false);
  return *cr::bare_reply(core::CoreOp::ShareView);
}

// The pictures of covered windows.

void restore_held_captures(SharingFeature& f) {
  std::map<std::string, PendingCapture> taken;
  {
    std::lock_guard lock(f.held_mu);
    taken.swap(f.held);
  }
  std::lock_guard lock(f.pending_mu);
  if (f.pending.empty()) f.pending = std::move(taken);
}

// Sets the pending pictures aside before the screen is frozen, so captures made during the freeze
// start from an empty set. With no web host or a failed freeze they go back at once, and the reply
// says false instead of giving an error.
Result<cr::CoreResponse, CoreError> share_freeze(SharingFeature& f) {
  std::map<std::string, PendingCapture> taken;
  {
    std::lock_guard lock(f.pending_mu);
    taken.swap(f.pending);
  }
  {
    std::lock_guard lock(f.held_mu);
    f.held = std::move(taken);
  }
  bool frozen = false;
  if (core::WebHost* host = f.core.host().web_host()) {
    auto r = host->freeze();
    if (!r) std::cerr << "같이 보기 화면 고정 실패: " << r.error().message << '\n';
    else frozen = *r;
  }
  if (!frozen) restore_held_captures(f);
  cr::reply::ShareFreeze reply;
  reply.frozen = frozen;
  return cr::CoreResponse(std::move(reply));
}

// Tells two outcomes apart: captured = false when there is nothing to take (not shared, no visual
// view, no host, no picture from the host), and an error when the host reports a failure.
Result<cr::CoreResponse, CoreError> share_capture(SharingFeature& f, const std::string& window_id) {
  {
    std::lock_guard lock(f.held_mu);
    // From the first capture on, the pictures set aside by the freeze are obsolete, so
    // `share_unfreeze` finds nothing to bring back.
    f.held.clear();
  }
  auto not_captured = [] {
    cr::reply::ShareCapture reply;
    reply.captured = false;
    return cr::CoreResponse(std::move(reply));
  };
  struct Target {
    std::string label;
    layout::Rect bounds;
    bool web_view = false;
  };
  // Copies out what the capture needs, as the web-host calls below must run without the state
  // lock.
  auto target = f.core.store().read([&](const CoreState& s) -> std::optional<Target> {
    auto view = s.share_views.find(window_id);
    if (!is_shared(s, window_id) || !find_window(s, window_id) || view == s.share_views.end() || !view->second.visual)
      return std::nullopt;
    const WebViewAnswer web = window_has_web_view(s, window_id);
    if (web == WebViewAnswer::Missing) return std::nullopt;
    return Target{share_window_label(s, window_id), view->second.bounds, web == WebViewAnswer::Yes};
  });
  if (!target) return not_captured();
  core::WebHost* host = f.core.host().web_host();
  if (!host) return not_captured();
  PendingCapture capture;
  if (target->web_view) {
    auto shot = host->capture_web_view(window_id);
    if (!shot) return Err(map_share_capture_error(target->label, shot.error()));
    if (!*shot) return not_captured();
    // A hosted web view delivers its own picture, so `crop` stays empty and the whole image is
    // used.
    capture.png = std::move(**shot);
  } else {
    auto shot = host->capture_shell();
    if (!shot) return Err(map_share_capture_error(target->label, shot.error()));
    if (!*shot) return not_captured();
    capture.png = std::move((*shot)->png);
    // The shell's picture shows everything, so the window's bounds travel with it along with the
    // picture's scale. Bounds of 10 by 10 at scale 2 stand for 20 by 20 pixels, as the image tests
    // show.
    capture.crop = ImageRegion{target->bounds.x, target->bounds.y, target->bounds.width, target->bounds.height,
                               (*shot)->scale};
  }
  {
    std::lock_guard lock(f.pending_mu);
    f.pending[window_id] = std::move(capture);
  }
  cr::reply::ShareCapture reply;
  reply.captured = true;
  return cr::CoreResponse(std::move(reply));
}

Result<cr::CoreResponse, CoreError> share_unfreeze(SharingFeature& f) {
  // Only has an effect if no capture was made during the freeze. A failure to unfreeze is logged
  // below and the request still succeeds.
  restore_held_captures(f);
  if (core::WebHost* host = f.core.host().web_host())
    if (auto r = host->unfreeze(); !r) std::cerr << "같이 보기 화면 고정 해제 실패: " << r.error().message << '\n';
  return *cr::bare_reply(core::CoreOp::ShareUnfreeze);
}

}  // namespace

// An error that already has an id passes through unchanged, so it is not wrapped twice. Of the
// rest, only NotFound and Io become share errors that name the window; other codes are returned as
// they came.
CoreError map_share_capture_error(std::string_view label, const CoreError& error) {
  if (error.id) return error;
  if (error.code == ErrorCode::NotFound) return err_share_capture_window_not_found(label, error);
  if (error.code == ErrorCode::Io) return err_share_capture_failed(label, error);
  return error;
}

Result<core::CoreResponse, CoreError> handle_sharing_request(SharingFeature& f, core::CoreRequest request) {
  using Answer = Result<core::CoreResponse, CoreError>;
  return cr::answer_sharing(request, cr::Answers{
    [&](cr::ShareSet& r) -> Answer {
      return share_set(f, r.window_id, r.on);
    },
    [&](cr::ShareView& r) -> Answer {
      // The request reader has checked the view already; it reads again as its record.
      auto view = codec::from_value<cr::VisibleView>(static_cast<const json::Value&>(r.view));
      if (!view) return Err(err_share_view_window_not_found(r.window_id));
      return share_view(f, r.window_id, *view);
    },
    [&](cr::ShareFreeze&) -> Answer { return share_freeze(f); },
    [&](cr::ShareCapture& q) -> Answer { return share_capture(f, q.window_id); },
    [&](cr::ShareUnfreeze&) -> Answer { return share_unfreeze(f); }},
    core::answer_unavailable);
}

// The handler, the reaction and the hooks hold weak pointers, so the returned pointer is what
// keeps the feature alive and the caller must store it. Once it is gone, requests are answered
// with an unavailable error and the hooks do nothing.
std::shared_ptr<SharingFeature> attach_sharing(Core& core) {
  auto feature = std::make_shared<SharingFeature>(core);
  std::weak_ptr<SharingFeature> weak = feature;
  core.attach(core::CoreHandler::Sharing, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    auto f = weak.lock();
    if (!f) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "sharing"));
    return handle_sharing_request(*f, std::move(request));
  });
  core.events().add_reaction(core::EventBus::Stage::BeforeQueue, [weak] {
    if (auto f = weak.lock()) prune_vanished_shares(f->core);
  });
  core.update_device_event_hooks([weak](core::DeviceEventHooks& hooks) {
    hooks.apps_snapshot_applied = [weak] {
      if (auto f = weak.lock()) resync_shares(f->core);
    };
    hooks.unshare_all_remote = [weak] {
      if (auto f = weak.lock()) unshare_all_remote(f->core);
    };
    hooks.reset_share_captures = [weak] {
      auto f = weak.lock();
      if (!f) return;
      // Clears `pending` alone; pictures set aside in `held` are not touched.
      std::lock_guard lock(f->pending_mu);
      f->pending.clear();
    };
  });
  return feature;
}

}  // namespace qv::sharing
