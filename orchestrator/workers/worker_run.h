#pragma once
// One run of an app's worker, from the request to the recorded outcome: the run lock of (account,
// app, webhook flag), the current declaration, the run's deadline, the schedule gate, the status
// record, the process step, the redaction of secret values from a failure and the run history.
// Runs of one key are served in the order they came (the run lock is first come, first served); runs of
// different keys proceed side by side. `run_worker` blocks the calling thread; `start_worker_run` holds
// no thread while the run waits for its turn.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "orchestrator/workers/worker_output.h"
#include "orchestrator/workers/worker_tables.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::workers {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

inline constexpr std::uint32_t kDefaultWorkerTimeoutSecs = 30;

struct WorkerRunRequest {
  std::string account_id;
  std::string app_id;
  json::Value trigger;  // {"kind": ...}; handed to the worker unchanged
  std::optional<std::string> workspace_id;
  std::vector<std::string> call_path;  // outermost app first, this app last
  Deadline deadline;                   // inherited: bounds the lock wait and caps the run's own deadline
};

using WorkerRunOutcomeOrError = Result<WorkerRunOutcome, CoreError>;
using WorkerRunDone = std::function<void(WorkerRunOutcomeOrError)>;

Result<WorkerRunOutcome, CoreError> run_worker(orch::OrchestratorState& state, WorkerRunRequest request);
// The same run, queued: when its turn comes it is carried out on a thread of its own, which then calls
// `done` with the outcome. A run with an inherited deadline waits on a thread of its own.
void start_worker_run(orch::StateHandle state, WorkerRunRequest request, WorkerRunDone done);

// Every occurrence of each non-empty value, longest first, replaced by "[REDACTED]" in the message and
// in every detail line.
CoreError redact_secrets(CoreError error, const std::map<std::string, std::string, std::less<>>& secrets);

// Runs a declared action: trigger {"kind": "action", "action", "args", "workspace_id"}.
Result<WorkerRunOutcome, CoreError> invoke_worker_action(orch::OrchestratorState& state, std::string_view account_id,
                                                         std::string_view app_id, std::string_view action,
                                                         std::optional<json::Value> args,
                                                         std::optional<std::string> workspace_id,
                                                         std::vector<std::string> call_path, Deadline deadline);
// The same action, queued as `start_worker_run` does; the declaration is checked on the calling thread and
// a refusal is given to `done` at once.
void start_worker_action(orch::StateHandle state, std::string_view account_id, std::string_view app_id,
                         std::string_view action, std::optional<json::Value> args,
                         std::optional<std::string> workspace_id, std::vector<std::string> call_path,
                         WorkerRunDone done);

// The status of ordinary runs, else of webhook runs, else the empty status.
Result<orch::WorkerStatus, CoreError> worker_status(orch::OrchestratorState& state, std::string_view account_id,
                                                    std::string_view app_id);
// Finished runs, newest first.
Result<std::vector<orch::WorkerStatus>, CoreError> worker_run_history(orch::OrchestratorState& state,
                                                                      std::string_view account_id,
                                                                      std::string_view app_id);

}  // namespace qv::workers
