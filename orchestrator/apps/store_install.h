#pragma once
// An install request of a shell from start to end, for the device route that receives it: the
// device's account must own the registry, the request must match its approved manifest, and the
// release is then published with its installation record. Failures carry the HTTP status to answer.

#include <string_view>

#include "orchestrator/apps/install_checks.h"
#include "orchestrator/apps/publish.h"

namespace qv::apps {

struct InstallFailure {
  int status = 400;
  CoreError error;
};

Result<PublishOutcome, InstallFailure> install_store_app(orch::OrchestratorState& state, std::string_view device_id,
                                                         const DeviceInstallRequest& request);

}  // namespace qv::apps
