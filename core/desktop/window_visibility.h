#pragma once
// Whether the user can see an app window in the current shell state: the main window is shown, the
// window is not minimised, it lies on the desktop this device shows in its active workspace, and no
// maximised window of that desktop stands in front of it.

#include <string_view>

#include "core/state/core_state.h"

namespace qv::core {

// The caller holds the state lock. `shell_window_shown` is the main window's flag.
bool window_is_visible(const CoreState& state, std::string_view window_id, bool shell_window_shown);

}  // namespace qv::core
