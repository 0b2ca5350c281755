#pragma once
// Hosted web views of web-view blocks, the core's side: the page's "web.*" requests checked against
// the state and handed to the shell's web host, the record of which windows have a view, the views
// closed after a commit once their window no longer holds a web-view block, and the page state the
// web host reports, passed to the page as "web.update" and written into the window state key the
// block's address is bound to.
//
// Locks: the state lock before the attached set (sync) and before the address-change times; the
// attached set is never held while the state lock is taken. No lock is held across a web-host call.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/state/core.h"

namespace qv::web_views {

class WebViewsFeature {
 public:
  using Clock = std::chrono::steady_clock;
  explicit WebViewsFeature(core::Core& c) : core(c) {}
  core::Core& core;
  // The windows that have a hosted view.
  std::mutex attached_mu;
  std::set<std::string> attached;
  // When a layout change from the server last altered a window's bound address.
  std::mutex changed_mu;
  std::map<std::string, Clock::time_point> url_changed_at;
  // The clock of the 10-second rule (tests move it).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// Attaches the handler of the "web.*" requests, the sync after every publication and the watch of
// server layout changes.
std::shared_ptr<WebViewsFeature> attach_web_views(core::Core& core);

Result<core::CoreResponse, CoreError> handle_web_request(WebViewsFeature& feature, core::CoreRequest request);

// The window's web-view block through its app's current definition: the window state key its
// address is bound to, or none for a literal address. The caller holds the state lock.
Result<std::optional<std::string>, CoreError> resolve_web_window(const core::SharedState& s,
                                                                 const std::string& window_id);

// Forgets and closes the views whose window no longer resolves.
void sync_web_views(WebViewsFeature& feature);

// Under the state lock, after a layout change from the server: notes the windows whose bound
// address it changed.
void track_web_url_changes(WebViewsFeature& feature, const core::SharedState& before, const core::SharedState& after);

// A view's new page state, from the web host (on its own thread).
void apply_web_host_update(WebViewsFeature& feature, const std::string& window_id, const core::WebPageState& page);

}  // namespace qv::web_views
