#pragma once
// Starting the local server: its token file, its database and shared state, the local shell as the
// device "local-device", a listener on 127.0.0.1 with a port the system chooses, and its tasks (daily
// backups, the worker scheduler and the HTTP server). Nothing is started when a step fails; the failure is a plain text.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "orchestrator/db/state.h"
#include "orchestrator/server/http_router.h"
#include "platform/base/result.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"

namespace qv::workers {
class WorkerScheduler;
}  // namespace qv::workers

namespace qv::orch {

inline constexpr std::string_view kLocalDeviceId = "local-device";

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

// 32 random bytes in URL-safe Base64 without padding: 43 characters.
std::string random_bytes_32();

// Creates the token file (mode 0600, its folder 0700) with a new token, or reads the existing one,
// trimmed of white space at both ends. An empty one fails with "토큰 파일이 비어 있습니다".
Result<std::string, std::string> load_or_create_orchestrator_token(const std::filesystem::path& token_path);

// Inserts or refreshes the device "local-device" with the state's token; gives (identifier, token).
Result<std::pair<std::string, std::string>, std::string> register_local_device(OrchestratorState& state,
                                                                               std::string_view device_name);

}  // namespace qv::orch
