#pragma once
// Checks of a storage section that has been read: identifiers and keys, schemas against their
// declared types, defaults against their own entry, what the settings screen can show, choices,
// collections, and collections overlapping other entries' keys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/declarations.h"
#include "platform/base/result.h"

namespace qv::validation {

// Every problem of the section, each beginning with the JSON Pointer of the place at fault
// ("/storage/entries/<n>..."), in entry order, then the overlaps; empty when the section is sound.
std::vector<std::string> validate_storage_decl(const def::StorageDecl& decl);

// The first problem of one schema; `prefix` is the pointer its messages start with.
Result<void, std::string> check_storage_schema(const def::StorageValueSchema& schema, std::string_view prefix);

}  // namespace qv::validation
