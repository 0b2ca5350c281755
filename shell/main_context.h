#pragma once
// Work for the window's thread, the one that runs the default main context and owns the window and its web
// views. Called there, the work runs at once; called from any other thread it is queued for that thread. A plain
// g_main_context_invoke would run it on the calling thread whenever that thread can take the context for a
// moment (between two iterations of a loop, before the loop starts, after it ended), and GTK and WebKit must only
// be called on the window's thread.

#include <glib.h>

#include <functional>

namespace qv::shell {

// Runs `fn(data)` on the window's thread, then `destroy(data)`; does not wait for it.
void post_to_main_context(GSourceFunc fn, gpointer data, GDestroyNotify destroy);

// Runs `fn` on the window's thread, without waiting for it.
void post_to_main_context(std::function<void()> fn);

// Whether the calling thread owns the main context (runs the window's loop).
bool on_main_context_thread();

}  // namespace qv::shell
