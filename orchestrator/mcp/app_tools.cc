// The app tools: upload_app, list_apps, get_app, delete_app.
#include "orchestrator/mcp/app_tools.h"

#include <algorithm>
#include <cstdio>

#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/call_rate_warnings.h"
#include "contract/validation/load.h"
#include "orchestrator/apps/app_removal.h"
#include "orchestrator/apps/open_device.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_list.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/devices/device_services.h"
#include "orchestrator/mcp/connection_use.h"
#include "orchestrator/mcp/open_app_tool.h"
#include "orchestrator/devices/layout_writer.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/json/writer.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

// An app with an origin is modified when its current version differs from the installed one, or
// when no installed version is recorded. Installed 3 with current 4 gives true, 3 with 3 gives
// false.
bool is_modified(const orch::App& app) {
  // Only a store installation can drift from its release.
  if (!app.origin) return false;
  return !app.installed_version || *app.installed_version != app.current_version;
}

Value origin_value(const std::optional<decl::StoreOrigin>& origin) {
  Value v;
  if (origin) codec::to_value(*origin, v);
  return v;
}

}  // namespace

// Checks the definition, publishes it, then explains in the answer what happened to the window. A
// failed step returns its error at once through QV_TRY_ASSIGN, so the answer is built only after a
// successful publish. A window that could not be opened is not an error: it is told through
// `open_sent_to`, `open_target` and a note.
ToolValue handle_upload_app(const ToolCall& call, tool_args::UploadArgs args) {
  const orch::McpPrincipal principal = call.principal();
  // A workspace in the arguments wins over the one the connection carries; with neither, the
  // window is not tied to a workspace.
  const std::optional<std::string> workspace = args.workspace_id ? args.workspace_id : principal.workspace_id;
  const std::string text = json::to_string(args.definition);
  // Read and checked here so that a faulty definition answers before anything is written.
  QV_TRY_ASSIGN(def::AppDefinition checked, validation::load_app_definition(text));
  // Missing connections do not stop the upload. Their names are kept for a warning at the end.
  QV_TRY_ASSIGN(std::vector<std::string> missing, missing_connections(call.state, checked));

  apps::PublishRequest request;
  request.definition_text = text;
  request.created_by = "agent";
  request.open = args.open;
  request.workspace_id = workspace;
  request.origin_device = principal.device_id;
  if (args.asset_uploads) request.asset_uploads = std::move(*args.asset_uploads);
  QV_TRY_ASSIGN(apps::PublishOutcome outcome, apps::publish_app(call.state, request));
  // Taken from the published version and not from `checked`, so the counts and warnings describe
  // what publish_app returned.
  const def::AppDefinition& definition = outcome.app.version.definition;
  const def::Requires requires_ = orch::effective_requires(definition);

  // The shells that will show the window: with a device principal only its own shell, when chosen.
  const bool from_device = principal.device_id.has_value();
  std::size_t open_sent_to = 0;
  // With a device principal and no chosen device, the count stays 0. Without a device principal
  // the shells are counted even if no single one was chosen, and `chosen` is then empty.
  if (args.open && (!from_device || outcome.opened_on)) {
    std::optional<std::string_view> chosen;
    if (outcome.opened_on) chosen = outcome.opened_on->device_id;
    open_sent_to = apps::count_showing_shells(call.state, chosen,
                                              workspace ? std::optional<std::string_view>(*workspace) : std::nullopt,
                                              requires_, definition.assets, from_device);
  }
  Value answer = Value::object({{"app_id", Value(outcome.app.app.id)},
                                {"name", Value(outcome.app.app.name)},
                                {"version", Value(outcome.app.app.current_version)},
                                {"unchanged", Value(outcome.unchanged)},
                                {"open_sent_to", Value(static_cast<std::uint64_t>(open_sent_to))},
                                {"open_target", outcome.opened_on ? Value(outcome.opened_on->device_name) : Value()}});
  // A device principal without a chosen device gets a reason code and a note. For any other
  // caller, a note is considered only when the count is 0.
  if (args.open) {
    if (from_device && !outcome.opened_on) {
      answer.set("open_reason", Value("origin_device_unavailable"));
      answer.set("note", Value("이 MCP 연결의 기기에서 창을 열 수 없습니다"));
    } else if (!from_device && open_sent_to == 0) {
      // A count of 0 can mean that no shell is connected or that the connected ones do not show
      // the app. This second count tells the two apart: with none connected the note says so,
      // otherwise a given workspace gets the note about not being active.
      const bool held = devices::account_shell_connected(
                            call.state, workspace ? std::optional<std::string_view>(*workspace) : std::nullopt) > 0;
      if (!held) {
        answer.set("note", Value(workspace ? "그 작업을 가진 쉘이 연결돼 있지 않아 창은 열리지 않았습니다"
                                           : "연결된 쉘이 없어 창은 열리지 않았습니다"));
      } else if (workspace) {
        note_workspace_not_active(call.state, answer, *workspace);
      }
    }
  }
  // Runs even when no window was asked for, since it concerns the devices that could not show the
  // app at all.
  append_old_shell_note(answer, orch::devices_unable_to_show_app(call.state, requires_, definition.assets));
  Value warnings = Value::array();
  for (std::string& warning : validation::default_screen_call_rate_warnings(definition)) warnings.push_back(Value(std::move(warning)));
  if (!missing.empty()) {
    std::string names;
    // The separator goes before every name but the first, so a and b give "a, b".
    for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? ", " : "") + missing[i];
    warnings.push_back(Value("서버에 없는 연결: " + names + ". set_connection으로 등록하세요"));
  }
  // The member is left out when there is nothing to warn about.
  if (!warnings.items().empty()) answer.set("warnings", std::move(warnings));
  return answer;
}

ToolValue handle_list_apps(const ToolCall& call) {
  QV_TRY_ASSIGN(std::vector<orch::AppSummary> summaries, orch::list_app_summaries(call.state));
  Value list = Value::array();
  for (const orch::AppSummary& s : summaries) {
    Value v;
    codec::to_value(s, v);
    list.push_back(std::move(v));
  }
  return list;
}

ToolValue handle_get_app(const ToolCall& call, tool_args::VersionArgs args) {
  // Built-in apps are answered from the catalogue first, so a registry record under the same id is
  // not consulted. The catalogue entry has one version, and asking for any other is refused.
  if (const decl::BuiltinApp* builtin = decl::builtin_app(args.app_id)) {
    if (args.version && *args.version != builtin->version)
      return Err(err_mcp_get_app_version_not_found(args.app_id, *args.version));
    std::vector<std::pair<std::string_view, std::uint32_t>> modules(builtin->modules.begin(), builtin->modules.end());
    // Pairs sort by module name first, so the modules are added in name order whatever their order
    // in the catalogue.
    std::sort(modules.begin(), modules.end());
    Value module_map = Value::object();
    for (const auto& [name, version] : modules) module_map.set(name, Value(version));
    Value requires_ = Value::object({{"blocks", Value(builtin->blocks)}, {"modules", std::move(module_map)}});
    // A built-in has no definition to hand out, which `definition_available` states outright. It
    // also has no origin and is never modified.
    return Value::object({{"app_id", Value(builtin->id)},
                          {"version", Value(builtin->version)},
                          {"builtin", Value(true)},
                          {"definition_available", Value(false)},
                          {"definition", Value()},
                          {"origin", Value()},
                          {"modified", Value(false)},
                          {"metadata", Value::object({{"name", Value(builtin->name)},
                                                      {"requires", std::move(requires_)},
                                                      {"updated_at", Value(builtin->released_at)}})}});
  }
  // The requested version is passed on as given, and may be absent. `version` in the answer is
  // that of the loaded record, while `modified` is judged from the app's current version, so it
  // does not depend on which version was asked for.
  QV_TRY_ASSIGN(std::optional<orch::RegistryApp> record, orch::load_app_record(call.state, args.app_id, args.version));
  if (!record) return Err(err_mcp_get_app_not_found(args.app_id));
  Value definition;
  codec::to_value(record->version.definition, definition);
  return Value::object({{"app_id", Value(record->app.id)},
                        {"version", Value(record->version.version)},
                        {"definition", std::move(definition)},
                        {"origin", origin_value(record->app.origin)},
                        {"modified", Value(is_modified(record->app))}});
}

ToolValue handle_delete_app(const ToolCall& call, tool_args::DeleteAppArgs args) {
  // A failed removal returns its error here, so an answer with `deleted` is only ever built after
  // success.
  QV_TRY_ASSIGN(std::uint32_t closed, apps::delete_registry_app(call.state, args.app_id, apps::RemoveRequest{},
                                                                        orch::server_layout_writer()));
  return Value::object(
      {{"app_id", Value(args.app_id)}, {"deleted", Value(true)}, {"closed_windows", Value(closed)}});
}

}  // namespace qv::mcp_tools
