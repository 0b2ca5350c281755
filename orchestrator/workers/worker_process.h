#pragma once
// The process step of one worker run: the worker's input (a storage snapshot with revisions, the
// declared secrets, a state folder that outlives runs), a fresh code folder holding the worker's code
// and the helper module, and the worker as a "python" child with a cleared environment, its input on
// stdin and its output on stdout, ended with its whole process tree at the run's deadline.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "orchestrator/workers/worker_decl.h"
#include "orchestrator/workers/worker_output.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::workers {

using SecretCollection = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kWorkerCodeFile = "worker_main.py";
inline constexpr std::size_t kWorkerStdoutCap = 16u << 20;
inline constexpr std::size_t kWorkerStderrCap = 1u << 20;

struct WorkerProcessRequest {
  std::string account_id;
  std::string app_id;
  std::optional<std::string> workspace_id;
  json::Value trigger;
  std::vector<std::string> call_path;
  std::chrono::steady_clock::time_point deadline;
};

// The state folder of (account, app): base / sha256_hex(account NUL app) / app_id, where base is
// "worker-state" beside the database file, else "quorvellanta-worker-state" in the temporary folder.
Result<std::filesystem::path, CoreError> worker_state_dir(const orch::OrchestratorState& state,
                                                          std::string_view account_id, std::string_view app_id);

// Carries out the process step with the worker declaration the run read when its turn came; the secrets
// read are left in `secrets` on every path, for redaction.
Result<WorkerRunOutcome, CoreError> spawn_worker_process(orch::OrchestratorState& state,
                                                         const WorkerProcessRequest& request,
                                                         const LoadedWorker& loaded, SecretCollection& secrets);

}  // namespace qv::workers
