#pragma once
// The nine comment routes of the device block: list, create and mark sent on "/app-comments/{app_id}",
// read and delete one comment, reply to it, resolve it, mark its reply read and fetch its picture. Each
// takes the device, its path parameters and its query or JSON body, finds the device's account and calls
// one comment operation for that account; failures answer by the error's kind (400, 404, 409, else 500).

#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::comments {

// Adds the nine routes with their body limits to the device block.
void add_app_comment_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::comments
