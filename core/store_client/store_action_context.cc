/*
 * Resolves a window id and a permission name to the app behind the window and the link as it
 * stands, all within one read of the core state. The window leads to the stored version it shows,
 * and the permissions that version declares decide whether the action may go on. Installation goes
 * through resolve_install_context, which adds the demand for a connected link, while
 * resolve_store_action alone also accepts a context without one.
 */
#include "core/store_client/store_action_context.h"

#include <variant>

#include "contract/error/catalogue_gen.h"

namespace qv::store {

Result<StoreActionContext, CoreError> resolve_store_action(core::Core& core, std::string_view window_id,
                                                           std::string_view permission, bool installing) {
  auto missing = [&] {
    return installing ? err_storeclient_install_window_missing() : err_storeclient_remove_window_missing();
  };
  return core.store().read([&](const core::CoreState& s) -> Result<StoreActionContext, CoreError> {
    const core::AppWindow* window = nullptr;
    for (const auto& w : s.shared.windows) {
      if (w.id == window_id) {
        window = &w;
        break;
      }
    }
    if (window == nullptr) return Err(missing());
    const def::AppDefinition* definition = nullptr;
    for (const auto& v : s.shared.app_versions) {
      // Both parts must match: a window showing version 2 is judged by the permissions of version
      // 2, even when version 3 is stored too.
      if (v.app_id == window->app_id && v.version == window->app_version) {
        definition = &v.definition;
        break;
      }
    }
    if (definition == nullptr) return Err(missing());
    bool declared = false;
    for (const def::PermissionDecl& p : definition->permissions) {
      const auto* store = std::get_if<def::StorePermission>(&p);
      if (store != nullptr && store->id == permission) declared = true;
    }
    if (!declared) {
      return Err(installing ? err_storeclient_install_permission_undeclared(permission)
                            : err_storeclient_remove_permission_undeclared(permission));
    }
    StoreActionContext context;
    // Lock order: the state, then the link.
    if (auto link = core.current_link(); link && !link->revoked) context.link = std::move(link);
    context.app_id = window->app_id;
    context.link_status = core::link_state_name(s.link);
    context.app_version = window->app_version;
    // Kept so that a later step can tell whether the link has changed since this read.
    context.link_generation = core.link_generation();
    return context;
  });
}

Result<StoreActionContext, CoreError> resolve_install_context(core::Core& core, std::string_view window_id,
                                                              std::string_view permission) {
  QV_TRY_ASSIGN(StoreActionContext context, resolve_store_action(core, window_id, permission, true));
  // The status comes from the state and the link from the core, so "connected" can still meet a
  // revoked link, which leaves context.link empty.
  if (context.link_status != "connected" || !context.link) return Err(err_storeclient_install_server_disconnected());
  return context;
}

}  // namespace qv::store
