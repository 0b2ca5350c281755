#pragma once
// What the core asks of the desktop on Linux: the known folders (the XDG user folders) and mounted drives,
// opening addresses and files with the desktop's default handler, and the dialogs of the main window
// (through `dialogs`, set once the window exists; without a window every dialog answers as cancelled).

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/state/shell_host.h"

namespace qv::shell {

class Updater;

using PcRootEntry = core::PcRoot;

// The dialogs of a window; each blocks the calling thread (never the window's) until it closes.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
  virtual std::optional<std::vector<std::filesystem::path>> pick_files(const std::vector<core::ShellHost::FileFilter>& filters,
                                                                       bool multiple) = 0;
  virtual std::optional<std::filesystem::path> pick_save_path(const std::string& suggested_name) = 0;
  virtual void set_theme(int theme) = 0;
};

// The six known folders in order, each only when it exists as a directory; `lookup` gives a folder's path
// by its id (the XDG user folder by default).
std::vector<PcRootEntry> known_folders(
    const std::function<std::optional<std::filesystem::path>(const std::string& id)>& lookup = {});
// Mounted file systems that hold user data (not the system's own pseudo file systems), by mount point;
// `mounts` is the text of a mount table ("/proc/self/mounts" by default). Each id is one path segment ("disk"
// for "/", "disk-home" for "/home"), the first segment of the PC paths under that drive.
std::vector<PcRootEntry> mounted_volumes(const std::optional<std::string>& mounts = std::nullopt);
// The extensions of a filter without any leading dots ("..md" and "md" both give "md").
std::string strip_leading_dots(std::string_view extension);

class LinuxHost : public core::ShellHost {
 public:
  core::HostFeatures features() const override;
  void set_window_theme(core_request::ShellTheme theme) override;
  Result<void, OpenFailure> open_url(const std::string& url) override;
  std::optional<std::filesystem::path> pick_folder() override;
  // Without a window (a browser's page) the page draws the folder dialog.
  bool folder_dialog_on_page() const override;
  bool can_pick_files() const override;
  std::optional<std::vector<std::filesystem::path>> pick_files(const std::vector<FileFilter>& filters,
                                                               bool multiple) override;
  std::optional<std::filesystem::path> pick_save_path(const std::string& suggested_name);
  // Known folders, then drives.
  std::vector<PcRootEntry> pc_roots() const;
  std::vector<core::PcRoot> host_known_folders() override { return pc_roots(); }
  std::optional<std::filesystem::path> host_pick_save_path(const std::string& suggested_name,
                                                           const std::string& mime) override {
    (void)mime;
    return pick_save_path(suggested_name);
  }

  bool has_updater() const override;
  Result<void, std::string> install_update_and_restart() override;

  void set_dialogs(std::shared_ptr<Dialogs> dialogs);
  // The window's hosted web views; set before the core starts (its features say web views exist).
  void set_web_host(std::shared_ptr<core::WebHost> web);
  core::WebHost* web_host() override;
  // The hosted web view's picture, or the shell page's cut to the window body; at most 1600 pixels on the
  // longer side. None without a window or when the web host brings no picture.
  std::optional<core::CapturedWindowImage> capture_window_image(const std::string& window_id, const layout::Rect& bounds,
                                                                bool web_view) override;
  // The updater lives as long as the program's run; cleared before it goes.
  void set_updater(Updater* updater);

 private:
  std::shared_ptr<Dialogs> dialogs() const;
  mutable std::mutex mu_;
  std::shared_ptr<Dialogs> dialogs_;
  Updater* updater_ = nullptr;
  std::shared_ptr<core::WebHost> web_;
};

}  // namespace qv::shell
