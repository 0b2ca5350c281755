#pragma once
// The web control's way into a WebKitGTK view: its scripts run in a script world of their own (the
// page's scripts neither see nor change them; the DOM is shared), on the GTK main thread, while the
// caller waits on its own thread. The view is looked up on the main thread by the caller's function,
// so a view that went away in between is simply not found.

#include <chrono>
#include <functional>
#include <string>

#include "platform/base/result.h"

typedef struct _WebKitWebView WebKitWebView;

namespace qv::shell {

inline constexpr const char* kWebControlWorld = "quorvellanta-control";

// The script's value as compact JSON text ("null" for undefined), or a failure text: no view, the
// script threw, no answer within `wait`. Called on the main thread itself it fails at once, since the
// main thread cannot wait for its own work.
Result<std::string, std::string> evaluate_in_web_view(std::function<WebKitWebView*()> find_view,
                                                      const std::string& script,
                                                      std::chrono::milliseconds wait = std::chrono::seconds(5));

// A PNG of the view's visible part, taken on the main thread; the failure as text.
Result<std::string, std::string> snapshot_web_view(std::function<WebKitWebView*()> find_view,
                                                   std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace qv::shell
