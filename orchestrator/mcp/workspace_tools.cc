// The workspace tools: list_workspaces, get_workspace, delete_workspace, get_shared_view.
#include <algorithm>

#include "contract/device_events/device_events.h"
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/apps/shared_views.h"
#include "orchestrator/db/access.h"
#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/workspace_queries.h"
#include "orchestrator/mcp/app_tools.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/context.h"

namespace qv::mcp_tools {

using json::Value;

ToolValue handle_list_workspaces(const ToolCall& call) { return devices::list_workspace_summaries(call.state); }

// Answers with the workspace detail extended by the stored app data. The workspace is settled
// first, then its detail is read, and the app data is loaded only once the workspace is known to
// exist.
ToolValue handle_get_workspace(const ToolCall& call, tool_args::WorkspaceArgs args) {
  const std::optional<std::string> workspace = effective_workspace(call, args.workspace_id);
  if (!workspace) return Err(err_mcp_get_workspace_id_required());
  // Two outcomes are kept apart here: a failed query returns its own error through the macro,
  // while an empty optional means the id matched nothing and gets the not-found error.
  QV_TRY_ASSIGN(std::optional<Value> snapshot, devices::get_workspace_detail(call.state, *workspace));
  if (!snapshot)
    return Err(core_error_new("MCP_GET_WORKSPACE_NOT_FOUND", ErrorCode::Server,
                              "작업 ID " + *workspace + ": 작업을 찾지 못했습니다. list_workspaces에서 현재 작업 ID를 확인하세요."));
  QV_TRY_ASSIGN(std::vector<Value> app_data, storage::app_storage_context(call.state, *workspace));
  Value list = Value::array();
  for (Value& entry : app_data) list.push_back(std::move(entry));
  // The key is set even when no app has stored anything, in which case it holds an empty array.
  snapshot->set("app_data", std::move(list));
  return std::move(*snapshot);
}

// Sends a change set with this one deletion and then judges the outcome by what was applied. A
// successful apply_layout_changes does not by itself mean that the workspace is gone.
ToolValue handle_delete_workspace(const ToolCall& call, tool_args::DeleteWorkspaceArgs args) {
  layout::LayoutChanges changes;
  changes.deleted_workspaces.push_back(args.workspace_id);
  QV_TRY_ASSIGN(devices::AppliedLayoutChanges result,
                devices::apply_layout_changes(call.state, std::nullopt, std::move(changes)));
  const auto& applied = result.applied;
  if (std::find(applied.deleted_workspaces.begin(), applied.deleted_workspaces.end(), args.workspace_id) !=
      applied.deleted_workspaces.end()) {
    return Value::object({{"workspace_id", Value(args.workspace_id)}, {"deleted", Value(true)}});
  }
  // The deletion was not applied, so the resulting layout tells why. If the account holds only W1
  // and W1 was requested, W1 is still listed and the last-workspace error is returned; an id that
  // is not listed falls through to not found.
  for (const layout::Workspace& w : result.canonical.workspaces)
    if (w.id == args.workspace_id)
      return Err(core_error_new("MCP_DELETE_WORKSPACE_LAST", ErrorCode::Server,
                                "작업 ID " + args.workspace_id +
                                    ": 계정의 마지막 작업이라 지울 수 없습니다. 다른 작업을 만든 뒤 다시 요청하세요."));
  return Err(core_error_new("MCP_DELETE_WORKSPACE_NOT_FOUND", ErrorCode::Server,
                            "작업 ID " + args.workspace_id + ": 지울 작업을 찾지 못했습니다. list_workspaces에서 작업 ID를 확인하세요."));
}

// Lists the shared views of one workspace, each encoded by its codec. An empty list is a normal
// answer and not an error.
ToolValue handle_get_shared_view(const ToolCall& call, tool_args::WorkspaceArgs args) {
  const std::optional<std::string> workspace = effective_workspace(call, args.workspace_id);
  if (!workspace) return Err(err_mcp_get_shared_view_workspace_id_required());
  QV_TRY_ASSIGN(std::vector<apps::SharedView> views, apps::list_shared_views(call.state, *workspace));
  Value list = Value::array();
  for (const apps::SharedView& v : views) {
    Value item;
    codec::to_value(v, item);
    list.push_back(std::move(item));
  }
  const bool none = views.empty();
  Value answer = Value::object({{"views", std::move(list)}});
  // The note is present only beside an empty "views" array.
  if (none) answer.set("note", Value("같이 보기로 켠 창이 없습니다"));
  return answer;
}

}  // namespace qv::mcp_tools
