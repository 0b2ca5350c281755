#pragma once
// open_app: asks a connected shell to show an app as a window, and tells the agent how many shell
// connections the open reached, which shell was chosen and, when nothing opened, why. Its two note
// builders serve upload_app as well.

#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/mcp/tool_route.h"

namespace qv::mcp_tools {

ToolValue handle_open_app(const ToolCall& call, tool_args::AppIdArgs args);

// Adds the sentence naming the connected shells too old to show the app (sorted), on a line of its
// own after a note already there; nothing for an empty list.
void append_old_shell_note(json::Value& result, std::vector<std::string> device_ids);

// "workspace_not_active" with a note naming the workspace (its id when its name cannot be read).
void note_workspace_not_active(orch::OrchestratorState& state, json::Value& result, std::string_view workspace_id);

}  // namespace qv::mcp_tools
