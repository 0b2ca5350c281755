#pragma once
// The app storage routes of the device block: the fixed entries of an app and the documents of its
// storage collections, read and changed for the calling device's account. Each route takes the device,
// its path parameters, the query ("workspace_id", "doc") and its JSON body in that order, resolves the
// account, calls the storage service and announces a committed change to every device of the account.
// Failures of the service answer by kind (400, 404, 500); conflicts answer 409 with the current revision.

#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::orch {

// Adds the nine routes with their body limits to the device block (relative paths "/app-storage/...").
void add_app_storage_routes(http::Router& device, StateHandle state);

}  // namespace qv::orch
