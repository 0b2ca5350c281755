#pragma once
// Worker runs that nobody awaits: the follow-up action a webhook run asked for, the run of a worker
// that watches a storage entry changed from outside it, and a run the scheduler found due. Each is queued
// behind the earlier runs of its app (holding no thread while it waits) and the call returns at once; a
// failure is one line on the server's standard error (and, for a run, in the app's status).

#include <iostream>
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

// Reports a committed change of a storage entry: a write or reset of a fixed entry, or of one document of
// a collection (named by the collection's entry id; a move of a document is no such change). When the app's current worker lists the entry
// among its watched entries (looked up on the calling thread), a run with {"kind": "watch", "entry_id",
// "workspace_id"} follows in the workspace of the change. Never fails towards the caller; failures are
// written to `err`, which outlives the run.
void spawn_worker_watch_run(orch::StateHandle state, std::string account_id, std::string app_id,
                            std::string entry_id, std::optional<std::string> workspace_id,
                            std::ostream& err = std::cerr);

// A scheduled run: {"kind": "schedule"} with the call path [app_id]; its failure is one line on standard
// error.
void spawn_scheduled_worker_run(orch::StateHandle state, std::string account_id, std::string app_id);

// Returns once every run started here has ended, those still waiting for their turn included (a stopping
// server calls it after it stops taking requests, so no run outlives the process's exit).
void wait_for_background_runs();

}  // namespace qv::workers
