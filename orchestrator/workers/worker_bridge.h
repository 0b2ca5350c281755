#pragma once
// The loopback bridge of one worker run: POST "/" on 127.0.0.1 with the run's bearer token lets the
// worker call a declared action of another app ("call") or read another app's storage entry ("read").
// Calls start nested runs that inherit the run's account, deadline and longer call path.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::workers {

inline constexpr std::size_t kBridgeMaxCallPath = 4;

struct WorkerBridgeState {
  std::string account_id;
  std::string token;
  std::vector<std::string> calls;
  std::vector<std::string> call_path;
  std::optional<std::string> workspace_id;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  orch::OrchestratorState* server = nullptr;  // outlives the bridge
};

class WorkerBridge {
 public:
  // Binds 127.0.0.1 on a port the system chooses and starts serving.
  static Result<std::unique_ptr<WorkerBridge>, CoreError> start(WorkerBridgeState state);
  ~WorkerBridge();  // stops serving; the token is useless from then on

  // "http://127.0.0.1:PORT/"
  const std::string& url() const { return url_; }

  struct Impl;

 private:
  WorkerBridge() = default;
  std::unique_ptr<Impl> impl_;
  std::string url_;
};

}  // namespace qv::workers
