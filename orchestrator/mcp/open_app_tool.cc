/*
 * Works out what an app needs to be drawn, picks a device that can show it, sends the open event
 * and builds the agent's reply. The same requirements and assets drive the choice of device, the
 * count of shells reached and the list of shells unable to show the app, so the three answers
 * agree on what they ask for. The explanations share one "note" member of the reply: the earlier
 * steps set it, each replacing what was there, and the old-shell sentence is appended at the end.
 * For that reason the order of the steps in the handler matters.
 */
#include "orchestrator/mcp/open_app_tool.h"

#include <algorithm>

#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/app_events.h"
#include "orchestrator/apps/open_device.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_list.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/devices/device_services.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/sql/statement.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

// The trailing underscore is needed because "requires" is a C++20 keyword.
struct DisplayNeeds {
  def::Requires requires_;
  std::vector<def::AssetDep> assets;
};

// The built-in catalogue is asked first, so a stored record under a built-in id is not consulted.
// An id found in neither place is an error, which ends the open before a device is chosen or an
// event is sent.
Result<DisplayNeeds, CoreError> display_needs(const ToolCall& call, const std::string& app_id) {
  if (const decl::BuiltinApp* builtin = decl::builtin_app(app_id)) {
    DisplayNeeds out;
    out.requires_.blocks = builtin->blocks;
    for (const auto& [name, version] : builtin->modules) out.requires_.modules.emplace(std::string(name), version);
    for (const auto& [id, version] : builtin->assets) out.assets.push_back({std::string(id), version});
    return out;
  }
  QV_TRY_ASSIGN(std::optional<orch::RegistryApp> record, orch::load_app_record(call.state, app_id));
  if (!record) return Err(err_mcp_open_app_not_found(app_id));
  return DisplayNeeds{orch::effective_requires(record->version.definition), record->version.definition.assets};
}

}  // namespace

void append_old_shell_note(Value& result, std::vector<std::string> device_ids) {
  if (device_ids.empty()) return;
  std::stable_sort(device_ids.begin(), device_ids.end());
  std::string joined;
  for (std::size_t i = 0; i < device_ids.size(); ++i) joined += (i ? ", " : "") + device_ids[i];
  const std::string sentence = "이 앱을 그릴 수 없는 옛 쉘이라 받지 못한 기기: " + joined + " (쉘을 새로 깔아야 합니다)";
  // A note that is missing, empty or not a string is replaced, so the text does not begin with a
  // blank line. For ids "b" and "a" after a note "N", the result is "N", a line break, then the
  // sentence with "a, b".
  const Value* note = result.find("note");
  if (note && note->is_string() && !note->as_string().empty()) {
    // The old text is copied into the new string before set replaces the member that "note" points
    // to.
    result.set("note", Value(std::string(note->as_string()) + "\n" + sentence));
  } else {
    result.set("note", Value(sentence));
  }
}

void note_workspace_not_active(orch::OrchestratorState& state, Value& result, std::string_view workspace_id) {
  std::string name(workspace_id);
  if (auto db = orch::lock_database(state)) {
    auto found = sql::query_optional(**db, "SELECT json_extract(data, '$.name') FROM workspaces WHERE id=?1",
                                     {workspace_id}, sql::read_opt_text0);
    // Three layers are unwrapped: the query's result, the row, and the column, which is null when
    // the stored JSON has no name. If one of them is empty, the id stays.
    if (found && *found && **found) name = ***found;
  }
  result.set("open_reason", Value("workspace_not_active"));
  result.set("note", Value("연결된 쉘 가운데 「" + name +
                           "」 작업을 지금 화면에 띄운 쉘이 없어 창은 열리지 않았습니다. 쉘에서 그 작업으로 옮긴 뒤 "
                           "다시 띄우십시오"));
}

ToolValue handle_open_app(const ToolCall& call, tool_args::AppIdArgs args) {
  const orch::McpPrincipal principal = call.principal();
  const std::optional<std::string> workspace = effective_workspace(call, args.workspace_id);
  QV_TRY_ASSIGN(DisplayNeeds needs, display_needs(call, args.app_id));
  // Stays true for a call without a workspace. A false answer below does not fail the call; it
  // holds back the event.
  bool workspace_ok = true;
  if (workspace) {
    QV_TRY_ASSIGN(workspace_ok, orch::mcp_owns_workspace(call.state, *workspace));
  }
  QV_TRY_ASSIGN(std::optional<apps::OpenDevice> target,
                apps::choose_open_device(call.state, workspace, principal.device_id, needs.requires_, needs.assets));
  const bool from_device = principal.device_id.has_value();
  // A caller bound to a device sends nothing when no target was found. A caller without a device
  // still broadcasts then, with an empty target id.
  if (workspace_ok && !(from_device && !target)) {
    QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
    Value event = apps::app_open_event(args.app_id, workspace);
    std::optional<std::string> target_id;
    if (target) target_id = target->device_id;
    if (from_device) {
      apps::send_device_event(call.state, std::move(event), std::move(target_id), account);
    } else {
      apps::broadcast_account_event_with_target(call.state, std::move(event), std::move(target_id), account);
    }
  }
  std::size_t sent_to = 0;
  // For a device caller without a target the count stays 0, which leads to the explanations below.
  if (!from_device || target) {
    std::optional<std::string_view> chosen;
    if (target) chosen = target->device_id;
    sent_to = apps::count_showing_shells(call.state, chosen, workspace, needs.requires_, needs.assets, from_device);
  }
  Value result = Value::object({{"open_sent_to", Value(static_cast<std::uint64_t>(sent_to))},
                                {"open_target", target ? Value(target->device_name) : Value()}});
  // The reason set here survives, but the note may be replaced below when no connected shell holds
  // the workspace.
  if (from_device && !target) {
    result.set("open_reason", Value("origin_device_unavailable"));
    result.set("note", Value("이 MCP 연결의 기기에서 창을 열 수 없습니다"));
  }
  if (sent_to == 0 && workspace) {
    const bool held = devices::account_shell_connected(call.state, *workspace) > 0;
    // When a shell does hold the workspace and the caller is a device, the note set earlier is
    // left as it is.
    if (!held) {
      result.set("note", Value("그 작업을 가진 쉘이 연결돼 있지 않아 창은 열리지 않았습니다"));
    } else if (!from_device) {
      note_workspace_not_active(call.state, result, *workspace);
    }
  }
  // Must come last: it extends the note, while the steps above would overwrite it.
  append_old_shell_note(result, orch::devices_unable_to_show_app(call.state, needs.requires_, needs.assets));
  return result;
}

}  // namespace qv::mcp_tools
