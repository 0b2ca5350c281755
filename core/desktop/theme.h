#pragma once
// The colour theme: one value of the core state, stored by name in "theme.json" in the data folder
// (its only store; the state files do not carry it).

#include <filesystem>
#include <optional>

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "core/state_files/state_files.h"
#include "platform/base/result.h"

namespace qv::core {

class Core;

// "theme.json" holds the name as one JSON string. A missing file gives "system"; content that is not
// one of the three names is moved aside (reported in `broken`) and gives "system"; a file that cannot be
// read or moved aside is an error.
Result<Loaded<core_request::ShellTheme>, CoreError> load_theme(const std::filesystem::path& folder);
Result<void, CoreError> save_theme(const std::filesystem::path& folder, core_request::ShellTheme theme);

// Writes "theme.json" (when the core has a data folder), commits the theme (no state file changes),
// publishes the snapshot and lets the host's window follow.
Result<core_request::CoreResponse, CoreError> theme_set(Core& core, core_request::ShellTheme theme);

}  // namespace qv::core
