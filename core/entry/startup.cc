#include "core/entry/startup.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <system_error>

#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/load.h"
#include "core/apps/app_badges.h"
#include "core/apps/app_versions.h"
#include "core/apps/builtin_apps.h"
#include "core/link/device_events.h"
#include "core/entry/dispatch.h"
#include "platform/text/rfc3339.h"
#include "core/state/layout_merge.h"
#include "core/state_files/link_file.h"
#include "core/state/state_commands.h"
#include "core/state_files/state_file.h"
#include "core/state_files/state_files.h"
#include "core/desktop/theme.h"
#include "core/desktop/window_control.h"
#include "core/state_files/sync_file.h"
#include "core/state_files/login_file.h"

namespace qv::core {

namespace cr = core_request;

namespace {

// A start-up that stops because the system gave no thread: the text the start stops with, with the reason.
CoreError start_stopped(std::string text) { return CoreError{std::nullopt, ErrorCode::Unavailable, std::move(text), {}}; }

void report_broken(const StartupReport& report, const char* name, const std::optional<BrokenFile>& broken) {
  if (!broken) return;
  std::string line = std::string(name) + " could not be read (" + broken->reason + "); set aside as " +
                     broken->moved_to.filename().string();
  report(line);
}

// On a first start (no app but the built-in ones), each definition text is imported as the page would
// import it; built-in ids are skipped. A failure shuts the core down and is returned.
Result<void, CoreError> import_initial_apps(Core& core, const std::vector<std::string>& texts) {
  const bool only_builtin = core.store().read([](const CoreState& s) {
    return std::all_of(s.shared.apps.begin(), s.shared.apps.end(),
                       [](const registry::App& a) { return decl::is_builtin_app_id(a.id); });
  });
  if (!only_builtin) return Ok();
  for (const auto& text : texts) {
    auto definition = validation::load_app_definition(text);
    if (!definition) {
      core.shut_down();
      return Err(std::move(definition.error()));
    }
    if (decl::is_builtin_app_id(definition->id)) continue;
    cr::AppImport request;
    request.definition_json = text;
    auto imported = run_core_request(core, cr::CoreRequest(std::move(request)));
    if (!imported) {
      core.shut_down();
      return Err(std::move(imported.error()));
    }
  }
  return Ok();
}

}  // namespace

Result<std::unique_ptr<Core>, CoreError> core_start(CoreStartConfig config, std::shared_ptr<ShellHost> host,
                                                   StartupReport report) {
  const auto started = std::chrono::steady_clock::now();
  if (!host) host = std::make_shared<ShellHost>();
  if (!report) report = [](const std::string& line) { std::cerr << line << '\n'; };
  const auto& dir = config.data_dir;

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory)
      return Err(err_desk_data_directory_create_not_found(dir.string(), ec.message()));
    return Err(err_desk_data_directory_create_failed(dir.string(), ec.message()));
  }
  // Writes cut short by an earlier end of the program left their temporary files behind.
  remove_leftover_temporary_files(dir);
  std::filesystem::remove_all(dir / "local-agent", ec);
  if (ec) {
    CoreError e = err_desk_legacy_agent_data_directory_remove_failed(ec.message());
    report(e.id.value_or("") + ": " + e.message);
  }

  // The link: a remote one stays; otherwise the shell's own local server, when there is one.
  QV_TRY_ASSIGN(auto link, load_link_json(dir));
  if ((!link || link->mode == LinkMode::Embedded) && config.local_server) {
    LinkFile embedded;
    embedded.mode = LinkMode::Embedded;
    embedded.server_url = config.local_server->url;
    embedded.device_id = config.local_server->device_id;
    embedded.device_name = config.device_name;
    embedded.token = config.local_server->token;
    QV_TRY(save_link_json(dir, embedded));
    link = std::move(embedded);
  }

  CoreState state;
  state.link = link_status_at_start(link);
  state.host_features = host->features();
  state.embedded_available = config.local_server.has_value();
  QV_TRY_ASSIGN(auto shared, load_shared_state(dir, report));
  report_broken(report, "state.json", shared.broken);
  QV_TRY_ASSIGN(auto device, load_device_state(dir));
  report_broken(report, "device.json", device.broken);
  state.shared = std::move(shared.value);
  state.device = std::move(device.value);
  std::optional<std::string> link_device;
  if (link) link_device = link->device_id;
  std::optional<BrokenFile> broken_sync;
  QV_TRY_ASSIGN(state.sync, load_sync_json(dir, link_device, &broken_sync));
  report_broken(report, "sync.json", broken_sync);
  QV_TRY_ASSIGN(auto theme, load_theme(dir));
  report_broken(report, "theme.json", theme.broken);
  state.theme = theme.value;

  prune_dangling_entities(state);
  // Apps that used to be built in go and the built-in apps are brought up to date; with a link, what
  // that changed is recorded for the layout sync.
  const SharedState before_builtins = state.shared;
  import_builtin_apps(state);
  if (link) {
    const auto pending_before = state.sync.pending;
    collect_changed_entities(state.sync, before_builtins, state.shared);
    if (state.sync.pending != pending_before) {
      state.sync.device_id = link->device_id;
      QV_TRY(save_sync_json(dir, state.sync));
    }
  }
  QV_TRY_ASSIGN(auto logins, load_logins(dir));
  report_broken(report, "logins.json", logins.broken);

  if (state.shared.workspaces.empty()) {
    std::string now = text::now_rfc3339();
    Workspace ws = new_workspace("작업 1", now);
    Desktop d = new_desktop(ws.id, "데스크톱 1", 0, now);
    state.device.active_workspace_id = ws.id;
    state.device.active_desktop_ids[ws.id] = d.id;
    state.shared.workspaces.push_back(std::move(ws));
    state.shared.desktops.push_back(std::move(d));
  }

  auto core = std::make_unique<Core>(std::move(state), std::make_unique<FileStateWriter>(dir));
  if (auto failure = core->start_failure()) return Err(start_stopped(*failure));
  core->set_data_dir(dir);
  core->set_web_origin(config.web_origin);
  core->set_host(host);
  core->set_current_link(link);
  core->set_logins(std::move(logins.value));
  // Written back at once, so the repaired state is what the files hold.
  QV_TRY(core->store().write_all());

  RequestSample sample;
  sample.category = "command";
  sample.name = "코어 시작";
  sample.note = "초기 앱과 창 준비";
  sample.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  core->record_sample(sample);

  QV_TRY(import_initial_apps(*core, config.initial_apps));
  evaluate_app_badges(*core);
  attach_window_control(*core);
  if (auto started = start_registry_events_thread(*core); !started)
    return Err(start_stopped("the registry event thread cannot be started: " + started.error()));
  return core;
}

}  // namespace qv::core
