/*
 * Hands closures to the default main context, in place on the thread that owns it and through its
 * queue from elsewhere.
 */
#include "shell/main_context.h"

namespace qv::shell {

void dispatch(std::function<void()> fn) {
  // The closure lives on the heap because it may outlast this call; `destroy` frees it once GLib
  // drops the source, whether or not it ran.
  auto* f = new std::function<void()>(std::move(fn));
  const GSourceFunc run = +[](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  };
  const GDestroyNotify destroy = +[](gpointer p) { delete static_cast<std::function<void()>*>(p); };
  if (on_main_context_thread()) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run, f, destroy);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run, f, destroy);
}

bool on_main_context_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

std::string_view NoAnswer::text() const {
  return why == Why::TimedOut ? "timed out waiting on channel" : "channel is empty and sending half is closed";
}

}  // namespace qv::shell
