#pragma once
// The host qv-core gives its core: addresses open with the desktop's default handler (GIO; where it
// knows none, xdg-open, which also honours $BROWSER), and every picker answers as cancelled, since the
// command line has no dialog to show.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state/shell_host.h"

namespace qv::tool {

class ToolHost : public core::ShellHost {
 public:
  Result<void, OpenFailure> open_url(const std::string& url) override;
  std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
  bool can_pick_files() const override { return true; }
  std::optional<std::vector<std::filesystem::path>> pick_files(const std::vector<FileFilter>&, bool) override {
    return std::nullopt;
  }
};

// Runs `xdg-open url` and waits up to `wait` for it: exit 0 opened the address, exit 3 (no method
// available) is "no handler", any other end a failure. A handler still running after `wait` counts as
// opened; it is reaped when it ends.
Result<void, core::ShellHost::OpenFailure> open_with_xdg_open(const std::string& url, std::chrono::milliseconds wait);

// Whether the text is a web origin: scheme "://" host [":" port] as the URL parser writes an origin
// (lower-case scheme and host, no default port, nothing after it).
bool is_web_origin(const std::string& text);

}  // namespace qv::tool
