/*
 * Declares free functions that each answer one tool call. The ordinary handlers run to completion
 * and return a ToolValue. Those whose tool takes arguments get them as a typed struct, so turning
 * JSON into that struct is the caller's job, and the others need just the call. The preview
 * function is the exception: it is a coroutine that takes the raw JSON arguments and a pointer to
 * the call. That pointer is copied into the coroutine but the ToolCall is not, so the caller must
 * keep the call alive until the task has finished.
 */
#pragma once
// The handlers of the app, asset, workspace, window, store, device and connection tools.

#include "orchestrator/mcp/tool_route.h"

namespace qv::mcp_tools {

// The guide returned by authoring_guide() tells agents that uploading under an existing id makes a
// new version, and that a definition equal to the current one is answered with unchanged true and
// no new version. A change to this handler must keep that text true.
ToolValue handle_upload_app(const ToolCall& call, tool_args::UploadArgs args);
ToolValue handle_list_apps(const ToolCall& call);
ToolValue handle_get_app(const ToolCall& call, tool_args::VersionArgs args);
ToolValue handle_delete_app(const ToolCall& call, tool_args::DeleteAppArgs args);

// Answers with an object that holds the new version's meta, the same shape handle_get_asset gives,
// so a client can read both replies with one parser.
ToolValue handle_upload_asset(const ToolCall& call, decl::AssetUpload args);
// Answers with a bare array of metas, not with an object around it; an empty store gives an empty
// array, not an error.
ToolValue handle_list_assets(const ToolCall& call);
ToolValue handle_get_asset(const ToolCall& call, tool_args::AssetIdArgs args);

ToolValue handle_list_workspaces(const ToolCall& call);
ToolValue handle_get_workspace(const ToolCall& call, tool_args::WorkspaceArgs args);
ToolValue handle_delete_workspace(const ToolCall& call, tool_args::DeleteWorkspaceArgs args);
ToolValue handle_get_shared_view(const ToolCall& call, tool_args::WorkspaceArgs args);

ToolValue handle_approve_device(const ToolCall& call, tool_args::ApproveArgs args);
ToolValue handle_list_devices(const ToolCall& call);
ToolValue handle_revoke_device(const ToolCall& call, tool_args::RevokeArgs args);

// The guide sends agents here, and to set_app_secret, for secret values, because an app definition
// must not carry them.
ToolValue handle_set_connection(const ToolCall& call, tool_args::SetConnectionArgs args);
ToolValue handle_list_connections(const ToolCall& call);
ToolValue handle_delete_connection(const ToolCall& call, tool_args::DeleteConnectionArgs args);

// Runs on a thread of its own: the preview waits for its sources' requests.
http::Task<CallOutcome> adapt_preview_app(const ToolCall* call, json::Value arguments);

}  // namespace qv::mcp_tools
