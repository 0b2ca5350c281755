/*
 * Carries a request from the entry to the code that answers it. run_core_request notes the sending
 * window's app, times dispatch_core_request and hands the sample to the core. The dispatcher tests
 * for state commands first and sends them through commit_state; the remaining operations are
 * answered by a lambda here or by the handler attached for their family. Handlers are looked up
 * per request, so a feature starts to answer once it is attached.
 */
#include "core/entry/dispatch.h"

#include <chrono>

#include "contract/codec/codec.h"
#include "core/state/snapshot.h"
#include "contract/core_request/operation_families_gen.h"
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

// Names the operation and the family that has no handler: for files.list the error's detail reads
// "feature: files".
Result<CoreResponse, CoreError> unavailable(CoreOp op) {
  const auto& info = cr::core_op_info(op);
  return Err(err_shell_feature_unavailable(info.name, cr::core_handler_name(info.handler)));
}

Result<CoreResponse, CoreError> to_family(Core& core, CoreRequest request) {
  // Read before the request is moved away; the handler lookup and the error both need it.
  const CoreOp op = request.op();
  auto h = core.handler(cr::core_op_info(op).handler);
  if (!h) return unavailable(op);
  return h(std::move(request));
}

// The mode decides when the change is saved: an immediate command such as window.close is written
// before the reply, a deferred one such as window.set_rect is left to the storage thread. The
// lambda moves the request out, so it can be run only once per call.
Result<CoreResponse, CoreError> run_state_command(Core& core, CoreRequest request) {
  const CoreOp op = request.op();
  const CommitMode mode = is_deferred_state_command(op) ? CommitMode::TrackedDeferred : CommitMode::Tracked;
  return core.commit_state<CoreResponse>(
      mode, [&](CoreState& s) { return apply_state_command(s, std::move(request)); });
}

Result<CoreResponse, CoreError> client_command(Core& core, cr::ClientCommand& c) {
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
  // One pass over the characters, so the '~' of an escape just written is not escaped again:
  // "a/b~c" gives "/client/commands/a~1b~0c".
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
  using Answer = Result<CoreResponse, CoreError>;
  // The operations the table routes to the core itself; every other one goes to its family.
  return cr::answer_core(request, cr::Answers{
    [&](cr::StateGet&) -> Answer {
      // The snapshot with its sequence number, taken together under the lock.
      cr::reply::StateGet r;
      core.store().read([&](const CoreState& s) {
        r.snapshot = state_snapshot(s);
        r.sequence = core.store().last_sequence();
        return true;
      });
      return CoreResponse(std::move(r));
    },
    [&](cr::ThemeSet& q) -> Answer { return theme_set(core, q.theme); },
    [&](cr::ClientCommand& q) -> Answer { return client_command(core, q); },
    [&](cr::ShellPreferencesSetDefault&) -> Answer {
      return handle_shell_preferences_request(core, std::move(request));
    },
    [&](cr::ShellPreferencesAnswer&) -> Answer {
      return handle_shell_preferences_request(core, std::move(request));
    },
    [&](cr::FilesAllowPc& r) -> Answer {
      return files_allow_pc(core, r.window_id, r.permission);
    },
    [&](cr::AppImport& q) -> Answer { return import_linked_app(core, q); },
    [&](cr::FilesPickFolder& r) -> Answer {
      return files_pick_folder(core, r.window_id, r.permission);
    },
    [&](cr::DesktopWallpaperUpload&) -> Answer { return desktop_wallpaper_upload(core, std::move(request)); },
    [&](cr::ExternalOpen& q) -> Answer { return external_open(core, q); },
    [&](cr::UpdateRestart&) -> Answer { return update_restart(core); },
    [&](cr::ProfilerReport& r) -> Answer {
      // The request reader has read every element already; each is read again into its
      // record (which cannot fail).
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
    },
    [&](cr::ClientRelease&) -> Answer {
      // It cannot fail: without its feature there is nothing to release.
      if (auto h = core.handler(cr::core_op_info(op).handler)) return h(std::move(request));
      return *cr::bare_reply(op);
    }},
    [&](CoreRequest& other) -> Answer { return to_family(core, std::move(other)); });
}

Result<CoreResponse, CoreError> run_core_request(Core& core, CoreRequest request) {
  const auto start = std::chrono::steady_clock::now();
  const CoreOp op = request.op();
  RequestSample sample;
  sample.category = "command";
  sample.name = std::string(cr::core_op_name(op));
  // Looked up before the dispatch: window_id points into the request, which is moved below, and a
  // command such as window.close can take the window out of the state. An unknown window leaves
  // the app fields empty, and the request is still timed.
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
  // A profiler report leaves no sample of its own, so delivering measurements does not add to
  // them. Failed requests are recorded like successful ones.
  if (op != CoreOp::ProfilerReport) {
    sample.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    core.record_sample(sample);
  }
  return result;
}

}  // namespace qv::core
