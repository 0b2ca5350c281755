#pragma once
// What the core asks of the shell that hosts it: its features, the window theme, opening an address
// in the user's browser, and the folder and file dialogs. Without a window (the command-line core, tests) the
// default host has no dialog and opens nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/core_request/request_records.h"
#include "contract/declarations/window_control_exchange.h"
#include "contract/error/core_error.h"
#include "contract/page_events/page_events.h"
#include "core/state/core_state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {

// A picture of a window as the shell took it: a PNG and its size in pixels.
struct CapturedWindowImage {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A known folder or a drive the shell offers for reading the PC: the id ("documents", ..., or a drive's
// letter) is a path's first segment and never holds "/", "\\" or ":".
struct PcRoot {
  enum class Kind : std::uint8_t { Known, Volume };
  std::string id;
  std::string label;
  std::filesystem::path path;
  Kind kind = Kind::Known;
};

// A picture of the whole shell window and its pixels per page unit.
struct ShellCapture {
  std::string png;
  double scale = 1;
};

// What a hosted web view shows: its address, title, whether a page is loading, and its history.
using WebPageState = page_events::WebPageState;
// As the page receives it (the "web.attach" reply and the "web.update" event).
json::Value web_page_state_value(const WebPageState& page);

// The web host of the shell window: the native views of web-view blocks laid over the page (one per
// app window, known by the window's id), holding the screen still while the page shows covered
// windows one by one, and pictures of a hosted view or of the whole window. Without a window there is
// none. Every operation may be called from any thread.
class WebHost {
 public:
  virtual ~WebHost() = default;
  // Runs one window-control operation on the window's hosted view.
  virtual Result<decl::WindowControlResult, CoreError> control(const std::string& window_id,
                                                              const decl::WindowControlOperation& operation);
  // Creates the window's view (hidden until placed) at `url`; a window that has one already gets that
  // view's state and nothing is loaded.
  virtual Result<WebPageState, CoreError> attach(const std::string& window_id, const std::string& url);
  // Shows the view at `bounds` (page pixels of the main window), or hides it.
  virtual Result<void, CoreError> place(const std::string& window_id, const std::optional<layout::Rect>& bounds);
  virtual Result<void, CoreError> navigate(const std::string& window_id, const std::string& url);
  virtual Result<void, CoreError> history(const std::string& window_id, core_request::WebHistoryAction action);
  // Closes the view; a window without one succeeds.
  virtual Result<void, CoreError> detach(const std::string& window_id);
  // True when the screen is now held still.
  virtual Result<bool, CoreError> freeze() = 0;
  virtual Result<void, CoreError> unfreeze() = 0;
  // None when the view gave no picture.
  virtual Result<std::optional<std::string>, CoreError> capture_web_view(const std::string& window_id) = 0;
  virtual Result<std::optional<ShellCapture>, CoreError> capture_shell() = 0;
};

// Where the web host reports a view's new page state (set by the web-views feature when it attaches;
// the host calls it on its own thread, with no lock of the host held).
using WebPageReport = std::function<void(const std::string& window_id, const WebPageState& page)>;

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual HostFeatures features() const { return {}; }
  virtual void set_window_theme(core_request::ShellTheme) {}
  // Opens the address with the system's browser. The failure says whether no program handles it.
  struct OpenFailure {
    bool not_found = false;
    std::string text;
  };
  virtual Result<void, OpenFailure> open_url(const std::string& url) {
    (void)url;
    return Err(OpenFailure{true, "no browser is available to this shell"});
  }
  // Whether this installation can install an update itself, and the install-and-restart step (it
  // returns only when it failed, or in tests); the failure is the updater's error text.
  virtual bool has_updater() const { return false; }
  virtual Result<void, std::string> install_update_and_restart() { return Err(std::string("no updater")); }
  // Shows the folder dialog; none when the user cancelled (or there is no dialog).
  virtual std::optional<std::filesystem::path> pick_folder() { return std::nullopt; }
  // Whether a folder is picked in a dialog the page draws, the host having no dialog of its own.
  virtual bool folder_dialog_on_page() const { return false; }
  // One filter of the file dialog: its name and its extensions (without dots).
  struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
  };
  // Whether this shell has a file dialog at all.
  virtual bool can_pick_files() const { return false; }
  // Shows the file dialog and blocks until it closes: the chosen paths, or none when the user cancelled.
  virtual std::optional<std::vector<std::filesystem::path>> pick_files(const std::vector<FileFilter>& filters,
                                                                       bool multiple) {
    (void)filters;
    (void)multiple;
    return std::nullopt;
  }
  // The known folders that exist (desktop, documents, downloads, pictures, music, videos, in that order),
  // then the drives; asked anew on every call. Empty without a host that knows them.
  virtual std::vector<PcRoot> host_known_folders() { return {}; }
  // Shows the save dialog with the suggested name and blocks until it closes: the chosen path, or none
  // when the user cancelled (or there is no dialog).
  virtual std::optional<std::filesystem::path> host_pick_save_path(const std::string& suggested_name,
                                                                   const std::string& mime) {
    (void)suggested_name;
    (void)mime;
    return std::nullopt;
  }
  // A picture of the window's body (`bounds`, page pixels) or of its hosted web view; none when the
  // shell cannot take one (this host draws no windows).
  // The web host of the shell window; none without a window.
  virtual WebHost* web_host() { return nullptr; }
  virtual std::optional<CapturedWindowImage> capture_window_image(const std::string& window_id,
                                                                  const layout::Rect& bounds, bool web_view) {
    (void)window_id, (void)bounds, (void)web_view;
    return std::nullopt;
  }
};

}  // namespace qv::core
