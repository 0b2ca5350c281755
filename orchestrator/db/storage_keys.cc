/*
 * Finds which workspace a stored key belongs to by matching it against an app's declared key
 * templates. The candidate id is read from the key at the placeholder's position, then checked by
 * filling the template with it and comparing the result with the key.
 */
#include "orchestrator/db/storage_keys.h"

#include "contract/validation/storage_keys.h"

namespace qv::orch {
namespace {

using validation::storage_collection_key_matches;
using validation::storage_key_matches_template;
using validation::valid_collection_document_path;

constexpr std::string_view kPlaceholder = validation::kWorkspacePlaceholder;

// The template with its placeholder filled; absent when the workspace id is not usable.
std::optional<std::string> filled_key(std::string_view t, std::string_view workspace_id) {
  if (!validation::is_plain_segment(workspace_id)) return std::nullopt;
  return validation::fill_workspace_placeholder(t, workspace_id);
}

}  // namespace

// Compares positions only: template "notes/{workspace_id}/list" with key "notes/w1/list" gives
// "w1". Other segments and the id's form are not checked here, so callers must do that.
std::optional<std::string> workspace_id_in_key(std::string_view t, std::string_view key) {
  auto ts = validation::storage_key_segments(t);
  auto ks = validation::storage_key_segments(key);
  for (std::size_t i = 0; i < ts.size() && i < ks.size(); ++i) {
    if (ts[i] == kPlaceholder) return std::string(ks[i]);
  }
  return std::nullopt;
}

std::optional<std::string> workspace_of_stored_key(const std::vector<def::StorageEntryDecl>* entries,
                                                   std::string_view key) {
  if (entries == nullptr) return std::nullopt;
  // The first covering entry decides; if its id is missing or unusable the answer is none, and
  // later entries are not tried.
  for (const def::StorageEntryDecl& e : *entries) {
    bool covers = e.collection ? storage_collection_key_matches(e.key, key) : storage_key_matches_template(e.key, key);
    if (!covers) continue;
    auto candidate = workspace_id_in_key(e.key, key);
    if (!candidate) return std::nullopt;
    auto resolved = filled_key(e.key, *candidate);
    if (!resolved) return std::nullopt;
    if (!e.collection) return *resolved == key ? candidate : std::nullopt;
    return valid_collection_document_path(*resolved, key) ? candidate : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qv::orch
