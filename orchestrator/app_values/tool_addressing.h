#pragma once
// How the storage and comment tools address storage: a built-in app's fixed entry named by entry id
// or key, the collection that holds a document key, and the account a caller acts for. The workspace
// is the call's own, else the one the MCP request named.

#include <optional>
#include <string>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::storage {

struct ToolStorageKey {
  std::string key;
  std::optional<std::string> workspace_id;  // only when the entry's key is bound to a workspace
  bool operator==(const ToolStorageKey&) const = default;
};

struct ToolStorageDocument {
  def::StorageEntryDecl entry;
  std::optional<std::string> workspace_id;  // only when the collection's path is bound to a workspace
};

// None for every problem (no name, not a built-in app, no such entry, a key naming another entry).
std::optional<ToolStorageKey> tool_storage_key(orch::OrchestratorState& state, std::string_view app_id,
                                               const std::optional<std::string>& entry_id,
                                               const std::optional<std::string>& key,
                                               const std::optional<std::string>& workspace_id,
                                               const orch::McpPrincipal& principal);

std::optional<ToolStorageDocument> tool_storage_document(orch::OrchestratorState& state, std::string_view app_id,
                                                         std::string_view document_key,
                                                         const std::optional<std::string>& workspace_id,
                                                         const orch::McpPrincipal& principal);

// The calling device's account, else the MCP principal's.
Result<std::string, CoreError> resolve_caller_account(orch::OrchestratorState& state, orch::McpPrincipal principal);

}  // namespace qv::storage
