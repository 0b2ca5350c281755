#pragma once
// Whether a new storage section may replace the old one of a published app, given every value
// stored for the app.

#include <set>
#include <string>
#include <vector>

#include "contract/definition/declarations.h"
#include "platform/json/value.h"

namespace qv::validation {

// One stored value as the caller passes it.
struct StoredStorageValue {
  std::string entry_id;  // the first old entry covering `key`, or "unknown"
  std::string key;       // the stored key, workspace segment filled in
  json::Value value;     // a JSON string for md items
  def::StorageKind kind = def::StorageKind::Json;
};

// Every incompatibility: first the changed declarations (ids in byte order), then the stored
// values that the new section cannot hold (in the order given). Empty when the change is allowed.
std::vector<std::string> check_storage_decl_change(const def::StorageDecl& old_decl, const def::StorageDecl& new_decl,
                                                   const std::vector<StoredStorageValue>& stored);

// The type names of a schema's type, each once.
std::set<def::JsonValueType> storage_schema_type_set(const def::StorageSchemaType& type);

}  // namespace qv::validation
