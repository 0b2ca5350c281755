#pragma once
// Storage changes of the server fanned out to the open windows they concern: each concerned window's
// storage runtime is told first (the storage hook), then the page gets one "storage.update" with the
// window's id. App values of built-in apps are turned into the storage items windows understand, and
// storage keys are resolved against the entries an app definition declares.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/declarations.h"
#include "core/state/core.h"

namespace qv::core {

struct StorageKeyMatch {
  enum class Kind : std::uint8_t { NoMatch, Entry, Document };
  Kind kind = Kind::NoMatch;
  std::string document;  // Document
};

// The entry's key with "{workspace_id}" filled: a single entry matches it byte for byte; a collection
// matches a valid document key below it ("<key>/<document>"), never its own key.
StorageKeyMatch match_storage_entry_key(const def::StorageEntryDecl& entry, std::string_view workspace_id,
                                        std::string_view key);

// A snapshot reaches every window of the app; a change only the windows whose own app version declares
// the item's entry and whose workspace resolves the item's key to it. Nothing when the app's current
// definition declares no storage.
void notify_storage_update(Core& core, std::string_view app_id, const storage::StorageChange& change);
// A document moved inside one collection; `entry_id` none for app values (the first collection that
// holds both keys as documents).
void notify_storage_moved(Core& core, std::string_view app_id, const std::optional<std::string>& entry_id,
                          const std::string& bucket_id, std::string_view from_key, std::string_view to_key,
                          const std::string& revision);

// App values as storage items of the entries covering their keys; in a snapshot, items of collection
// entries are left out.
enum class AppValuesMode : std::uint8_t { Snapshot, Changed };
std::vector<storage::StorageItemMeta> map_app_values_to_storage_items(Core& core, std::string_view app_id,
                                                                      const std::vector<storage::AppValueMeta>& values,
                                                                      AppValuesMode mode);

}  // namespace qv::core
