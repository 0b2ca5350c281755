#pragma once
// What the core asks of the shell that hosts it: its features, the window theme, opening an address
// in the user's browser, and the folder and file dialogs. Without a window (the command-line core, tests) the
// default host has no dialog and opens nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contract/core_request/request_records.h"
#include "contract/error/core_error.h"
#include "core/state/core_state.h"
#include "platform/base/result.h"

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

// The web host of the shell window: holding the screen still while the page shows covered windows
// one by one, and pictures of a hosted web view or of the whole window. Without a window there is none.
class WebHost {
 public:
  virtual ~WebHost() = default;
  // True when the screen is now held still.
  virtual Result<bool, CoreError> freeze() = 0;
  virtual Result<void, CoreError> unfreeze() = 0;
  // None when the view gave no picture.
  virtual Result<std::optional<std::string>, CoreError> capture_web_view(const std::string& window_id) = 0;
  virtual Result<std::optional<ShellCapture>, CoreError> capture_shell() = 0;
};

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
