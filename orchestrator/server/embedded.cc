/*
 * Brings the local server up step by step and takes it down again. Token, database state and
 * device come first, then the HTTP runtime, router and listener, and last the backup thread and
 * the worker scheduler.
 */
#include "orchestrator/server/embedded.h"

#include "orchestrator/db/backup.h"
#include "orchestrator/mcp/catalogue.h"
#include "orchestrator/workers/worker_background.h"
#include "orchestrator/workers/worker_schedule.h"
#include "platform/base/thread_start.h"

namespace qv::orch {

Result<std::unique_ptr<EmbeddedOrchestrator>, std::string> start_embedded_orchestrator(
    const std::filesystem::path& database_path, const std::filesystem::path& token_path,
    const std::string& device_name) {
  auto token = load_or_create_orchestrator_token(token_path);
  if (!token) return Err(std::move(token).error());
  auto state = open_orchestrator_state(database_path, *token);
  if (!state) return Err(std::move(state).error());
  auto device = register_local_device(**state, device_name);
  if (!device) return Err(std::move(device).error());

  // From here on a failed step just returns: destroying `o` calls stop(), which ends whatever is
  // already running.
  std::unique_ptr<EmbeddedOrchestrator> o(new EmbeddedOrchestrator());
  o->state_ = *state;
  auto runtime = http::Runtime::start(4);
  if (!runtime) return Err("the local server's runtime did not start: " + runtime.error());
  o->runtime_ = std::move(*runtime);
  o->api_ = build_http_router(o->state_, *o->runtime_, mcp_tools::local_server_mcp_tools());
  http::ServerOptions options;
  options.address = "127.0.0.1";
  // Port 0 lets the system choose, so the URL is known only after the start.
  options.port = 0;
  auto server = http::Server::start(*o->runtime_, o->api_.router, options);
  if (!server) return Err(std::move(server).error());
  o->server_ = std::move(*server);
  o->url = o->server_->url();
  o->device_id = device->first;
  o->token = device->second;
  // The thread holds its own state handle but only a pointer to the flag, so it must be joined
  // before the object goes.
  auto backups = start_thread([state = o->state_, flag = &o->stop_backups_] { backup_task(state, *flag); });
  if (!backups) return Err("the local server's backups did not start: " + backups.error());
  o->backups_ = std::move(*backups);
  auto scheduler = workers::WorkerScheduler::start(o->state_);
  if (!scheduler) return Err("the local server's worker schedule did not start: " + scheduler.error());
  o->scheduler_ = std::move(*scheduler);
  return o;
}

void EmbeddedOrchestrator::stop() {
  if (state_) state_->stopping = true;
  if (server_) server_->stop();
  // No new runs can be scheduled once this is gone, so the wait below can end.
  scheduler_.reset();
  workers::wait_for_background_runs();
  stop_backups_ = true;
  if (backups_.joinable()) backups_.join();
}

EmbeddedOrchestrator::~EmbeddedOrchestrator() {
  stop();
  // The server was started on the runtime and the router, so it goes before both.
  server_.reset();
  api_ = {};
  runtime_.reset();
}

}  // namespace qv::orch
