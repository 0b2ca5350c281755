#pragma once
// Workspace-scoped storage keys: the workspace a stored key holds and a template filled with one.
// Key templates are "/"-separated; one segment may be "{workspace_id}", which a stored key fills
// with a workspace id (1 to 64 of a-z, 0-9, "_", "-").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/declarations.h"

namespace qv::orch {

// The workspace id that the key holds where the template has its placeholder, if any.
std::optional<std::string> workspace_id_in_key(std::string_view t, std::string_view key);

// The workspace a stored key belongs to under the first entry that covers it; none otherwise.
std::optional<std::string> workspace_of_stored_key(const std::vector<def::StorageEntryDecl>* entries,
                                                   std::string_view key);

}  // namespace qv::orch
