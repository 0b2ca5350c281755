#pragma once
// The main window, where a display and the window toolkit exist.

#include "shell/shell_app.h"

namespace qv::shell {

// Whether this build has a window and a display is there to show it.
bool window_available();
// Starts everything with the main window and runs until the program ends; the exit code.
int run_window(ShellOptions options);

}  // namespace qv::shell
