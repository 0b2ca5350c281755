#pragma once
// The core's side of app storage: the five "storage." requests of an app window, the reads and writes
// that the data runtime reuses (storage entries of windows, the set_storage step), the snapshot load
// and the offline test. The values live on the server: built-in apps keep them as app values under
// their entries' key templates, every other app in app storage by entry id, always within the
// window's workspace. Nothing is kept here; revisions are the server's texts, forwarded unchanged.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/app_definition.h"
#include "contract/storage/storage_records.h"
#include "core/state/core.h"

namespace qv::runtime {

// What one storage operation works with.
struct StorageContext {
  core::LinkFile link;
  std::string app_id;
  std::string workspace_id;
  std::shared_ptr<const def::AppDefinition> definition;
  const def::StorageEntryDecl* entry = nullptr;  // into `definition`, when an entry was asked for
};

// True while the core is not linked ("unlinked", or "pairing" with no link record held): reads answer
// from the definition then.
bool app_storage_offline(core::Core& core);
// The same test on a state already read under its lock.
bool app_storage_offline_in(const core::CoreState& s, const core::Core& core);

Result<StorageContext, CoreError> resolve_storage_context(core::Core& core, std::string_view window_id,
                                                          const std::optional<std::string>& entry);

// A reply for an entry that is not stored yet (`exists` false) gets the choice a conversation applied to
// the entry as its `choice`, or none; a stored entry's reply is returned unchanged.
storage::StorageReadReply overlay_applied_choice(core::Core& core, std::string_view app_id, std::string_view entry_id,
                                                 storage::StorageReadReply reply);

// "storage.get" and the window data runtime's entry loads.
Result<storage::StorageReadReply, CoreError> app_storage_read(core::Core& core, std::string_view window_id,
                                                     std::string_view entry, const std::optional<std::string>& doc);
// "storage.write" and the set_storage step; gives the new revision.
Result<std::string, CoreError> app_storage_write(core::Core& core, std::string_view window_id, std::string_view entry,
                                                 const std::optional<std::string>& doc, const json::Value& content,
                                                 const std::optional<std::string>& expected_revision);
// A write over whatever is stored now: reads the revision first (none when the read finds nothing).
Result<std::string, CoreError> app_storage_write_latest(core::Core& core, std::string_view window_id,
                                                        std::string_view entry, const std::optional<std::string>& doc,
                                                        const json::Value& content);
// The bucket and the stored entries of the window's app.
Result<storage::StorageListReply, CoreError> load_app_storage_snapshot(core::Core& core, std::string_view window_id);

// A failed registry call as a storage error; an "unauthorized" answer first marks the link revoked.
CoreError map_storage_registry_error(core::Core& core, const core::LinkFile& link, const core::RegistryError& failure);

// The server no longer knows this device: the link is marked revoked until the device links again
// (nothing changes when the link held now is another one).
void revoke_link(core::Core& core, const core::LinkFile& link);

// The dispatcher's entry for "storage.get", "storage.list", "storage.write", "storage.reset" and
// "storage.move".
Result<core::CoreResponse, CoreError> handle_app_storage_request(core::Core& core, core::CoreRequest request);

}  // namespace qv::runtime
