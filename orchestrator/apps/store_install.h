#pragma once
// An install request of a shell from start to end, for the device route that receives it: the
// device's account must own the registry, the request must match its approved manifest, and the
// release is then published with its installation record. Failures carry the HTTP status to answer.

#include <string_view>

#include "contract/error/http_failure.h"
#include "orchestrator/apps/install_checks.h"
#include "orchestrator/apps/publish.h"

namespace qv::apps {

Result<PublishOutcome, HttpFailure> install_store_app(orch::OrchestratorState& state, std::string_view device_id,
                                                         const DeviceInstallRequest& request);

}  // namespace qv::apps
