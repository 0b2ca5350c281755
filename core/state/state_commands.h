#pragma once
// The state commands: the operations that change the user's layout (workspaces, desktops, app
// windows, shortcuts, wallpapers). Each applies to the state its caller holds under the state lock
// and gives the operation's reply or a failure; it touches no file, takes no lock and publishes
// nothing. A command that fails may have changed the state already: the caller puts its backup back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "core/state/core_state.h"
#include "platform/base/result.h"

namespace qv::core {

using core_request::CoreRequest;
using core_request::CoreResponse;

// The state commands of the dispatcher's shared commit path (the table's route column).
bool is_state_command(core_request::CoreOp op);
// The ones whose saves are left to the storage thread (window geometry and window state: "deferred").
bool is_deferred_state_command(core_request::CoreOp op);

Result<CoreResponse, CoreError> apply_state_command(CoreState& state, CoreRequest command);

Workspace new_workspace(std::string name, const std::string& now);
Desktop new_desktop(std::string workspace_id, std::string name, std::uint32_t position, const std::string& now);
// The desktop to show for a workspace: its remembered one, else its lowest-positioned one.
std::optional<std::string> desktop_for_workspace(const CoreState& state, std::string_view workspace_id);
// Stores a wallpaper for its desktop (replacing one with the same id); the upload's reply.
Result<CoreResponse, CoreError> set_desktop_wallpaper(CoreState& state, RawDesktopWallpaper wallpaper);
// The checked replacement of a window's state map.
Result<AppWindow, CoreError> apply_window_state(CoreState& state, std::string_view window_id,
                                                std::map<std::string, json::Value> new_state);

// Look-ups in the apps and app versions of the state.
const registry::App* find_app(const SharedState& s, std::string_view app_id);
const registry::AppVersion* find_app_version(const SharedState& s, std::string_view app_id, std::uint64_t version);

}  // namespace qv::core
