#include "shell/main_context.h"

namespace qv::shell {

void post_to_main_context(GSourceFunc fn, gpointer data, GDestroyNotify destroy) {
  if (on_main_context_thread()) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, fn, data, destroy);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, fn, data, destroy);
}

void post_to_main_context(std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  post_to_main_context(
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      f, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool on_main_context_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace qv::shell
