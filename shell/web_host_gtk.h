#pragma once
// The web host of the GTK window: native WebKit views of web-view blocks laid over the main view in
// the window's overlay, placed where the page says, their page states reported to the core, pictures
// of a view or of the whole page, and the still picture that holds the window while the page shows
// covered windows one by one.
//
// GTK and WebKit are touched on the main thread only. Callers on other threads hand their work to it
// and wait at most 2 seconds; on the main thread the work runs at once. Page-state reports leave the
// main thread through a queue of their own, in order, so the core's commit never runs inside a GTK
// signal.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "core/state/shell_host.h"
#include "shell/web_address.h"
#include "shell/web_host.h"

namespace qv::shell {

class GtkWebHost : public core::WebHost {
 public:
  GtkWebHost();
  ~GtkWebHost() override;

  // Once the window exists (main thread): the window, the overlay the views go into, the main view.
  void bind(GtkWindow* window, GtkOverlay* overlay, WebKitWebView* main_view, WebAddressRule rule,
            std::string data_dir);
  // Before the window goes (main thread): every view is closed, later calls find no window.
  void unbind();
  // Where page states go; set before requests flow.
  void set_report(core::WebPageReport report);

  Result<decl::WindowControlResult, CoreError> control(const std::string& window_id,
                                                      const decl::WindowControlOperation& operation) override;
  Result<core::WebPageState, CoreError> attach(const std::string& window_id, const std::string& url) override;
  Result<void, CoreError> place(const std::string& window_id, const std::optional<layout::Rect>& bounds) override;
  Result<void, CoreError> navigate(const std::string& window_id, const std::string& url) override;
  Result<void, CoreError> history(const std::string& window_id, core_request::WebHistoryAction action) override;
  Result<void, CoreError> detach(const std::string& window_id) override;
  Result<bool, CoreError> freeze() override;
  Result<void, CoreError> unfreeze() override;
  Result<std::optional<std::string>, CoreError> capture_web_view(const std::string& window_id) override;
  Result<std::optional<core::ShellCapture>, CoreError> capture_shell() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::shell
