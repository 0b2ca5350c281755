#pragma once
// An app's declared storage entries resolved for one workspace against the values the server holds.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/definition/declarations.h"
#include "platform/json/value.h"

namespace qv::core {

struct ResolvedStorageEntry {
  std::string id;
  std::string key;                 // the template with the workspace filled in
  std::optional<json::Value> value;  // the stored value, when there is one
  def::StorageKind kind = def::StorageKind::Json;
  bool found = false;              // a pair with that key was given
};

using StoredValue = std::pair<std::string, std::optional<json::Value>>;

// One entry per declared entry that is not a collection, in declaration order; the first pair with
// the resolved key (compared as bytes) gives the value.
std::vector<ResolvedStorageEntry> resolve_storage_entries(const std::vector<def::StorageEntryDecl>& entries,
                                                          std::string_view workspace_id,
                                                          const std::vector<StoredValue>& stored);

}  // namespace qv::core
