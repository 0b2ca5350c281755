#pragma once
// Work for the window's thread, the one that runs the default main context. Called there, the work
// runs at once; called from any other thread it is queued for that thread. A plain
// g_main_context_invoke would run it on the calling thread whenever that thread can take the context
// for a moment (between two iterations of a loop, before the loop starts, after it ended), and GTK
// and WebKit must only be called on the window's thread.

#include <glib.h>

namespace qv::shell {

inline void run_on_window_thread(GSourceFunc fn, gpointer data, GDestroyNotify destroy) {
  if (g_main_context_is_owner(g_main_context_default())) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, fn, data, destroy);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, fn, data, destroy);
}

}  // namespace qv::shell
