#pragma once
// Keys, key templates, document paths and storage paths of app storage, and the matching of a
// stored key against a declared entry. Every predicate answers true or false; callers word the
// failure. Lengths are in bytes of UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/app_definition.h"

namespace qv::validation {

// The segment of a key template that stands for the workspace a value is kept for.
inline constexpr std::string_view kWorkspacePlaceholder = "{workspace_id}";

// The "/"-separated segments of a key, template or path, empty ones included ("a//b" has three).
std::vector<std::string_view> storage_key_segments(std::string_view text);

// The template holds the placeholder: its entry is kept once per workspace.
bool is_workspace_scoped(std::string_view key_template);

// The template with every placeholder (exact, case-sensitive, non-overlapping) replaced by the workspace id.
std::string fill_workspace_placeholder(std::string_view key_template, std::string_view workspace_id);

// 1 to 64 bytes of a-z, 0-9, "_" and "-": a fixed segment of a key template, and the workspace id that
// fills its placeholder.
bool is_plain_segment(std::string_view s);

// 1 to 512 bytes of "/"-separated segments, each "{workspace_id}" or 1 to 64 bytes of [a-z0-9_-];
// the placeholder at most once.
bool valid_storage_key_template(std::string_view key_template);

// 1 to 1,024 bytes, every segment a usable file name.
bool valid_storage_key(std::string_view key);

// 1 to 2,048 bytes, every segment a usable file name.
bool valid_storage_path(std::string_view path);

// The key of a fixed entry with this template (the placeholder takes one workspace segment).
bool storage_key_matches_template(std::string_view key_template, std::string_view key);

// The key of a document below a collection with this template.
bool storage_collection_key_matches(std::string_view key_template, std::string_view key);

// `path` is a document path below the collection key `collection_key` (compared byte for byte).
bool valid_collection_document_path(std::string_view collection_key, std::string_view path);

// The entry covers the key: its own key, or, for a collection, a document below it.
bool storage_entry_matches_key(const def::StorageEntryDecl& entry, std::string_view key);

// `b` lies at or below `a`, segment by segment, the placeholder matching any segment.
bool storage_prefixes_overlap(std::string_view a, std::string_view b);

// The first entry of the definition's storage that covers the key, passing over fixed entries
// when `collections_only` is set; nullptr when none does.
const def::StorageEntryDecl* find_storage_entry_for_key(bool collections_only, std::string_view key,
                                                        const def::AppDefinition& definition);

}  // namespace qv::validation
