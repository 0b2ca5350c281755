/*
 * Reports no window as available; run_window ignores its options and returns 1.
 */
#include "shell/window.h"

namespace qv::shell {

bool window_available() { return false; }
int run_window(ShellOptions) { return 1; }

}  // namespace qv::shell
