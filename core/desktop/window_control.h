#pragma once
// Window control asked for by agents through the server: a "window.control" request of the device
// event stream is checked (its link, its deadline, the window's sharing and desktop) and handed to the
// page, whose answer goes back to the server; at most one answer per request, none once the link has
// changed. Requests the page holds wait in a table of their own for at most 15 seconds. Windows that
// show a web view are read and acted on by the shell's web host; a shell without one answers their
// requests with WEB_CONTROL_PLATFORM_UNSUPPORTED.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "contract/declarations/window_control_exchange.h"
#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"

namespace qv::def {
struct AppDefinition;
}

namespace qv::core {

// Whether the app's own screen holds a web view: the one place a hosted web view is attached for. A
// web view on the settings screen is never hosted, so it does not count.
bool shows_web_view(const def::AppDefinition& definition);

struct SharedWindowInfo {
  std::string app_name;
  std::string window_title;
  bool is_web_view = false;
  bool operator==(const SharedWindowInfo&) const = default;
};

// The window exists, is shared, and is on the active desktop of the active workspace; its app's name,
// its window title (the current definition's name, else the app's) and whether it shows a web view.
Result<SharedWindowInfo, CoreError> resolve_shared_window(const CoreState& state, const std::string& window_id);
Result<SharedWindowInfo, CoreError> resolve_shared_window(Core& core, const std::string& window_id);

// Live only when `expires_at` reads as RFC 3339 and lies strictly after `now`.
bool window_control_request_live(std::string_view expires_at, std::chrono::system_clock::time_point now);

// An "ok" result's empty app name and window title take the given ones; others stay.
void fill_observation_names(decl::WindowControlResult& result, const std::string& app_name,
                            const std::string& window_title);

// A result replaced by `error` because the window can no longer be controlled: `applied` keeps an
// earlier error's flag, and is true after a successful action and false after a read.
decl::WindowControlResult window_control_recheck_failure(const decl::WindowControlResult& result, bool act,
                                                         CoreError error);

// The requests handed to the page and not answered yet, by request id.
class PendingWindowControls {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string window_id;
    std::string app_name;
    std::string window_title;
    decl::WindowControlOperation operation;
    Clock::time_point registered_at;
    std::uint64_t generation = 0;
  };
  // False when a request of that id is already waiting (the entry stays as it was).
  bool insert(const std::string& request_id, Entry entry);
  // Drops entries of another generation and those registered 15 s or more before `now`.
  void prune(std::uint64_t generation, Clock::time_point now);
  // The entry of `request_id` for `window_id` (of `generation` when given), copied.
  std::optional<Entry> find(const std::string& request_id, const std::string& window_id,
                            std::optional<std::uint64_t> generation) const;
  // Takes the entry out when its window matches; none otherwise (the entry stays).
  std::optional<Entry> take(const std::string& request_id, const std::string& window_id);

 private:
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

// Attaches window control to the core: the device events' requests, the page operations
// "window.control.respond", "window.control.capture" and "web.control", and the pruning of the
// table on every published snapshot.
void attach_window_control(Core& core);

}  // namespace qv::core
