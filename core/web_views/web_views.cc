/*
 * Serves the web requests of windows and keeps three things in step: the shared state, the set of
 * attached views and the web host. A request is first resolved from window to app to current
 * definition to web-view block, and only then handed to the host. In the other direction, a page
 * report becomes an event and, for a bound address, a commit into the window's state. After
 * commits, views whose window no longer resolves are closed, and server layout changes leave a
 * time that decides whether a reported address is sent back. The host is called with no lock held.
 */
#include "core/web_views/web_views.h"

#include <iostream>
#include <variant>
#include <vector>

#include "contract/core_request/operation_families_gen.h"
#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/web.h"
#include "core/state/core_event.h"
#include "platform/text/rfc3339.h"
#include "core/state/json_same.h"
#include "core/state/state_commands.h"
#include "platform/text/base64.h"

namespace qv::web_views {

namespace cr = core_request;
using core::CoreOp;
using core::CoreResponse;
using core::SharedState;

namespace {

// The result points into the window list, so it is good only while the caller holds the state and
// the list is unchanged.
const core::AppWindow* find_window(const SharedState& s, const std::string& id) {
  for (const auto& w : s.windows)
    if (w.id == id) return &w;
  return nullptr;
}

core::AppWindow* find_window(SharedState& s, const std::string& id) {
  for (auto& w : s.windows)
    if (w.id == id) return &w;
  return nullptr;
}

// A failed detach is only logged: the view has already left the attached set by then, so the id is
// not tried again by a later sync.
void log_detach_failure(const CoreError& e) { std::cerr << "웹 화면 닫기 실패: " << e.message << '\n'; }

// The window's page reported: the event to the page, then (when the bound key took the address)
// the snapshot that carries it.
void report_page(core::Core& core, const std::string& window_id, const core::WebPageState& page,
                 core::StateChangedPtr written) {
  core.events().raise_core_event(page_events::WebUpdate{window_id, page});
  if (written) core.events().publish_state_changed(core::state_changed_event(std::move(written)));
}

}  // namespace

// Three outcomes must be kept apart: an error (no web view to speak of), a value holding none (a
// literal address) and a value holding a key. Callers therefore test twice, first the result and
// then the optional inside it.
Result<std::optional<std::string>, CoreError> resolve_web_window(const SharedState& s, const std::string& window_id) {
  const core::AppWindow* w = find_window(s, window_id);
  if (!w) return Err(err_web_request_window_not_found(window_id));
  const registry::App* app = core::find_app(s, w->app_id);
  if (!app) return Err(err_web_request_app_not_found(window_id));
  // Uses the app's current version, not the one stored in the window, so an app update can take
  // the web view away from a window that is already open.
  const registry::AppVersion* version = core::find_app_version(s, app->id, app->current_version);
  if (!version) return Err(err_web_request_definition_not_found(window_id));
  const def::WebViewBlock* block = nullptr;
  def::each_block(version->definition.ui, [&](const def::Block& b) {
    block = std::get_if<def::WebViewBlock>(&static_cast<const def::BlockVariant&>(b));
    // Returning false ends the walk, so the first web-view block found decides and later ones are
    // ignored.
    return block == nullptr;
  });
  if (!block) return Err(err_web_request_block_missing(window_id));
  if (const auto* key = std::get_if<def::StateRef>(&block->url)) return std::optional<std::string>(key->state);
  return std::optional<std::string>();
}

namespace {

// The window shows a web view block.
Result<void, CoreError> web_window(WebViewsFeature& f, const std::string& id) {
  // The state is locked just for this lookup. It may change before the host is called; the sync
  // after the next commit then closes a recorded view that no longer qualifies.
  QV_TRY(f.core.store().read([&](const core::CoreState& s) { return resolve_web_window(s.shared, id); }));
  return Ok();
}

Result<core::WebHost*, CoreError> running_host(WebViewsFeature& f, const std::string& id) {
  core::WebHost* host = f.core.host().web_host();
  if (!host) return Err(err_web_request_host_unavailable(id));
  return host;
}

// The window's web view on the running host, for the requests that carry no address.
Result<core::WebHost*, CoreError> window_host(WebViewsFeature& f, const std::string& id) {
  // The window is checked first, so a request for a window without a web view gets that error even
  // when there is no host.
  QV_TRY(web_window(f, id));
  return running_host(f, id);
}

// The view is counted as attached before the host opens it, and no longer when that fails.
Result<CoreResponse, CoreError> web_attach(WebViewsFeature& f, const cr::WebAttach& q) {
  const std::string& id = q.window_id;
  QV_TRY(web_window(f, id));
  QV_TRY(web_attach_url_error(q.url, id));
  QV_TRY_ASSIGN(core::WebHost* host, running_host(f, id));
  bool added = false;
  {
    std::lock_guard lock(f.attached_mu);
    // Remembers whether this very call added the id. Recording comes before the host call because
    // apply_web_host_update drops reports for ids not in the set, and a page may report while it
    // is still being opened.
    added = f.attached.insert(id).second;
  }
  auto page = host->attach(id, q.url);
  if (!page) {
    // When the window was attached before, its entry stays although this attempt failed.
    if (added) {
      std::lock_guard lock(f.attached_mu);
      f.attached.erase(id);
    }
    return Err(std::move(page.error()));
  }
  cr::reply::WebAttach r;
  r.page = *page;
  return CoreResponse(std::move(r));
}

}  // namespace

Result<CoreResponse, CoreError> handle_web_request(WebViewsFeature& f, core::CoreRequest request) {
  using Answer = Result<CoreResponse, CoreError>;
  return cr::answer_web_views(request, cr::Answers{
    // A view is let go of even when its window or the host is gone.
    [&](cr::WebDetach& q) -> Answer {
      bool was = false;
      {
        std::lock_guard lock(f.attached_mu);
        // The erase and its answer happen under one lock, so of two detaches at the same time only
        // one goes on to tell the host.
        was = f.attached.erase(q.window_id) > 0;
      }
      if (was)
        if (core::WebHost* host = f.core.host().web_host())
          if (auto r = host->detach(q.window_id); !r) log_detach_failure(r.error());
      return *cr::bare_reply(CoreOp::WebDetach);
    },
    [&](cr::WebAttach& q) -> Answer { return web_attach(f, q); },
    [&](cr::WebNavigate& q) -> Answer {
      QV_TRY(web_window(f, q.window_id));
      // The address is checked between window and host, which is why window_host is not used here:
      // a bad address is reported even when no host is running.
      QV_TRY(web_navigate_url_error(q.url, q.window_id));
      QV_TRY_ASSIGN(core::WebHost* host, running_host(f, q.window_id));
      QV_TRY(host->navigate(q.window_id, q.url));
      return *cr::bare_reply(CoreOp::WebNavigate);
    },
    [&](cr::WebPlace& q) -> Answer {
      QV_TRY_ASSIGN(core::WebHost* host, window_host(f, q.window_id));
      QV_TRY(host->place(q.window_id, q.bounds));
      return *cr::bare_reply(CoreOp::WebPlace);
    },
    [&](cr::WebHistory& q) -> Answer {
      QV_TRY_ASSIGN(core::WebHost* host, window_host(f, q.window_id));
      QV_TRY(host->history(q.window_id, q.action));
      return *cr::bare_reply(CoreOp::WebHistory);
    },
    [&](cr::WebCapture& q) -> Answer {
      QV_TRY_ASSIGN(core::WebHost* host, window_host(f, q.window_id));
      auto shot = host->capture_web_view(q.window_id);
      if (!shot) return Err(std::move(shot.error()));
      cr::reply::WebCapture r;
      // Without a picture the image stays unset and the reply is still a success.
      if (*shot) r.image = "data:image/png;base64," + text::base64_encode(**shot);
      return CoreResponse(std::move(r));
    }},
    core::answer_unavailable);
}

void sync_web_views(WebViewsFeature& f) {
  // The set is edited inside the state read, so each view is judged against one consistent state.
  // The ids are copied out because the host may be called only after both locks are released.
  std::vector<std::string> gone = f.core.store().read([&](const core::CoreState& s) {
    std::vector<std::string> out;
    std::lock_guard lock(f.attached_mu);
    for (auto it = f.attached.begin(); it != f.attached.end();) {
      if (!resolve_web_window(s.shared, *it)) {
        out.push_back(*it);
        it = f.attached.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  });
  if (gone.empty()) return;
  core::WebHost* host = f.core.host().web_host();
  // The entries are already gone from the set at this point, so the record is right even without a
  // host to tell.
  if (!host) return;
  for (const auto& id : gone)
    if (auto r = host->detach(id); !r) log_detach_failure(r.error());
}

void track_web_url_changes(WebViewsFeature& f, const SharedState& before, const SharedState& after) {
  std::lock_guard lock(f.changed_mu);
  for (auto it = f.url_changed_at.begin(); it != f.url_changed_at.end();) {
    // Entries are dropped by missing window only; one whose window remains but no longer has a web
    // view keeps its time.
    if (!find_window(after, it->first)) it = f.url_changed_at.erase(it);
    else ++it;
  }
  for (const auto& w : after.windows) {
    auto key = resolve_web_window(after, w.id);
    if (!key || !*key) continue;
    const json::Value* now = nullptr;
    if (auto n = w.state.find(**key); n != w.state.end()) now = &n->second;
    const json::Value* was = nullptr;
    if (const core::AppWindow* old = find_window(before, w.id))
      if (auto p = old->state.find(**key); p != old->state.end()) was = &p->second;
    // A key that appears or disappears counts as changed, as does a different value. For a window
    // that is new in this layout the old value is missing, so an address it brings along counts as
    // well.
    const bool changed = (was == nullptr) != (now == nullptr) || (was && now && !core::json_same(*was, *now));
    // A further change overwrites the time, so the 10 seconds start again.
    if (changed) f.url_changed_at[w.id] = f.now();
  }
}

void apply_web_host_update(WebViewsFeature& f, const std::string& window_id, const core::WebPageState& page) {
  {
    std::lock_guard lock(f.attached_mu);
    if (!f.attached.contains(window_id)) return;
  }
  // What the report asks of the state: nothing (a literal address, or the key holds the address
  // already), or the key to write. The check is made again inside the commit.
  enum class Need { Drop, Report, Write };
  // Used twice, first under a read and then inside the commit, because the state can change
  // between the two. A key that is absent or holds something other than a string also leads to a
  // write.
  auto need_of = [&](const SharedState& s) -> Need {
    auto key = resolve_web_window(s, window_id);
    if (!key) return Need::Drop;
    if (!*key) return Need::Report;
    const core::AppWindow* w = find_window(s, window_id);
    // The window is there without a check, since resolving it in the same state has just
    // succeeded.
    auto it = w->state.find(**key);
    if (it != w->state.end() && it->second.is_string() && it->second.as_string() == page.url) return Need::Report;
    return Need::Write;
  };
  const Need need = f.core.store().read([&](const core::CoreState& s) { return need_of(s.shared); });
  if (need == Need::Drop) return;
  if (need == Need::Report) return report_page(f.core, window_id, page, nullptr);

  // An address the server has just changed is saved here but not sent back to it.
  bool from_server = false;
  {
    std::lock_guard lock(f.changed_mu);
    auto it = f.url_changed_at.find(window_id);
    // Whole seconds are compared: 9.9 s is cut to 9 and still counts as the server's change, 10.0
    // s does not. The lock ends with this block, because the commit takes the state lock, which
    // must come before this one.
    from_server = it != f.url_changed_at.end() &&
                  std::chrono::duration_cast<std::chrono::seconds>(f.now() - it->second).count() <= 9;
  }
  bool dropped = false;
  auto committed = f.core.store().commit<bool>(
      from_server ? core::CommitMode::Untracked : core::CommitMode::Tracked,
      [&](core::CoreState& s) -> Result<bool, CoreError> {
        const Need again = need_of(s.shared);
        if (again != Need::Write) {
          // Tells a window that stopped qualifying, whose report is discarded, from a key that
          // meanwhile got the address, whose page is still reported. Both leave the state as it
          // is.
          dropped = again == Need::Drop;
          return false;
        }
        auto key = resolve_web_window(s.shared, window_id);
        core::AppWindow* w = find_window(s.shared, window_id);
        w->state[**key] = json::Value(page.url);
        w->updated_at = text::now_rfc3339();
        return true;
      });
  if (!committed) {
    std::cerr << "웹 주소 저장 실패: " << committed.error().message << '\n';
    // The page did move even though its address could not be saved, so the event goes out without
    // a snapshot.
    return report_page(f.core, window_id, page, nullptr);
  }
  if (dropped) return;
  // The first part is what the commit function returned; when it is false nothing was written and
  // no snapshot is published.
  report_page(f.core, window_id, page, committed->first ? std::move(committed->second) : nullptr);
}

std::shared_ptr<WebViewsFeature> attach_web_views(core::Core& core) {
  auto f = std::make_shared<WebViewsFeature>(core);
  // The callbacks stay in the core, while the feature belongs to whoever keeps the returned
  // pointer. Weak pointers let it end earlier: requests then get an unavailable error, and the two
  // observers do nothing.
  std::weak_ptr<WebViewsFeature> weak = f;
  core.attach(core::CoreHandler::WebViews, [weak](core::CoreRequest request) -> Result<CoreResponse, CoreError> {
    auto feature = weak.lock();
    if (!feature) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "web_views"));
    return handle_web_request(*feature, std::move(request));
  });
  core.events().add_reaction(core::EventBus::Stage::BeforeQueue, [weak] {
    if (auto feature = weak.lock()) sync_web_views(*feature);
  });
  core.store().set_layout_observer([weak](const SharedState& before, const SharedState& after) {
    if (auto feature = weak.lock()) track_web_url_changes(*feature, before, after);
  });
  return f;
}

}  // namespace qv::web_views
