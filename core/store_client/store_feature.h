#pragma once
// The store's installations on a running core: the installation and store-server consents (answered
// through "app.respond_install_permission" and "store.respond_server_permission", withdrawn after
// commits and when the link is revoked, cleared at shutdown) and the transport seam every store read of an installation uses (tests
// only).

#include <memory>

#include "core/state/core.h"
#include "core/store_client/install_consent.h"
#include "core/store_client/store_latest.h"
#include "core/store_client/store_server_consent.h"
#include "core/store_client/store_transport.h"

namespace qv::store {

struct StoreFeature {
  std::shared_ptr<InstallConsents> consents;
  std::shared_ptr<ServerConsents> servers;
  std::shared_ptr<const TransportSeam> seam;
  // The newest releases seen in store indexes, shared with the store sources' client.
  std::shared_ptr<StoreLatestReleases> latest;
};

// Attaches the store family's operations, the after-commit withdrawal and the shutdown step.
std::shared_ptr<StoreFeature> attach_store_feature(core::Core& core, std::shared_ptr<const TransportSeam> seam = nullptr);

}  // namespace qv::store
