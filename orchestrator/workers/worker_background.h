#pragma once
// Worker runs that nobody awaits: the follow-up action a webhook run asked for, the run of a worker
// that watches a storage entry changed from outside it, and a run the scheduler found due. Each starts on a thread of its own and returns
// at once; a failure is one line on the server's standard error (and, for a run, in the app's status).

#include <optional>
#include <ostream>
#include <string>

#include "orchestrator/db/state.h"
#include "platform/json/value.h"

namespace qv::workers {

struct DeferredAction {
  std::string action;
  std::optional<json::Value> args;
  std::optional<std::string> workspace_id;
};

// Invokes the action with the call path [app_id] and no deadline; the outcome is dropped.
void run_deferred_worker_action(orch::StateHandle state, std::string account_id, std::string app_id,
                                DeferredAction deferred);

// Reports a committed change of a fixed storage entry. When the app's current worker lists the entry
// among its watched entries, a run with {"kind": "watch", "entry_id", "workspace_id"} follows in the
// workspace of the change. Never fails towards the caller.
void spawn_worker_watch_run(orch::StateHandle state, std::string account_id, std::string app_id,
                            std::string entry_id, std::optional<std::string> workspace_id);

// A scheduled run: {"kind": "schedule"} with the call path [app_id]; its failure is one line on standard
// error.
void spawn_scheduled_worker_run(orch::StateHandle state, std::string account_id, std::string app_id);

// Returns once every run started here has ended (a stopping server calls it after it stops taking
// requests, so no run outlives the process's exit).
void wait_for_background_runs();

// The body of a watch run, on the caller's thread; failures are written to `err`.
void run_storage_watch(orch::OrchestratorState& state, const std::string& account_id, const std::string& app_id,
                       const std::string& entry_id, const std::optional<std::string>& workspace_id,
                       std::ostream& err);

}  // namespace qv::workers
