#pragma once
// Reading and acting on a shared app window through the shell that shares it: the target is found
// among the MCP principal's shares, a "window.control" request goes to that one device, and the call
// waits at most 15 seconds for the shell's reply, which the shell posts to the reply route. A device
// that goes away fails its waiting requests at once.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "contract/declarations/window_control_exchange.h"
#include "contract/error/http_failure.h"
#include "orchestrator/apps/shared_views.h"
#include "orchestrator/db/state.h"
#include "orchestrator/sessions/shared_windows.h"
#include "platform/base/result.h"
#include "platform/http/task.h"

namespace qv::devices {

inline constexpr auto kWindowControlWait = std::chrono::seconds(15);
inline constexpr auto kWindowControlExpiry = std::chrono::seconds(10);
inline constexpr std::size_t kWindowControlReplyLimit = 15u << 20;

// The caller of an agent tool: its paired device and the workspace it named, when it has them.
struct WindowControlPrincipal {
  std::optional<std::string> device_id;
  std::optional<std::string> workspace_id;
};

struct WindowControlTarget {
  std::string device_id;
  apps::SharedView share;
};

struct WindowControlOutcome {
  std::string window_id;
  std::string device_name;
  std::string app_name;
  std::string window_title;
  std::string view_id;
  std::string mode;  // "full", "diff" or "unchanged"
  std::string text;
  bool settled = false;
  std::optional<decl::WindowGeometry> geometry;
  std::optional<std::string> image;  // Base64 PNG, only when the operation asked for one
};

// A failed exchange; `applied` is present when the shell itself reported the failure.
struct WindowControlFault {
  CoreError error;
  std::optional<bool> applied;
};

Result<WindowControlTarget, CoreError> resolve_window_control_target(orch::OrchestratorState& state,
                                                                     const WindowControlPrincipal& principal,
                                                                     std::string_view window_id,
                                                                     std::optional<std::string_view> view_id);

http::Task<Result<WindowControlOutcome, WindowControlFault>> window_control_request(
    orch::StateHandle state, WindowControlTarget target, std::string window_id, decl::WindowControlOperation operation,
    std::chrono::steady_clock::duration wait = kWindowControlWait);

// The reply route's checks and hand-over; the failure is the HTTP status with its error.
Result<void, HttpFailure> check_window_control_reply(orch::OrchestratorState& state, std::string_view request_id,
                                                      std::string_view device_id);
Result<void, HttpFailure> deliver_window_control_reply(orch::OrchestratorState& state, std::string_view request_id,
                                                        std::string_view device_id,
                                                        std::optional<std::string_view> window_id,
                                                        orch::WindowControlDelivery value);

// How a window's text changed: "unchanged" (empty text), "diff" (a unified line diff with "--- before"
// and "+++ after" header lines, when not longer than the new text) or "full" (the new text).
std::pair<std::string, std::string> diff_window_text(std::string_view before, std::string_view after);

}  // namespace qv::devices
