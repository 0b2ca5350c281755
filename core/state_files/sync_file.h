#pragma once
// "sync.json" beside the state files: the sync record of the linked device.

#include <filesystem>
#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "core/state/sync_state.h"
#include "platform/base/result.h"

namespace qv::core {

struct BrokenFile;

// `link_device_id`: the device id of the link in use, none when unlinked. A file of another device,
// of another format or without a device id gives the empty record and stays on disk; one that does not
// read is moved aside, and where it went and the reader's text are put into `broken` when given.
Result<SyncState, CoreError> load_sync_json(const std::filesystem::path& folder,
                                            const std::optional<std::string>& link_device_id,
                                            std::optional<BrokenFile>* broken = nullptr);
Result<void, CoreError> save_sync_json(const std::filesystem::path& folder, const SyncState& sync);
Result<void, CoreError> remove_sync_json(const std::filesystem::path& folder);

}  // namespace qv::core
