#pragma once
// POST "/builtin-specs" of the device block: a shell registers the runtime declarations of the built-in
// apps it carries. Only devices of the account the server's MCP principal uses may (403 otherwise); a
// failed account lookup answers 500, a refused or unsaved list 400, success 204.

#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::orch {

// Adds the route with its 4 MiB body limit to the device block.
void add_builtin_runtime_routes(http::Router& device, StateHandle state);

}  // namespace qv::orch
