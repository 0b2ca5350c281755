#pragma once
// POST "/window-control/{request_id}" of the device block: a shell's answer to a window-control request
// that waits for it.

#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::devices {

void add_window_control_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::devices
