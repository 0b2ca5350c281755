/*
 * Turns a store release into an installation in two stages. Planning authorizes the store,
 * snapshots the installed app, checks the bundle and derives whether consent is needed; writing
 * compares that snapshot with the present state, sends the request and commits the reply. Time may
 * pass between the stages, so the plan carries the link, its generation, the asking window and the
 * installed version for comparison. A difference found later ends in the context-changed error
 * instead of an install based on old facts.
 */
#include "core/store_client/install_plan.h"

#include <algorithm>
#include <variant>

#include "contract/codec/codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/supported.h"
#include "core/apps/app_versions.h"
#include "core/link/device_events.h"
#include "core/state/json_same.h"
#include "core/store_client/core_store_client.h"
#include "core/store_client/store_action_context.h"
#include "core/store_client/store_address.h"
#include "platform/text/base64.h"

namespace qv::store {

namespace {


// An absent section stays a default json::Value but is still added as a member, so both sides of a
// comparison have the same keys.
template <class T>
json::Value section(const std::optional<T>& part) {
  json::Value out;
  if (part) codec::to_value(*part, out);
  return out;
}

// Two absent origins are equal; one absent and one present are not.
bool same_origin_record(const std::optional<decl::StoreOrigin>& a, const std::optional<decl::StoreOrigin>& b) {
  if (!a || !b) return !a && !b;
  return a->store_url == b->store_url && a->store_app_id == b->store_app_id && a->release == b->release &&
         a->digest == b->digest;
}

}  // namespace

json::Value declared_parts(const def::AppDefinition& definition) {
  std::vector<def::PermissionDecl> permissions = definition.permissions;
  auto id = [](const def::PermissionDecl& p) { return std::visit([](const auto& d) { return d.id; }, p); };
  // Sorting by id keeps a mere reordering of permissions from counting as a change that needs
  // consent.
  std::stable_sort(permissions.begin(), permissions.end(),
                   [&](const def::PermissionDecl& a, const def::PermissionDecl& b) { return id(a) < id(b); });
  json::Value listed;
  codec::to_value(permissions, listed);
  json::Value out = json::Value::object();
  out.append_member("permissions", std::move(listed));
  out.append_member("storage", section(definition.storage));
  out.append_member("client", section(definition.client));
  out.append_member("worker", section(definition.worker));
  out.append_member("agent", section(definition.agent));
  return out;
}

Result<InstallPlan, CoreError> check_install_compatibility(core::Core& core, std::optional<InstallOwner> owner,
                                                           core::LinkFile link, std::uint64_t generation,
                                                           std::string_view store, std::string_view store_app_id,
                                                           std::uint32_t release, bool replace,
                                                           std::shared_ptr<const TransportSeam> seam) {
  QV_TRY_ASSIGN(StoreAccess access, authorize_core_store(core, store, std::move(seam)));
  InstallPlan plan;
  std::optional<def::AppDefinition> installed_definition;
  // Copies what is needed out of the state, so the read ends before the bundle is checked.
  core.store().read([&](const core::CoreState& s) {
    for (const auto& app : s.shared.apps) {
      if (app.id != store_app_id) continue;
      plan.installed = true;
      plan.installed_origin = app.origin;
      plan.current_version = app.current_version;
      plan.installed_version = app.installed_version;
      for (const auto& v : s.shared.app_versions) {
        if (v.app_id == app.id && v.version == app.current_version) {
          // Stays empty if no version record matches the current version, which later counts as
          // changed parts and so leads to consent.
          installed_definition = v.definition;
          break;
        }
      }
      break;
    }
  });
  QV_TRY_ASSIGN(std::string dir, store_release_dir(store_app_id, release));
  auto bundle = check_store_bundle(access, store_app_id, release, dir + "manifest.json");
  if (!bundle) {
    // A definition too new to be read and one that is read but unsupported (below) give the caller
    // the same incompatible error.
    if (bundle.error().id == "APP_DEFINITION_REQUIRES_NEWER_SHELL") {
      return Err(err_storeclient_install_incompatible(store_app_id));
    }
    return Err(std::move(bundle).error());
  }
  if (!validation::supported_covers_app(validation::current_supported(), bundle->definition)) {
    return Err(err_storeclient_install_incompatible(store_app_id));
  }
  plan.store_url = access.store.url;
  plan.store_app_id = std::string(store_app_id);
  if (plan.installed && plan.installed_origin) {
    // The app counts as modified when its current version is not the one the store installed. With
    // installed_version 3 and current_version 4 it is modified, and without `replace` the plan
    // stops here; with 4 and 4 it is not. A missing installed_version also counts as modified. An
    // app without an origin skips this block, so it is not refused as modified, but same_origin
    // stays false and consent is needed.
    plan.modified = !plan.installed_version || *plan.installed_version != plan.current_version;
    if (plan.modified && !replace) return Err(err_storeclient_install_local_modified(store_app_id));
    plan.same_origin =
        plan.installed_origin->store_url == plan.store_url && plan.installed_origin->store_app_id == store_app_id;
  }
  plan.parts_changed = !installed_definition ||
                       !core::json_same(declared_parts(*installed_definition), declared_parts(bundle->definition));
  plan.needs_consent = plan.parts_changed || !plan.same_origin || replace;
  // `replace` alone is not enough: reinstalling an unmodified app from its own store needs consent
  // yet is not marked as replacing.
  plan.replacing = replace && plan.installed && (!plan.same_origin || plan.modified);
  // Moved only now because the comparison above still reads the bundle's definition.
  plan.bundle = std::move(bundle).value();
  plan.owner = std::move(owner);
  plan.link = std::move(link);
  plan.link_generation = generation;
  plan.release = release;
  plan.replace = replace;
  return plan;
}

Result<InstallPlan, CoreError> prepare_shell_install(core::Core& core, std::string_view store,
                                                     std::string_view store_app_id, std::uint32_t release, bool replace,
                                                     std::shared_ptr<const TransportSeam> seam) {
  std::optional<core::LinkFile> link;
  std::uint64_t generation = 0;
  // The connection, link and generation are taken in one read so that they belong together. A
  // revoked link leaves `link` empty and is reported as disconnected.
  const bool connected = core.store().read([&](const core::CoreState& s) {
    if (!std::holds_alternative<core::LinkConnected>(s.link)) return false;
    if (auto current = core.current_link(); current && !current->revoked) link = std::move(current);
    generation = core.link_generation();
    return true;
  });
  if (!connected || !link) return Err(err_storeclient_install_server_disconnected());
  return check_install_compatibility(core, std::nullopt, std::move(*link), generation, store, store_app_id, release,
                                     replace, std::move(seam));
}

decl::DeviceInstallRequest install_request(const InstallPlan& plan) {
  decl::DeviceInstallRequest r;
  r.definition_json = plan.bundle.definition_json;
  r.asset_uploads = plan.bundle.asset_uploads;
  r.manifest_base64 = qv::text::base64_encode(plan.bundle.manifest_bytes);
  r.approved_digest = plan.bundle.manifest_digest;
  r.origin = decl::StoreOrigin{plan.store_url, plan.store_app_id, plan.release, plan.bundle.manifest_digest};
  r.connections = plan.bundle.connections;
  // Version 0 stands for no current version here, so the field is left out; a plan made at version
  // 4 sends 4.
  if (plan.installed && plan.current_version != 0) r.expected_current_version = codec::NonZeroU32{plan.current_version};
  r.replace = plan.replace;
  return r;
}

CoreError map_registry_install_error(const core::RegistryError& failure, bool installing,
                                     std::string_view store_app_id) {
  auto failed = [&](std::string_view cause) {
    return installing ? err_storeclient_install_registry_failed(cause) : err_storeclient_remove_registry_failed(cause);
  };
  switch (failure.variant) {
    case core::RegistryError::Variant::Server:
      return failure.server;
    case core::RegistryError::Variant::Unauthorized:
      return failed("인증이 만료되었습니다");
    case core::RegistryError::Variant::NotFound:
      return failed("서버 경로를 찾을 수 없습니다");
    case core::RegistryError::Variant::Failure:
      break;
  }
  // 413 is HTTP's status for a body that is too large. It gets its own error, with the size and
  // host, only while installing; a removal falls through to the general message.
  if (installing && failure.limit && failure.limit->status == 413) {
    return err_storeclient_install_request_too_large(
        store_app_id, format_byte_size(failure.limit->size),
        status_failure_text(failure.limit->status, failure.limit->host));
  }
  return failed(failure.message);
}

// Tests the plan against the present from cheapest to dearest: link generation, asking window,
// installed app, then the server call. The caller must have obtained any needed consent already,
// since needs_consent is not looked at here.
Result<bool, CoreError> write_install(core::Core& core, const InstallPlan& plan) {
  if (core.link_generation() != plan.link_generation) return Err(err_storeclient_install_context_changed());
  if (plan.owner) {
    auto context = resolve_install_context(core, plan.owner->window_id, plan.owner->permission);
    if (!context) {
      // A link that changed while the context was being resolved is reported as a changed context,
      // not as whatever error the resolving gave.
      if (core.link_generation() != plan.link_generation) return Err(err_storeclient_install_context_changed());
      return Err(std::move(context).error());
    }
    if (context->app_id != plan.owner->app_id || context->app_version != plan.owner->app_version ||
        context->link_generation != plan.link_generation) {
      return Err(err_storeclient_install_context_changed());
    }
  }
  const bool unchanged_since = core.store().read([&](const core::CoreState& s) {
    for (const auto& app : s.shared.apps) {
      if (app.id != plan.store_app_id) continue;
      // An app that appeared since planning fails on plan.installed, and one that vanished fails
      // on the return after the loop. If the plan saw version 4 and the app is now at 5, the plan
      // is refused.
      return plan.installed && app.current_version == plan.current_version &&
             same_origin_record(app.origin, plan.installed_origin) && app.installed_version == plan.installed_version;
    }
    return !plan.installed;
  });
  if (!unchanged_since) return Err(err_storeclient_install_context_changed());

  json::Value body;
  codec::to_value(install_request(plan), body);
  // The request runs outside the store's read and commit, and uses the server and token kept in
  // the plan rather than the current link's.
  auto reply = core.registry().install_app(plan.link.server_url, plan.link.token, body);
  auto committed = core.store().commit<bool>(core::CommitMode::Untracked,
                                             [&](core::CoreState& s) -> Result<bool, CoreError> {
                                               // The link may have changed during the request. This
                                               // comes before the reply is looked at, so neither an
                                               // app nor an error from the former server is passed
                                               // on as the present one's.
                                               if (core.link_generation() != plan.link_generation) {
                                                 return Err(err_storeclient_install_context_changed());
                                               }
                                               if (!reply) {
                                                 return Err(map_registry_install_error(reply.error(), true,
                                                                                       plan.store_app_id));
                                               }
                                               // Errors have returned by now, so the state is
                                               // touched only for a successful reply from the link
                                               // the plan was made for.
                                               core::apply_registry_app(s, reply->app);
                                               return reply->unchanged;
                                             });
  if (!committed) return Err(std::move(committed).error());
  // Runs even when the reply said nothing changed; the state event below depends on what the
  // commit returned.
  core::data_apps_changed(core);
  if (committed->second) core.events().publish_state_changed(core::state_changed_event(committed->second));
  return committed->first;
}

}  // namespace qv::store
