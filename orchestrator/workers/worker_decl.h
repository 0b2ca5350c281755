#pragma once
// The app's current worker declaration: read anew at every call, so a definition published between
// two calls is seen by the second.

#include <string_view>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::workers {

struct LoadedWorker {
  def::AppDefinition definition;
  def::WorkerDecl worker;
};

// WORKER_APP_NOT_FOUND for an unknown or deleted app, WORKER_DEFINITION_MISSING when its current
// definition has no worker; the definition loader's errors pass through. Takes the database lock.
Result<LoadedWorker, CoreError> load_worker_decl(orch::OrchestratorState& state, std::string_view app_id);

}  // namespace qv::workers
