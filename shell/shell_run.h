#pragma once
// What the window and the headless mode share around their loop, once the app has started.

#include <functional>
#include <string_view>

#include "shell/linux_host.h"
#include "shell/shell_app.h"

namespace qv::shell {

// Sets the page's shell hooks (`exit` ends the program after a finished close) and starts the updater, then
// runs `loop`, which calls `ready` once the program is ready (the line {"page":URL,"mode":MODE} goes to
// standard output) and returns when the program is to end. Then the hooks and the updater are let go of and
// the app shuts down.
void run_shell(ShellApp& app, LinuxHost& host, std::string_view mode, std::function<void()> exit,
               const std::function<void(const std::function<void()>& ready)>& loop);

}  // namespace qv::shell
