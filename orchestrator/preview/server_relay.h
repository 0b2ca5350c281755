#pragma once
// The preview's relayed requests sent through the local server's connection relay: the account's relay
// connection is looked up and the request relayed as an app's own request would be (same checks, same
// limits, same outside exchange). The call blocks while the exchange runs.

#include <functional>
#include <string>

#include "orchestrator/connections/connection_relay.h"
#include "orchestrator/db/state.h"
#include "orchestrator/preview/sources.h"
#include "platform/base/result.h"

namespace qv::preview {

using RelayFunction = std::function<Result<RelayReply, HttpFailure>(const std::string& account_id, const RelayRequest&)>;

// A relay for `PreviewServices::relay` over `state`, which must outlive it.
RelayFunction server_relay(orch::OrchestratorState& state, connections::RelayOptions options = {});

}  // namespace qv::preview
