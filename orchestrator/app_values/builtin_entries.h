#pragma once
// The storage entries of a built-in app, found in the runtime definition its shell registered: a
// fixed entry named by its id, its key or a key its template makes, and the collection that holds a
// document key. Both take the database lock themselves; callers must not hold it.

#include <optional>
#include <string>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::storage {

struct BuiltinStorageTarget {
  def::StorageEntryDecl entry;
  std::string key;  // the entry's concrete key for the workspace
};

struct BuiltinCollectionTarget {
  def::StorageEntryDecl entry;
  std::string collection;  // the collection's concrete path for the workspace
  std::string document;    // the name below that path
};

// The first declared entry whose id or key is `name`, or whose key template makes `name`; `name`
// must then be its id, its key or its concrete key for the workspace.
Result<BuiltinStorageTarget, CoreError> resolve_builtin_storage_entry(orch::OrchestratorState& state,
                                                                      std::string_view app_id, std::string_view name,
                                                                      const std::optional<std::string>& workspace_id);

// The first declared collection whose concrete path has `document_key` below it.
Result<BuiltinCollectionTarget, CoreError> resolve_builtin_collection_entry(
    orch::OrchestratorState& state, std::string_view app_id, std::string_view document_key,
    const std::optional<std::string>& workspace_id);

}  // namespace qv::storage
