/*
 * Carries out installing and removing an app on behalf of a window. Both actions first resolve the
 * window, its permission and the link into a StoreActionContext, then work from that copy. An
 * install turns its checked arguments into a plan, asks the user if the plan needs it, and only
 * then writes. A removal either edits the local state alone, when there is no link, or asks the
 * registry server first and then drops the local records. Because the link can change between
 * these steps, a removal tests its view of the link again inside the commit.
 */
#include "core/store_client/store_actions.h"

#include <optional>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/declarations/device_installs.h"
#include "contract/error/catalogue_gen.h"
#include "core/link/device_events.h"
#include "core/state/state_commands.h"
#include "core/store_client/install_consent.h"
#include "core/store_client/install_plan.h"
#include "core/store_client/store_action_context.h"

namespace qv::store {

namespace {

std::optional<std::uint32_t> release_number(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.as_double();
  // The range test is written as a negation so that NaN, which fails every comparison, is refused
  // too. It also has to come before the cast, which is undefined for values out of range. The cast
  // drops any fraction, so 1.5 becomes 1, differs from d and is refused, while 3.0 passes as 3.
  if (!(d >= 1 && d <= 4294967295.0) || d != static_cast<double>(static_cast<std::uint64_t>(d))) return std::nullopt;
  return static_cast<std::uint32_t>(d);
}

void remove_app_records(core::CoreState& s, const std::string& id) {
  // Erases each record whose given member equals the id. The id is read throughout the erasing, so
  // it must not refer to a string held in one of these lists; the callers pass their own copy.
  auto drop = [&](auto& list, auto member) {
    std::erase_if(list, [&](const auto& r) { return r.*member == id; });
  };
  drop(s.shared.apps, &registry::App::id);
  drop(s.shared.app_versions, &registry::AppVersion::app_id);
  drop(s.device.pc_access, &core::PcAccess::app_id);
  drop(s.device.default_folder_access, &core::DefaultFolderAccess::app_id);
  drop(s.device.process_access, &core::ProcessAccess::app_id);
}

// The commit of a removal, then the apps changed and the snapshot published.
template <class F>
Result<void, CoreError> commit_removal(core::Core& core, F&& mutation) {
  // A failed mutation returns its error before anything is announced, so listeners hear only of
  // removals that were committed.
  auto committed = core.store().commit<int>(core::CommitMode::Untracked, std::forward<F>(mutation));
  if (!committed) return Err(std::move(committed).error());
  core::data_apps_changed(core);
  if (committed->second) core.events().publish_state_changed(core::state_changed_event(committed->second));
  return Ok();
}

}  // namespace

Result<bool, CoreError> run_store_install(core::Core& core, StoreFeature& store, std::string_view window_id,
                                          std::string_view permission, const json::Value& server,
                                          const json::Value& id, const json::Value& release, bool replace) {
  QV_TRY_ASSIGN(StoreActionContext context, resolve_install_context(core, window_id, permission));
  if (!server.is_string()) return Err(err_storeclient_install_server_invalid());
  if (!id.is_string()) return Err(err_storeclient_install_id_invalid());
  const std::optional<std::uint32_t> number = release_number(release);
  if (!number) return Err(err_storeclient_install_release_invalid());
  InstallOwner owner{std::string(window_id), std::string(permission), context.app_id, context.app_version};
  // Dereferencing the link is sound here because resolve_install_context fails when there is none.
  // The generation goes along so that the plan is tied to the link read above.
  QV_TRY_ASSIGN(InstallPlan plan, check_install_compatibility(core, owner, *context.link, context.link_generation,
                                                              server.as_string(), id.as_string(), *number, replace,
                                                              store.seam));
  if (plan.needs_consent) {
    ConsentSubject subject{plan.release,           plan.store_url,        plan.bundle.manifest_digest,
                           plan.bundle.definition, plan.installed_origin, plan.replacing,
                           plan.modified};
    QV_TRY_ASSIGN(bool agreed, store.consents->request_install_consent(
                                   WindowConsentOwner{owner.window_id, owner.app_id, owner.app_version}, subject));
    // Not an error: the user's refusal ends the action before anything is written.
    if (!agreed) return false;
  }
  QV_TRY(write_install(core, plan));
  return true;
}

Result<void, CoreError> remove_installed_app(core::Core& core, std::string_view window_id,
                                             std::string_view permission, const json::Value& id_value,
                                             bool allow_custom) {
  if (!id_value.is_string()) return Err(err_storeclient_remove_id_invalid());
  const std::string id(id_value.as_string());
  // Tested before the window and the link, so a built-in app is refused whatever their state.
  if (decl::is_builtin_app_id(id)) return Err(err_storeclient_remove_builtin(id));
  QV_TRY_ASSIGN(StoreActionContext context, resolve_store_action(core, window_id, permission, false));
  if (context.link_status == "unlinked") {
    if (!allow_custom) return Err(err_storeclient_remove_server_disconnected());
    return commit_removal(core, [&](core::CoreState& s) -> Result<int, CoreError> {
      // The context was read before this commit began, and a pairing may have started since, so
      // the unlinked state is confirmed on the state being changed.
      if (!std::holds_alternative<core::LinkUnlinked>(s.link)) return Err(err_storeclient_remove_custom_offline());
      const registry::App* app = nullptr;
      for (const auto& a : s.shared.apps) {
        if (a.id == id) {
          app = &a;
          break;
        }
      }
      if (app == nullptr) return Err(err_storeclient_remove_app_missing(id));
      // An app with a recorded origin is not removed from this device alone, even with
      // allow_custom set.
      if (app->origin) return Err(err_storeclient_remove_server_disconnected());
      // The ids are copied first because closing a window may change the list being walked.
      std::vector<std::string> windows;
      for (const auto& w : s.shared.windows) {
        if (w.app_id == id) windows.push_back(w.id);
      }
      for (const std::string& w : windows) {
        QV_TRY(core::apply_state_command(s, core::CoreRequest(core_request::WindowClose{w})));
      }
      remove_app_records(s, id);
      return 0;
    });
  }
  if (context.link_status != "connected") {
    return Err(allow_custom ? err_storeclient_remove_custom_offline() : err_storeclient_remove_server_disconnected());
  }
  if (!context.link) return Err(err_storeclient_remove_server_disconnected());
  // 0 doubles as "no such app" after the read, which also keeps it out of the NonZeroU32 below.
  std::uint32_t current = 0;
  const bool same_link = core.store().read([&](const core::CoreState& s) {
    // A different generation means that the state may belong to another link, so a version read
    // from it could not be sent to the server in the context.
    if (core.link_generation() != context.link_generation) return false;
    for (const auto& a : s.shared.apps) {
      if (a.id == id) {
        current = a.current_version;
        break;
      }
    }
    return true;
  });
  if (!same_link) return Err(err_storeclient_install_context_changed());
  if (current == 0) return Err(err_storeclient_remove_app_missing(id));
  json::Value body;
  codec::to_value(decl::DeviceRemoveRequest{codec::NonZeroU32{current}, allow_custom}, body);
  // The request runs between the read and the commit, so neither is held open while the server
  // answers.
  auto removed = core.registry().remove_app(context.link->server_url, context.link->token, id, body);
  return commit_removal(core, [&](core::CoreState& s) -> Result<int, CoreError> {
    // The link is tested before the server's answer, so a change of link during the request is
    // reported ahead of any registry error. The local records are dropped only when the link is
    // the same and the server has agreed.
    if (core.link_generation() != context.link_generation) return Err(err_storeclient_install_context_changed());
    if (!removed) return Err(map_registry_install_error(removed.error(), false, id));
    remove_app_records(s, id);  // the app's windows stay
    return 0;
  });
}

}  // namespace qv::store
