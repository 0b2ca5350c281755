/*
 * Holds a definition's use of the store and the shell against the module editions it requires and
 * the permissions it declares. The one-argument forms gather the action lists and pass them on; a
 * caller that runs both checks can gather once and use the two-argument forms. The store check
 * first collects what touches the store and returns early when nothing does, then tests the
 * edition, the sources and the actions in that order. The shell check needs only two flags and the
 * edition. Both return the first fault they meet.
 */
#include "contract/validation/store_shell_requirements.h"

#include <string>
#include <unordered_map>

#include "contract/error/catalogue_gen.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/check_context.h"
#include "contract/validation/text_rules.h"
#include "platform/json/writer.h"

namespace qv::validation {
namespace {

// An undeclared module counts as edition 0, so one comparison covers both a missing and a too low
// declaration.
std::uint32_t edition(const def::AppDefinition& d, const char* module) {
  auto it = d.requires_.modules.find(module);
  return it == d.requires_.modules.end() ? 0 : it->second;
}

using PermissionIndex = std::unordered_map<std::string_view, const def::PermissionDecl*>;

// Tells an id that no permission has from one that belongs to another module. `pointer` names the
// place that uses the permission, not its declaration.
Result<void, CoreError> check_store_permission(const PermissionIndex& index, std::string_view id, const std::string& pointer) {
  auto it = index.find(id);
  const def::PermissionDecl* p = it == index.end() ? nullptr : it->second;
  if (p == nullptr) return Err(err_app_store_permission_undeclared(pointer, id));
  if (!std::holds_alternative<def::StorePermission>(*p)) return Err(err_app_store_permission_mismatch(pointer, id, permission_module(*p)));
  return Ok();
}

// Every action of the list form among the definition's action lists, with its list and its index
// there (its pointer is step_pointer of the two).
template <class F>
void each_listed_action(const std::vector<ActionEntry>& lists, F&& f) {
  for (const ActionEntry& e : lists) {
    // Must come before the std::get below, which throws when another form is held.
    if (e.actions->kind() != def::Actions::Kind::Many) continue;
    const auto& list = std::get<std::vector<def::Action>>(*e.actions);
    for (std::size_t i = 0; i < list.size(); ++i) f(e, i, list[i]);
  }
}

// For the list at "/ui/children/2/on_click", index 4 gives "/ui/children/2/on_click/4".
std::string step_pointer(const ActionEntry& list, std::size_t index) { return list.path + "/" + std::to_string(index); }

}  // namespace

Result<void, CoreError> check_store_requirements(const def::AppDefinition& d) {
  return check_store_requirements(d, collect_actions(d));
}

Result<void, CoreError> check_shell_requirements(const def::AppDefinition& d) {
  return check_shell_requirements(d, collect_actions(d));
}

Result<void, CoreError> check_store_requirements(const def::AppDefinition& d, const std::vector<ActionEntry>& lists) {
  std::vector<std::pair<std::string, const def::Action*>> actions;
  each_listed_action(lists, [&](const ActionEntry& list, std::size_t i, const def::Action& a) {
    if (std::holds_alternative<def::StoreAllowServerAction>(a) || std::holds_alternative<def::StoreInstallAction>(a) ||
        std::holds_alternative<def::StoreRemoveAction>(a)) {
      // The address points at the action itself, not at a copy, so the definition behind `lists`
      // must stay unchanged until the check returns.
      actions.emplace_back(step_pointer(list, i), &a);
    }
  });
  std::vector<std::pair<const std::string*, const def::StoreSource*>> sources;
  for (const auto& [id, source] : d.sources) {
    if (const auto* s = std::get_if<def::StoreSource>(&source)) sources.emplace_back(&id, s);
  }
  bool store_permission_declared = false;
  for (const def::PermissionDecl& p : d.permissions) {
    // A declared store permission counts as use of the store even when no source or action refers
    // to it.
    store_permission_declared = store_permission_declared || std::holds_alternative<def::StorePermission>(p);
  }
  // Leaves before the edition test, so a definition that does not use the store need not declare
  // the module.
  if (sources.empty() && actions.empty() && !store_permission_declared) return Ok();
  std::uint32_t store = edition(d, "store");
  PermissionIndex index;
  // emplace keeps the first permission when an id occurs twice.
  for (const def::PermissionDecl& p : d.permissions) index.emplace(permission_id(p), &p);
  // From here on the edition is at least 1, and the later tests only ask for 3 or 4.
  if (store < 1) {
    return Err(core_error_new("APP_STORE_MODULE_REQUIRED", ErrorCode::InvalidAppDefinition,
                          "앱 ID " + d.id + ": 스토어를 사용하려면 requires.modules.store를 1 이상으로 선언하세요."));
  }
  for (const auto& [id, source] : sources) {
    std::string pointer = "/sources/" + pointer_token(*id);
    // Tested before the permission, so a source with both faults reports the edition. Edition 2 is
    // refused, 3 passes.
    if (std::holds_alternative<def::IndexesStoreSource>(*source) && store < 3) {
      return Err(core_error_new("APP_STORE_INDEXES_VERSION_LOW", ErrorCode::InvalidAppDefinition,
                            pointer + "의 여러 스토어 목록은 store 모듈 3판부터입니다. 앱 작성자가 requires.modules.store를 3 이상으로 고쳐야 합니다."));
    }
    // The cast hands std::visit the variant that StoreSource is built on. Every alternative must
    // have a `permission` member, or this stops compiling. The lambda takes `s` by reference, so
    // no alternative is copied for the view to refer to.
    std::string_view permission = std::visit([](const auto& s) -> std::string_view { return s.permission; },
                                             static_cast<const def::StoreSource::Variant&>(*source));
    QV_TRY(check_store_permission(index, permission, pointer));
  }
  for (const auto& [pointer, action] : actions) {
    if (const auto* a = std::get_if<def::StoreAllowServerAction>(action)) {
      // The edition goes first here, whereas install and remove test the permission first;
      // swapping them changes which fault is reported.
      if (store < 3) {
        return Err(core_error_new("APP_STORE_ALLOW_SERVER_VERSION_LOW", ErrorCode::InvalidAppDefinition,
                              pointer + "의 스토어 서버 허용은 store 모듈 3판부터입니다. 앱 작성자가 requires.modules.store를 3 이상으로 고쳐야 합니다."));
      }
      QV_TRY(check_store_permission(index, a->spec.permission, pointer));
    } else if (const auto* a = std::get_if<def::StoreInstallAction>(action)) {
      QV_TRY(check_store_permission(index, a->spec.permission, pointer));
      // Only an install with `replace` needs edition 4; a plain one passes with any edition from
      // 1.
      if (a->spec.replace && store < 4) return Err(err_app_store_replace_version_low());
      // Only a release written as a literal can be judged at this point; any other form gives a
      // null pointer and is passed over. A literal 1 passes, while 0, -1 and "1" are refused.
      if (const json::Value* release = a->spec.release.literal()) {
        if (!(release->is_uint() && release->as_uint() >= 1)) {
          return Err(err_app_store_release_invalid(pointer + "/store.install/release", json::to_string(*release)));
        }
      }
    } else if (const auto* a = std::get_if<def::StoreRemoveAction>(action)) {
      QV_TRY(check_store_permission(index, a->spec.permission, pointer));
      // Like `replace` above: removal without `allow_custom` has no edition requirement beyond 1.
      if (a->spec.allow_custom && store < 4) return Err(err_app_store_remove_custom_version_low());
    }
  }
  return Ok();
}

Result<void, CoreError> check_shell_requirements(const def::AppDefinition& d, const std::vector<ActionEntry>& lists) {
  bool shell_action = false;
  bool import = false;
  each_listed_action(lists, [&](const ActionEntry&, std::size_t, const def::Action& a) {
    // An import sets both flags, as it needs the module itself and a newer edition of it.
    bool is_import = std::holds_alternative<def::ShellImportAction>(a);
    shell_action = shell_action || is_import || std::holds_alternative<def::ShellOpenAction>(a) ||
                   std::holds_alternative<def::ShellAddShortcutAction>(a);
    import = import || is_import;
  });
  std::uint32_t shell = edition(d, "shell");
  // Comes before the import test because 0 is also below 2: without the module, an import is
  // reported as a missing module, and only edition 1 gives the import error.
  if (shell_action && shell == 0) return Err(err_app_shell_module_required(d.id));
  if (import && shell < 2) return Err(err_app_shell_import_version_low());
  return Ok();
}

}  // namespace qv::validation
