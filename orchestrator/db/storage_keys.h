#pragma once
// Matching stored keys against declared storage entries, as the workspace-scope migration needs it.
// Key templates are "/"-separated; one segment may be "{workspace_id}", which a stored key fills
// with a workspace id (1 to 64 of a-z, 0-9, "_", "-").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/declarations.h"

namespace qv::orch {

bool is_workspace_segment(std::string_view s);
bool valid_storage_key_template(std::string_view t);
// The key of a fixed entry with this template.
bool storage_key_matches_template(std::string_view t, std::string_view key);
// The key of a document below a collection with this template.
bool storage_collection_key_matches(std::string_view t, std::string_view key);
// A document path below the (filled) collection key.
bool valid_collection_document_path(std::string_view collection_key, std::string_view path);

// The workspace id that the key holds where the template has its placeholder, if any.
std::optional<std::string> workspace_id_in_key(std::string_view t, std::string_view key);
// The template with its placeholder filled; absent when the workspace id is not usable.
std::optional<std::string> resolve_workspace_storage_key(std::string_view t, std::string_view workspace_id);

// The workspace a stored key belongs to under the first entry that covers it; none otherwise.
std::optional<std::string> workspace_of_stored_key(const std::vector<def::StorageEntryDecl>* entries,
                                                   std::string_view key);

}  // namespace qv::orch
