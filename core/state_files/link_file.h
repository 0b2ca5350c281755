#pragma once
// "link.json": which server the core talks to and how this device is known there. The token is held
// plain in memory and stored protected for the current user (token_protect.h); a plain token written
// by hand is accepted and protected at the next save.

#include <filesystem>
#include <optional>

#include "contract/error/core_error.h"
#include "contract/link/link_records.h"
#include "platform/base/result.h"

namespace qv::core {

// None when there is no file, or when it could not be read and was moved aside ("link.json.broken-…").
Result<std::optional<LinkFile>, CoreError> load_link_json(const std::filesystem::path& folder);
Result<void, CoreError> save_link_json(const std::filesystem::path& folder, const LinkFile& link);
Result<void, CoreError> remove_link_json(const std::filesystem::path& folder);

}  // namespace qv::core
