#pragma once
// Starting the local server, the one start-up of every program that runs it (qv-server, qv-core, the
// shell): its token file, its database and shared state, the local shell as the device "local-device",
// a listener on 127.0.0.1 with a port the system chooses, the HTTP API with the MCP endpoint (the tool
// catalogue and the authoring guide), and its tasks (daily backups, the worker scheduler and the HTTP
// server). Nothing is started when a step fails; the failure is a plain text.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "orchestrator/db/state.h"
#include "orchestrator/server/http_router.h"
#include "orchestrator/devices/local_device.h"
#include "platform/base/result.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"

namespace qv::workers {
class WorkerScheduler;
}  // namespace qv::workers

namespace qv::orch {

class EmbeddedOrchestrator {
 public:
  std::string url;        // "http://127.0.0.1:PORT"
  std::string device_id;  // "local-device"
  std::string token;

  ~EmbeddedOrchestrator();
  // Stops accepting, finishes the requests already accepted, ends the tasks. Idempotent.
  void stop();
  const StateHandle& state() const noexcept { return state_; }

 private:
  friend Result<std::unique_ptr<EmbeddedOrchestrator>, std::string> start_embedded_orchestrator(
      const std::filesystem::path&, const std::filesystem::path&, const std::string&);
  EmbeddedOrchestrator() = default;
  StateHandle state_;
  std::unique_ptr<http::Runtime> runtime_;
  HttpApi api_;
  std::unique_ptr<http::Server> server_;
  std::unique_ptr<workers::WorkerScheduler> scheduler_;
  std::atomic<bool> stop_backups_{false};
  std::thread backups_;
};

Result<std::unique_ptr<EmbeddedOrchestrator>, std::string> start_embedded_orchestrator(
    const std::filesystem::path& database_path, const std::filesystem::path& token_path,
    const std::string& device_name);

}  // namespace qv::orch
