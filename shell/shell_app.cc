#include "shell/shell_app.h"

#include <cstdio>
#include <cstdlib>

#include "core/state/core.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/features/core_features.h"
#include "core/features/share_bridge.h"
#include "core/connections/connections_feature.h"
#include "core/linking/linking_feature.h"
#include "core/sharing/sharing_feature.h"
#include "orchestrator/mcp/authoring_guide.h"
#include "core/entry/startup.h"
#include "orchestrator/server/embedded.h"
#include "shell/device_name.h"

namespace qv::shell {

std::filesystem::path default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::filesystem::path(xdg) / std::string(kProductName);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local/share" / std::string(kProductName);
  return {};
}

Result<std::unique_ptr<ShellApp>, StartFailure> ShellApp::start(ShellOptions options,
                                                               std::shared_ptr<core::ShellHost> host) {
  std::unique_ptr<ShellApp> app(new ShellApp());
  app->data_dir_ = options.data_dir.empty() ? default_data_dir() : options.data_dir;
  if (app->data_dir_.empty())
    return Err(StartFailure{"neither XDG_DATA_HOME nor HOME is set; pass --data-dir", std::nullopt});
  const std::string name = device_name(options.device_name);

  std::error_code ec;
  std::filesystem::create_directories(app->data_dir_, ec);
  if (ec) return Err(StartFailure{"cannot create the data folder " + app->data_dir_.string() + ": " + ec.message(), std::nullopt});
  // One program at a time on a data folder (the local server and the core in this one share its lock).
  auto lock = process::FolderLock::take(app->data_dir_);
  if (!lock) return Err(StartFailure{lock.error(), std::nullopt});
  app->lock_.emplace(std::move(*lock));

  auto local = orch::start_embedded_orchestrator(app->data_dir_ / "local-orchestrator.db",
                                                 app->data_dir_ / "local-orchestrator.token", name);
  if (!local) return Err(StartFailure{"the local server did not start: " + local.error(), std::nullopt});
  app->local_ = std::move(*local);

  auto page = PageHost::start(options.page_port);
  if (!page) return Err(StartFailure{"the page host did not start: " + page.error(), std::nullopt});
  app->page_ = std::move(*page);

  core::CoreStartConfig config;
  config.data_dir = app->data_dir_;
  config.device_name = name;
  config.web_origin = app->page_->origin();
  config.local_server = core::LocalServerInfo{app->local_->url, app->local_->device_id, app->local_->token};
  auto started = core::core_start(std::move(config), std::move(host));
  if (!started) return Err(StartFailure{started.error().message, started.error()});
  app->core_ = std::move(*started);
  app->features_ = core::attach_core_features(*app->core_, app->page_->origin());
  linking::LinkSettings link_settings;
  link_settings.device_name = name;
  link_settings.local_server = linking::LocalServer{app->local_->url, app->local_->device_id, app->local_->token};
  app->linking_ = linking::attach_linking(*app->core_, std::move(link_settings));
  app->sharing_ = sharing::attach_sharing(*app->core_);
  app->features_.conversations->set_share(core::conversation_share(*app->core_, app->sharing_));
  connections::ConnectionsOptions connection_options;
  connection_options.device_name = name;
  connection_options.guide = std::string(mcp_tools::authoring_guide());
  connection_options.share_source = core::client_share_source(*app->core_, app->sharing_);
  app->connections_ = connections::attach_connections(*app->core_, std::move(connection_options));
  // A thread the system did not give while the features were set up stops the start.
  if (auto failure = app->core_->start_failure()) return Err(StartFailure{*failure, std::nullopt});
  PageHost* page_host = app->page_.get();
  app->core_->events().add_event_sink([page_host](const core::CoreEvent& e) { page_host->publish(e); });
  app->page_->set_core(app->core_.get());
  return app;
}

Result<void, CoreError> ShellApp::flush_state_now() { return core_->flush_state_now(); }

void ShellApp::shut_down() {
  if (shut_.exchange(true)) return;
  // The page's requests still in flight end first, so the core is told to stop before the page host
  // waits for them: a request waiting for another machine or for the page itself (a folder dialog the
  // page draws) then ends at once instead of holding the stop.
  if (core_) core_->begin_shut_down();
  if (page_) page_->stop();
  if (core_) core_->shut_down(true);
  if (local_) local_->stop();
}

ShellApp::~ShellApp() {
  shut_down();
  if (page_) page_->set_core(nullptr);
}

}  // namespace qv::shell
