#pragma once
// The shared-view routes of the device block: PUT "/shares/{window_id}" stores what one of the calling
// device's shared windows shows (answered {} or the error: 400 for a body that does not read, 500 when
// it cannot be stored), DELETE removes it (always {}, also when nothing was stored).

#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::apps {

void add_share_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::apps
