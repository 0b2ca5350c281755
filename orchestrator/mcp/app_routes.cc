// The 22 app and account tools, in registration order.
#include "orchestrator/mcp/app_tools.h"
#include "orchestrator/mcp/open_app_tool.h"
#include "orchestrator/mcp/store_update_tool.h"
#include "orchestrator/mcp/unavailable_tool.h"
#include "orchestrator/mcp/window_tools.h"

namespace qv::mcp_tools {

namespace {

using namespace tool_args;

// Each row ties a tool name to its handler through an adapter instantiated with the argument
// record and the handler; adapt_none serves handlers that take the call alone. Four rows
// (preview_app, read_window, act_window and tool_update_app_from_store) leave the second field
// null and put an adapter of their own in the third. Exactly one of the two fields is set in every
// row, and a new row should keep to that.
constexpr ToolRoute kRoutes[] = {
    {"upload_app", &adapt<UploadArgs, &handle_upload_app>},
    {"upload_asset", &adapt<decl::AssetUpload, &handle_upload_asset>},
    {"list_assets", &adapt_none<&handle_list_assets>},
    {"get_asset", &adapt<AssetIdArgs, &handle_get_asset>},
    {"list_apps", &adapt_none<&handle_list_apps>},
    {"delete_app", &adapt<DeleteAppArgs, &handle_delete_app>},
    {"get_app", &adapt<VersionArgs, &handle_get_app>},
    {"preview_app", nullptr, &adapt_preview_app},
    {"open_app", &adapt<AppIdArgs, &handle_open_app>},
    {"get_workspace", &adapt<WorkspaceArgs, &handle_get_workspace>},
    {"get_shared_view", &adapt<WorkspaceArgs, &handle_get_shared_view>},
    {"read_window", nullptr, &adapt_read_window},
    {"act_window", nullptr, &adapt_act_window},
    {"tool_update_app_from_store", nullptr, &adapt_update_app_from_store},
    {"list_workspaces", &adapt_none<&handle_list_workspaces>},
    {"delete_workspace", &adapt<DeleteWorkspaceArgs, &handle_delete_workspace>},
    {"approve_device", &adapt<ApproveArgs, &handle_approve_device>},
    {"list_devices", &adapt_none<&handle_list_devices>},
    {"revoke_device", &adapt<RevokeArgs, &handle_revoke_device>},
    {"set_connection", &adapt<SetConnectionArgs, &handle_set_connection>},
    {"list_connections", &adapt_none<&handle_list_connections>},
    {"delete_connection", &adapt<DeleteConnectionArgs, &handle_delete_connection>},
};

}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run.
std::span<const ToolRoute> app_tool_routes() { return kRoutes; }

}  // namespace qv::mcp_tools
