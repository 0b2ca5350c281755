#pragma once
// The app value routes of the device block: the stored values of built-in apps listed, read, written,
// reset and moved for the calling device's account. Each route takes the device, its path parameters,
// the query and its JSON body in that order, resolves the account and calls one app value operation of
// the storage service, which announces every change. Failures answer by kind (400, 404, 500); conflicts
// answer 409 with only the current revision.

#include "orchestrator/db/state.h"
#include "orchestrator/storage/app_values.h"
#include "platform/http/router.h"

namespace qv::orch {

// Adds the five routes with their body limits to the device block (relative paths "/app-values/...").
// `watch` starts the worker runs that watch a fixed entry after its write or reset.
void add_app_value_routes(http::Router& device, StateHandle state, storage::WatchRunStarter watch = nullptr);

}  // namespace qv::orch
