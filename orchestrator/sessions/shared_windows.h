#pragma once
// The windows of connected shells that agents see and control, empty after a restart: the views shells
// share per (device, window), and the window-control requests waiting for a shell's answer with the
// view id each window last answered with. Reached through the server's state with shared_windows(state).

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "contract/declarations/window_control_exchange.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/http/channel.h"
#include "platform/json/value.h"

namespace qv::orch {

// What a waiting window-control request receives: the shell's result, or an error from the reply route,
// a time-out notice or the device going away.
using WindowControlDelivery = std::variant<decl::WindowControlResult, CoreError>;

struct PendingWindowControl {
  std::optional<http::OneShotSender<WindowControlDelivery>> reply;  // empty once used
  std::string device_id;
  std::string device_name;
  std::string window_id;
  std::chrono::steady_clock::time_point deadline;
};

struct WindowControlTables {
  IdMap<PendingWindowControl> requests;  // by request id
  // (device id, window id) -> the view id of the last successful read or act
  std::map<std::pair<std::string, std::string>, std::string> windows;
};

struct SharedWindows {
  PoisonLock<std::map<std::pair<std::string, std::string>, json::Value>> shared_views;
  PoisonLock<WindowControlTables> window_control;
};

SharedWindows& shared_windows(OrchestratorState& state);

// What a device that goes away drops: its shared views, its window-control views and waiting requests
// (which fail at once with MCP_WINDOW_CONTROL_DEVICE_OFFLINE).
void drop_device_shares(OrchestratorState& state, std::string_view device_id);
void fail_device_window_controls(OrchestratorState& state, std::string_view device_id);

}  // namespace qv::orch
