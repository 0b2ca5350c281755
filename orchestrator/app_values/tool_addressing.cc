/*
 * Turns the names a tool call gives into storage addresses within a built-in app, and picks the
 * account the call acts for. Both lookups settle the workspace first, let the built-in entry
 * resolver find the entry, and attach the workspace only when the entry's declared key is
 * workspace scoped. A lookup that finds no match yields nothing rather than an error.
 */
#include "orchestrator/app_values/tool_addressing.h"

#include "contract/validation/storage_keys.h"
#include "orchestrator/app_values/builtin_entries.h"

namespace qv::storage {
namespace {

std::optional<std::string> call_workspace(const std::optional<std::string>& given, const orch::McpPrincipal& principal) {
  return given ? given : principal.workspace_id;
}

}  // namespace

std::optional<ToolStorageKey> tool_storage_key(orch::OrchestratorState& state, std::string_view app_id,
                                               const std::optional<std::string>& entry_id,
                                               const std::optional<std::string>& key,
                                               const std::optional<std::string>& workspace_id,
                                               const orch::McpPrincipal& principal) {
  // The entry id wins when both names are given; the key is then only checked for agreement.
  const std::optional<std::string>& name = entry_id ? entry_id : key;
  if (!name) return std::nullopt;
  auto resolved = resolve_builtin_storage_entry(state, app_id, *name, call_workspace(workspace_id, principal));
  if (!resolved) return std::nullopt;
  // A given key may be the entry's declared key or the resolved one. The test has to run before
  // resolved->key is moved out.
  if (key && *key != resolved->entry.key && *key != resolved->key) return std::nullopt;
  ToolStorageKey out{std::move(resolved->key), std::nullopt};
  // Stays empty for an unscoped entry, so calls from different workspaces compare equal when they
  // reach the same key.
  if (validation::is_workspace_scoped(resolved->entry.key)) out.workspace_id = call_workspace(workspace_id, principal);
  return out;
}

std::optional<ToolStorageDocument> tool_storage_document(orch::OrchestratorState& state, std::string_view app_id,
                                                         std::string_view document_key,
                                                         const std::optional<std::string>& workspace_id,
                                                         const orch::McpPrincipal& principal) {
  const std::optional<std::string> workspace = call_workspace(workspace_id, principal);
  auto resolved = resolve_builtin_collection_entry(state, app_id, document_key, workspace);
  if (!resolved) return std::nullopt;
  ToolStorageDocument out{std::move(resolved->entry), std::nullopt};
  // Reads the key through out.entry, since resolved->entry has been moved from.
  if (validation::is_workspace_scoped(out.entry.key)) out.workspace_id = workspace;
  return out;
}

Result<std::string, CoreError> resolve_caller_account(orch::OrchestratorState& state, orch::McpPrincipal principal) {
  if (!principal.device_id) return orch::mcp_principal_account_id(state);
  return orch::device_account_id(state, *principal.device_id);
}

}  // namespace qv::storage
