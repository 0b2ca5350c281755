/*
 * Carries out an update of one app that the server asked for, ending in a result, a question to
 * the user or an error. update_app_from_store drives it: find_store_update picks the store and the
 * app's index entry, prepare_shell_install makes a plan from them, and the plan is then either
 * written at once or parked behind a consent request. Both of those ways check the link generation
 * and the expiry again, because the store was read in between. After a yes, install_planned_update
 * writes the plan carried in PlannedInstall, without reading the store anew.
 */
#include "core/store_client/store_update.h"

#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "core/link/device_events.h"
#include "core/state/rfc3339_time.h"
#include "core/store_client/core_store_client.h"
#include "core/store_client/store_index.h"

namespace qv::store {

// Expiry and built-in ids are checked before the state is read or the store contacted, so a
// request failing them costs no network read and gets that error even when the app is missing too.
Result<StoreUpdateTarget, CoreError> find_store_update(core::Core& core, const decl::StoreUpdateRequest& request,
                                                       std::chrono::system_clock::time_point now,
                                                       std::shared_ptr<const TransportSeam> seam,
                                                       StoreLatestReleases* latest) {
  if (!core::rfc3339_after(request.expires_at, now)) return Err(err_storeclient_update_request_expired());
  if (decl::is_builtin_app_id(request.app_id)) return Err(err_storeclient_update_builtin(request.app_id));
  StoreUpdateTarget target;
  // The origin is copied into `target`, so nothing points into the core's state once this read
  // ends and the slow store reads below run outside it.
  core.store().read([&](const core::CoreState& s) {
    for (const auto& app : s.shared.apps) {
      if (app.id != request.app_id) continue;
      target.installed = true;
      target.installed_origin = app.origin;
      break;
    }
  });
  // The request's address wins over the installed origin: with the app from store A and a request
  // naming B, B is read here, and update_app_from_store decides later whether B may take the app
  // over.
  std::optional<std::string> address = request.store_url;
  if (!address && target.installed_origin) address = target.installed_origin->store_url;
  if (!address) {
    // An installed app without an origin needs the request to name a store; an app that is not
    // installed can only come from a store the request names.
    if (target.installed) return Err(err_storeclient_update_store_required(request.app_id));
    return Err(err_storeclient_update_app_missing(request.app_id));
  }
  QV_TRY_ASSIGN(target.access, authorize_core_store(core, *address, std::move(seam)));
  auto index = fetch_store_index(target.access, "");
  if (!index) return Err(std::move(index.error().error));
  // What the index says is newest shows on the app badges and in the windows' `$apps`.
  if (latest != nullptr && latest->record(*index, StoreLatestReleases::Clock::now())) core::data_apps_changed(core);
  for (StoreIndexItem& item : index->items) {
    if (item.id != request.app_id) continue;
    if (!item.compatible) return Err(err_storeclient_install_incompatible(request.app_id));
    // Moving the entry out of the index is fine only because the loop is left at once.
    target.item = std::move(item);
    return target;
  }
  return Err(err_storeclient_fetch_not_found(request.app_id, {}));
}

namespace {

// The app's origin and current version after an installation.
Result<decl::StoreUpdateInstalled, CoreError> installed_record(core::Core& core, const std::string& app_id) {
  // A separate read after the write, so it reports what the state holds now, not what the plan
  // expected.
  return core.store().read([&](const core::CoreState& s) -> Result<decl::StoreUpdateInstalled, CoreError> {
    for (const auto& app : s.shared.apps) {
      if (app.id != app_id) continue;
      if (!app.origin) return Err(err_storeclient_update_store_required(app_id));
      return decl::StoreUpdateInstalled{*app.origin, app.current_version};
    }
    return Err(err_storeclient_update_app_missing(app_id));
  });
}

runtime::StoreUpdater::UpdateOutcome ask_consent(core::Core& core, StoreFeature& store, std::uint64_t generation,
                                                 const decl::StoreUpdateRequest& request, InstallPlan plan) {
  // The plan was prepared with network reads, during which the link may have moved to another
  // generation; the user must not be asked about a plan made for the earlier one.
  if (core.link_generation() != generation) return err_storeclient_install_context_changed();
  if (!core::rfc3339_after(request.expires_at, std::chrono::system_clock::now())) {
    return err_storeclient_update_request_expired();
  }
  // Filled while `plan` is still whole, since the return below moves it into the PlannedInstall.
  ConsentSubject subject{plan.release,           plan.store_url,   plan.bundle.manifest_digest,
                         plan.bundle.definition, plan.installed_origin, plan.replacing,
                         plan.modified};
  auto handles = store.consents->request_update_install_consent(generation, subject);
  // The table refuses a stale generation itself, so a change that slips in after the check above
  // ends in the same error.
  if (!handles) return err_storeclient_install_context_changed();
  return runtime::UpdateNeedsConsent{handles->request_id, std::make_unique<PlannedInstall>(std::move(plan)),
                                     std::move(handles->answer), std::move(handles->completion)};
}

runtime::StoreUpdater::UpdateOutcome write_now(core::Core& core, std::uint64_t generation,
                                               const decl::StoreUpdateRequest& request, const InstallPlan& plan) {
  if (core.link_generation() != generation) return err_storeclient_install_context_changed();
  if (!core::rfc3339_after(request.expires_at, std::chrono::system_clock::now())) {
    return err_storeclient_update_request_expired();
  }
  // The value tells whether the installation was already as planned: true gives the "unchanged"
  // result below, false the "installed" one.
  auto unchanged = write_install(core, plan);
  if (!unchanged) return std::move(unchanged).error();
  auto record = installed_record(core, request.app_id);
  if (!record) return std::move(record).error();
  if (*unchanged) return decl::StoreUpdateResult(decl::StoreUpdateUnchanged{record->origin, record->version});
  return decl::StoreUpdateResult(std::move(*record));
}

}  // namespace

runtime::StoreUpdater::UpdateOutcome update_app_from_store(core::Core& core, StoreFeature& store,
                                                           std::uint64_t generation,
                                                           const decl::StoreUpdateRequest& request) {
  auto target = find_store_update(core, request, std::chrono::system_clock::now(), store.seam, store.latest.get());
  if (!target) return std::move(target).error();
  auto plan = prepare_shell_install(core, target->access.store.url, request.app_id, target->item.release,
                                    request.replace, store.seam);
  if (!plan) return std::move(plan).error();
  // A first installation is asked about whatever the plan says, so the origin check below only
  // concerns apps already on the device.
  if (!target->installed) return ask_consent(core, store, generation, request, std::move(*plan));
  // Must come before the consent for changed parts, or the user would be asked about an update
  // that is then refused.
  if (!request.replace && !plan->same_origin) return err_registryinstall_origin_conflict(request.app_id);
  if (plan->parts_changed) return ask_consent(core, store, generation, request, std::move(*plan));
  return write_now(core, generation, request, *plan);
}

// The write's unchanged flag is dropped: after a yes the answer is the app's origin and version
// either way. The id comes from the plan because the request is no longer at hand.
runtime::InstallOutcome install_planned_update(core::Core& core, const PlannedInstall& planned) {
  QV_TRY(write_install(core, planned.plan));
  return installed_record(core, planned.plan.store_app_id);
}

}  // namespace qv::store
