#pragma once
// The hosted web views of the main window, as other parts of the shell see them: one native view per
// app window (known by the window's id) laid over the page where its web-view block sits, and the
// road by which window control reaches such a view. The views themselves live in the window's code
// (web_host_gtk.cc); a shell without a window has none.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "contract/declarations/window_control_exchange.h"
#include "core/state/shell_host.h"
#include "platform/base/result.h"

namespace qv::shell {

// One hosted view as window control sees it. Every call may come from any thread (the work is
// handed to the window's thread and waited for, bounded); from the window's thread it runs at once.
class HostedWebView {
 public:
  virtual ~HostedWebView() = default;
  virtual const std::string& window_id() const = 0;
  // Runs `script` in the top frame of the hosted page, in a script world of the shell's own (the
  // page's scripts neither see nor change it). The result is the JSON text of the script's completion
  // value, as eval gives it (a promise is not awaited; undefined gives "null"); the failure is the
  // exception's text, or "timed out" when `timeout` passed first. From the window's own thread the
  // answer cannot come while the call waits, so call it from another thread.
  virtual Result<std::string, std::string> evaluate(const std::string& script, std::chrono::milliseconds timeout) = 0;
  // A PNG of what the view shows; none when it gave none within 2 seconds.
  virtual std::optional<std::string> capture_png() = 0;
  virtual core::WebPageState page() const = 0;
  // Whether the view is shown over the page now.
  virtual bool shown() const = 0;
  // For a picture of a hidden view: the whole window held still (its picture over everything, for at
  // most 5 seconds), the view shown at its last place beneath that picture until it is hidden again,
  // and the window let go. A view placed over the page in the meantime stays shown.
  virtual Result<void, std::string> freeze_window() = 0;
  virtual Result<void, std::string> unfreeze_window() = 0;
  virtual Result<void, std::string> show_apart() = 0;
  virtual Result<void, std::string> hide_apart() = 0;
  // Runs `work` with the view's native object (a WebKitWebView*) on the window's thread and waits
  // for it; false when it could not run within 2 seconds.
  virtual bool with_native_view(const std::function<void(void* web_view)>& work) = 0;
};

// What window control keeps of one view between its runs: made empty (null) before the first run,
// dropped when the view goes. Its content belongs to window control.
struct WebControlMemory {
  virtual ~WebControlMemory() = default;
};

// Runs one window-control operation on a view. The web host calls it with the view of the request's
// window and that view's memory, one run per view at a time.
using WebControlRunner = std::function<Result<decl::WindowControlResult, CoreError>(
    HostedWebView& view, std::unique_ptr<WebControlMemory>& memory, const decl::WindowControlOperation& operation)>;

// Installed once at set-up, before requests flow; without one, control of a hosted view answers that
// this shell cannot do it.
void set_web_control_runner(WebControlRunner runner);
WebControlRunner web_control_runner();

}  // namespace qv::shell
