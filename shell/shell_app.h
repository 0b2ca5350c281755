#pragma once
// The shell's start-up without a window: the data folder, the device name, the local server, the page
// host, the core with its features, and the exit hook. The window (when there is one) is built on top.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/features/core_features.h"
#include "core/state/shell_host.h"
#include "platform/base/result.h"
#include "platform/process/folder_lock.h"
#include "shell/page_host.h"

namespace qv::core {
class Core;
}
namespace qv::orch {
class EmbeddedOrchestrator;
}
namespace qv::linking {
class LinkingFeature;
}
namespace qv::sharing {
class SharingFeature;
}
namespace qv::web_views {
class WebViewsFeature;
}
namespace qv::connections {
class ConnectionsFeature;
}

namespace qv::shell {

inline constexpr std::string_view kProductName = "quorvellanta";
inline constexpr std::string_view kShellVersion = "0.6.132";

struct ShellOptions {
  std::filesystem::path data_dir;  // empty: default_data_dir()
  std::string device_name;         // empty: device_name("")
  std::uint16_t page_port = 0;
};

// $XDG_DATA_HOME/quorvellanta, else $HOME/.local/share/quorvellanta; empty when neither is set.
std::filesystem::path default_data_dir();

// Why the start failed: `core` is set when the core itself refused to start (the window shows its
// message and details), otherwise `text` names the step.
struct StartFailure {
  std::string text;
  std::optional<CoreError> core;
};

class ShellApp {
 public:
  static Result<std::unique_ptr<ShellApp>, StartFailure> start(ShellOptions options,
                                                              std::shared_ptr<core::ShellHost> host);
  ~ShellApp();

  PageHost& page() { return *page_; }
  core::Core& core() { return *core_; }
  // Whether the page takes over closing of the main window.
  std::atomic<bool>& close_ready() { return close_ready_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The core's side of hosted web views, where the window's web host reports page states.
  const std::shared_ptr<web_views::WebViewsFeature>& web_views() const { return features_.web_views; }

  // Writes the state now (the close hand-shake's last step).
  Result<void, CoreError> flush_state_now();
  // The exit hook: the core's background work stops and the state is written; then the server stops.
  // Runs once.
  void shut_down();

 private:
  ShellApp() = default;
  std::atomic<bool> close_ready_{false};
  std::optional<process::FolderLock> lock_;  // first: released after everything else has stopped
  std::filesystem::path data_dir_;
  std::unique_ptr<orch::EmbeddedOrchestrator> local_;
  std::unique_ptr<PageHost> page_;
  std::unique_ptr<core::Core> core_;
  core::CoreFeatures features_;
  std::shared_ptr<linking::LinkingFeature> linking_;
  std::shared_ptr<sharing::SharingFeature> sharing_;
  std::shared_ptr<connections::ConnectionsFeature> connections_;
  std::atomic<bool> shut_{false};
};

}  // namespace qv::shell
