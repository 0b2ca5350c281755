#include "core/storage/storage_entries.h"

#include <unordered_map>

#include "contract/validation/storage_keys.h"
#include "core/state/text_filters.h"

namespace qv::core {

std::vector<ResolvedStorageEntry> resolve_storage_entries(const std::vector<def::StorageEntryDecl>& entries,
                                                          std::string_view workspace_id,
                                                          const std::vector<StoredValue>& stored) {
  std::unordered_map<std::string_view, const StoredValue*> first;
  for (const auto& pair : stored) first.emplace(pair.first, &pair);  // keeps the first of equal keys
  std::vector<ResolvedStorageEntry> out;
  for (const auto& e : entries) {
    if (e.collection) continue;
    ResolvedStorageEntry r{e.id, validation::fill_workspace_placeholder(e.key, workspace_id), std::nullopt, e.kind, false};
    if (auto it = first.find(r.key); it != first.end()) {
      r.found = true;
      r.value = it->second->second;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace qv::core
