/*
 * Turns a folder the user picks into a window's grant for one files permission. The permission is
 * looked up in the definition of the app version the window runs, then the dialog is shown, then
 * the picked path is resolved and checked, and only then is the grant committed. The lookup runs
 * twice, before the dialog and again inside the commit, because the state is unlocked while the
 * user decides.
 */
#include "core/desktop/folder_pick.h"

#include <algorithm>
#include <system_error>
#include <variant>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/desk.h"
#include "platform/text/rfc3339.h"
#include "platform/text/utf8.h"
#include "core/state/state_commands.h"
#include "core/state/state_list_filters.h"

namespace qv::core {

namespace cr = core_request;

// Walks from the window to its app version and then to the declaration, with a separate error for
// each step that finds nothing. A success carries true for the whole-PC scope and false for any
// other scope.
Result<bool, CoreError> lookup_files_permission(const CoreState& s, const std::string& window_id,
                                                const std::string& permission) {
  const AppWindow* window = nullptr;
  for (const auto& w : s.shared.windows)
    if (w.id == window_id) {
      window = &w;
      break;
    }
  if (!window) return Err(err_file_access_window_not_found(window_id));
  const registry::AppVersion* version = find_app_version(s.shared, window->app_id, window->app_version);
  if (!version) return Err(err_file_access_app_version_not_found(window_id, window->app_id, window->app_version));
  for (const auto& p : version->definition.permissions) {
    const auto* files = std::get_if<def::FilesPermission>(&p);
    // Every kind of permission has an id, so it is read before the kind matters; an id that
    // belongs to another kind then gets its own error instead of "undeclared".
    const std::string& id =
        std::visit([](const auto& x) -> const std::string& { return x.id; }, static_cast<const def::PermissionDecl::Variant&>(p));
    if (id != permission) continue;  // the first declaration with the id decides
    if (!files) return Err(err_file_access_permission_not_files(permission));
    return files->scope == def::FilesScope::Pc;
  }
  return Err(err_file_access_permission_undeclared(permission));
}

Result<cr::CoreResponse, CoreError> files_pick_folder(Core& core, const std::string& window_id,
                                                      const std::string& permission) {
  QV_TRY_ASSIGN(bool pc_scope, core.store().read([&](const CoreState& s) {
    return lookup_files_permission(s, window_id, permission);
  }));
  if (pc_scope) return Err(err_desk_folder_pick_pc_scope_invalid(permission));

  cr::reply::FilesPickFolder reply;
  // no lock while the dialog is open
  std::optional<std::filesystem::path> picked = core.host().folder_dialog_on_page()
                                                    ? core.folder_dialogs().ask(core.events(), window_id, permission)
                                                    : core.host().pick_folder();
  // The reply is still as constructed, with no grant, and the state has not been touched.
  if (!picked) return cr::CoreResponse(std::move(reply));

  std::error_code ec;
  // Resolves links and ".." and fails for a path that does not exist, so the grant names the real
  // folder.
  std::filesystem::path root = std::filesystem::canonical(*picked, ec);
  if (ec) return Err(desk_folder_pick_path_error(IoError::from_errno(ec.value())));
  if (!std::filesystem::is_directory(root, ec)) return Err(err_desk_folder_pick_not_directory());
  // The grant keeps the path as text in the device's state file; a path that is not text (a folder name
  // in another encoding) would make that file unreadable, and every grant in it would be lost.
  if (!text::is_valid_utf8(root.native())) return Err(err_desk_folder_pick_path_read_failed());
  Grant grant;
  grant.window_id = window_id;
  grant.permission = permission;
  grant.root_path = root.string();
  // A file system root such as "/" has no last component, so its whole path serves as the name.
  grant.root_name = root.has_filename() ? root.filename().string() : root.string();

  QV_TRY_ASSIGN(Grant recorded, core.commit_state<Grant>(CommitMode::Untracked, [&](CoreState& s) -> Result<Grant, CoreError> {
    QV_TRY(lookup_files_permission(s, window_id, permission));  // the state may have changed meanwhile
    grant.granted_at = text::now_rfc3339();
    // Removing first keeps one grant per window and permission; the new one goes to the end of the
    // list.
    remove_window_grant(s.device.grants, window_id, permission);
    s.device.grants.push_back(grant);
    return grant;
  }));
  // Reached only when the commit succeeded, since an error has already returned above.
  core.grant_recorded(window_id, permission);
  reply.grant = std::move(recorded);
  return cr::CoreResponse(std::move(reply));
}

}  // namespace qv::core
