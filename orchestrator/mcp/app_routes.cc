// The 22 app and account tools, in registration order.
#include "orchestrator/mcp/app_tools.h"
#include "orchestrator/mcp/unavailable_tool.h"

namespace qv::mcp_tools {

namespace {

using namespace tool_args;

constexpr std::string_view kPreviewApp = "preview_app";
constexpr std::string_view kOpenApp = "open_app";
constexpr std::string_view kReadWindow = "read_window";
constexpr std::string_view kActWindow = "act_window";
constexpr std::string_view kUpdateFromStore = "tool_update_app_from_store";
constexpr std::string_view kSetConnection = "set_connection";
constexpr std::string_view kListConnections = "list_connections";
constexpr std::string_view kDeleteConnection = "delete_connection";

constexpr ToolRoute kRoutes[] = {
    {"upload_app", &adapt<UploadArgs, &handle_upload_app>},
    {"upload_asset", &adapt<decl::AssetUpload, &handle_upload_asset>},
    {"list_assets", &adapt_none<&handle_list_assets>},
    {"get_asset", &adapt<AssetIdArgs, &handle_get_asset>},
    {"list_apps", &adapt_none<&handle_list_apps>},
    {"delete_app", &adapt<DeleteAppArgs, &handle_delete_app>},
    {"get_app", &adapt<VersionArgs, &handle_get_app>},
    {"preview_app", &unavailable<PreviewArgs, &kPreviewApp>},
    {"open_app", &unavailable<AppIdArgs, &kOpenApp>},
    {"get_workspace", &adapt<WorkspaceArgs, &handle_get_workspace>},
    {"get_shared_view", &adapt<WorkspaceArgs, &handle_get_shared_view>},
    {"read_window", &unavailable<ReadWindowArgs, &kReadWindow>},
    {"act_window", &unavailable<ActWindowArgs, &kActWindow>},
    {"tool_update_app_from_store", &unavailable<UpdateAppFromStoreArgs, &kUpdateFromStore>},
    {"list_workspaces", &adapt_none<&handle_list_workspaces>},
    {"delete_workspace", &adapt<DeleteWorkspaceArgs, &handle_delete_workspace>},
    {"approve_device", &adapt<ApproveArgs, &handle_approve_device>},
    {"list_devices", &adapt_none<&handle_list_devices>},
    {"revoke_device", &adapt<RevokeArgs, &handle_revoke_device>},
    {"set_connection", &unavailable<SetConnectionArgs, &kSetConnection>},
    {"list_connections", &unavailable_none<&kListConnections>},
    {"delete_connection", &unavailable<DeleteConnectionArgs, &kDeleteConnection>},
};

}  // namespace

std::span<const ToolRoute> app_tool_routes() { return kRoutes; }

}  // namespace qv::mcp_tools
