#include "core/entry/dispatch.h"

#include <chrono>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/link/app_import.h"
#include "core/desktop/folder_pick.h"
#include "core/desktop/pc_access.h"
#include "core/desktop/shell_preferences.h"
#include "core/state/state_commands.h"
#include "core/desktop/theme.h"
#include "core/apps/update_status.h"
#include "core/desktop/wallpaper.h"

namespace qv::core {

namespace cr = core_request;

namespace {

Result<CoreResponse, CoreError> unavailable(CoreOp op) {
  const auto& info = cr::core_op_info(op);
  return Err(err_shell_feature_unavailable(info.name, cr::core_handler_name(info.handler)));
}

Result<CoreResponse, CoreError> to_family(Core& core, CoreRequest request) {
  const CoreOp op = request.op();
  auto h = core.handler(cr::core_op_info(op).handler);
  if (!h) return unavailable(op);
  return h(std::move(request));
}

Result<CoreResponse, CoreError> run_state_command(Core& core, CoreRequest request) {
  const CoreOp op = request.op();
  const CommitMode mode = is_deferred_state_command(op) ? CommitMode::TrackedDeferred : CommitMode::Tracked;
  return core.commit_state<CoreResponse>(
      mode, [&](CoreState& s) { return apply_state_command(s, std::move(request)); });
}

Result<CoreResponse, CoreError> client_command(Core& core, CoreRequest request) {
  auto& c = request.get<cr::ClientCommand>();
  auto h = core.handler(CoreHandler::Data);
  if (!h) return unavailable(CoreOp::ClientCommand);
  cr::DataAct act;
  act.window_id = std::move(c.window_id);
  act.pointer = client_command_pointer(c.name);
  act.event = std::move(c.event);
  act.item = json::Value();
  QV_TRY(h(CoreRequest(std::move(act))));
  return *cr::bare_reply(CoreOp::ClientCommand);
}

}  // namespace

std::string client_command_pointer(std::string_view name) {
  std::string out = "/client/commands/";
  for (char ch : name) {
    if (ch == '~') out += "~0";
    else if (ch == '/') out += "~1";
    else out += ch;
  }
  return out;
}

Result<CoreResponse, CoreError> dispatch_core_request(Core& core, CoreRequest request) {
  const CoreOp op = request.op();
  if (is_state_command(op)) return run_state_command(core, std::move(request));
  switch (op) {
    case CoreOp::StateGet: {
      auto snap = core.store().snapshot();
      cr::reply::StateGet r;
      r.snapshot = snap->snapshot;
      r.sequence = snap->sequence;
      return CoreResponse(std::move(r));
    }
    case CoreOp::ThemeSet:
      return theme_set(core, request.get<cr::ThemeSet>().theme);
    case CoreOp::ClientCommand:
      return client_command(core, std::move(request));
    case CoreOp::ShellPreferencesSetDefault:
    case CoreOp::ShellPreferencesAnswer:
      return handle_shell_preferences_request(core, std::move(request));
    case CoreOp::FilesAllowPc: {
      const auto& r = request.get<cr::FilesAllowPc>();
      return files_allow_pc(core, r.window_id, r.permission);
    }
    case CoreOp::AppImport:
      return import_linked_app(core, request.get<cr::AppImport>());
    case CoreOp::FilesPickFolder: {
      const auto& r = request.get<cr::FilesPickFolder>();
      return files_pick_folder(core, r.window_id, r.permission);
    }
    case CoreOp::DesktopWallpaperUpload:
      return desktop_wallpaper_upload(core, std::move(request));
    case CoreOp::ExternalOpen:
      return external_open(core, request.get<cr::ExternalOpen>());
    case CoreOp::UpdateRestart:
      return update_restart(core);
    case CoreOp::ProfilerReport: {
      // The request reader has read every element already; each is read again into its
      // record (which cannot fail).
      const auto& r = request.get<cr::ProfilerReport>();
      std::vector<cr::UiInputSample> inputs;
      std::vector<cr::UiFrameSample> frames;
      for (const auto& v : r.inputs) {
        auto in = codec::from_content<cr::UiInputSample>(v);
        if (in) inputs.push_back(std::move(*in));
      }
      for (const auto& v : r.frames) {
        auto f = codec::from_content<cr::UiFrameSample>(v);
        if (f) frames.push_back(std::move(*f));
      }
      core.profiler().report(inputs, frames);
      return *cr::bare_reply(op);
    }
    case CoreOp::ClientRelease: {
      // It cannot fail: without its feature there is nothing to release.
      if (auto h = core.handler(cr::core_op_info(op).handler)) return h(std::move(request));
      return *cr::bare_reply(op);
    }
    default:
      return to_family(core, std::move(request));
  }
}

Result<CoreResponse, CoreError> run_core_request(Core& core, CoreRequest request) {
  const auto start = std::chrono::steady_clock::now();
  const CoreOp op = request.op();
  RequestSample sample;
  sample.category = "command";
  sample.name = std::string(cr::core_op_name(op));
  if (const std::string* window_id = cr::request_window_id(request)) {
    core.store().read([&](const CoreState& s) {
      for (const auto& w : s.shared.windows) {
        if (w.id != *window_id) continue;
        sample.app_id = w.app_id;
        if (const registry::App* app = find_app(s.shared, w.app_id)) sample.app_name = app->name;
        break;
      }
      return 0;
    });
  }
  auto result = dispatch_core_request(core, std::move(request));
  if (op != CoreOp::ProfilerReport) {
    sample.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    core.record_sample(sample);
  }
  return result;
}

}  // namespace qv::core
