#pragma once
// The output of a worker that exited with code 0: its storage writes are applied with the revisions
// its input saw, each announced, and the run's outcome built.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::workers {

struct WorkerRunOutcome {
  std::vector<std::string> updated_entries;  // in write order
  json::Value result;                        // null when the worker gave none
  std::optional<json::Value> http_response;
  std::optional<json::Value> defer;
};

// Entry id to the revision the run's input carried (none: never written).
using RevisionMap = std::map<std::string, std::optional<std::string>, std::less<>>;

// The output document: the whole text as JSON, else its last non-blank line.
Result<json::Value, CoreError> parse_worker_output(std::string_view app_id, std::string_view out);

// Parses `out`, writes "set_storage" member by member (the first refused write ends the run; earlier
// writes stay), announces each write and returns the outcome.
Result<WorkerRunOutcome, CoreError> apply_worker_output(orch::OrchestratorState& state, std::string_view account_id,
                                                        std::string_view app_id,
                                                        const std::optional<std::string>& workspace_id,
                                                        std::string_view out, RevisionMap& revisions);

}  // namespace qv::workers
