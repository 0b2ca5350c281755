#pragma once
// The storage tools for built-in apps, whose storage their shell registered: an entry is named by its
// id or by its key (a key template, or the key it makes for the workspace), a document by the entry and
// `doc` or by its whole key, and the values are read and changed as the app values of that key.

#include "orchestrator/mcp/tool_route.h"

namespace qv::mcp_tools {

ToolValue read_builtin_storage(const ToolCall& call, const tool_args::AppStorageEntryArgs& args);
ToolValue write_builtin_storage(const ToolCall& call, const tool_args::AppStorageWriteArgs& args);
ToolValue reset_builtin_storage(const ToolCall& call, const tool_args::AppStorageResetArgs& args);
ToolValue move_builtin_storage(const ToolCall& call, const tool_args::AppStorageMoveArgs& args);

}  // namespace qv::mcp_tools
