#pragma once
// An update from the store that the server asked for. First the request still valid, the app not a
// built-in one, the store chosen (the request's or the installed app's origin), authorized, its index
// read and the app found in it and runnable by this shell; then the newest release checked and installed
// at once when nothing the user approved changes, or else the user asked first.

#include <chrono>
#include <optional>
#include <string_view>

#include "contract/declarations/store.h"
#include "contract/declarations/store_update.h"
#include "core/state/core.h"
#include "core/data_runtime/store_update_jobs.h"
#include "core/store_client/install_plan.h"
#include "core/store_client/store_feature.h"
#include "core/store_client/store_fetch.h"
#include "core/store_client/store_records.h"
#include "core/store_client/store_transport.h"

namespace qv::store {

struct StoreUpdateTarget {
  StoreAccess access;
  StoreIndexItem item;                             // the app's entry of the store's index
  bool installed = false;                          // an app with that id is on this device
  std::optional<decl::StoreOrigin> installed_origin;
};

// The index read is recorded in `latest` when given; when that changes what is remembered, the core's
// features are told that apps changed.
// STORECLIENT_UPDATE_REQUEST_EXPIRED, STORECLIENT_UPDATE_BUILTIN, STORECLIENT_UPDATE_STORE_REQUIRED,
// STORECLIENT_UPDATE_APP_MISSING, the store's authorization and index errors, STORECLIENT_FETCH_NOT_FOUND
// naming the app when the index does not list it, STORECLIENT_INSTALL_INCOMPATIBLE.
Result<StoreUpdateTarget, CoreError> find_store_update(core::Core& core, const decl::StoreUpdateRequest& request,
                                                       std::chrono::system_clock::time_point now,
                                                       std::shared_ptr<const TransportSeam> seam = nullptr,
                                                       StoreLatestReleases* latest = nullptr);

// An update's installation waiting for the user's yes.
struct PlannedInstall : runtime::PreparedInstall {
  InstallPlan plan;
  explicit PlannedInstall(InstallPlan p) : plan(std::move(p)) {}
};

// The whole update under the link generation `generation`: "installed" or "unchanged" with the app's
// origin and version, the consent asked (a first installation, or changed declared parts), or the
// failure (REGISTRYINSTALL_ORIGIN_CONFLICT for an app of another store without `replace`,
// STORECLIENT_INSTALL_CONTEXT_CHANGED when the server changed meanwhile).
runtime::StoreUpdater::UpdateOutcome update_app_from_store(core::Core& core, StoreFeature& store,
                                                           std::uint64_t generation,
                                                           const decl::StoreUpdateRequest& request);

// The installation after the user's yes, with the app's origin and version as installed.
runtime::InstallOutcome install_planned_update(core::Core& core, const PlannedInstall& planned);

}  // namespace qv::store
