#pragma once
// The data runtime as a feature of the core: a host over the core's state, events and public HTTPS
// requests, the handlers of the "data." and client blob operations, and the reaction to every
// published state change.

#include <memory>
#include <optional>

#include "core/core.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/feature/store_updates.h"
#include "platform/https/public_https.h"

namespace qv::runtime {

class CoreRuntimeHost;

struct DataRuntimeFeature {
  std::shared_ptr<CoreRuntimeHost> host;
  std::unique_ptr<DataRuntime> runtime;
  // The threads of store updates the server asks for; joined at shutdown.
  std::shared_ptr<store::StoreFeature> store;  // installations and their consents
  std::shared_ptr<CoreStoreUpdater> store_updates;
  ~DataRuntimeFeature();
};

// Attaches the handlers and the reaction; the core's shutdown stops the runtime's threads. Tests reach a
// local TLS server for the apps' public HTTPS requests through `https_seam`; the program passes none.
std::shared_ptr<DataRuntimeFeature> attach_data_runtime(core::Core& core, DataRuntimeOptions options = {},
                                                       std::optional<https::TestSeam> https_seam = std::nullopt);

}  // namespace qv::runtime
