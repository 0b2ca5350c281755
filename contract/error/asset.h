#pragma once
// Checks of an asset upload's fields.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv {

inline constexpr std::size_t kAssetIdMaxBytes = 64;

// Tests id, version, source and license in this order and gives the first failure: empty id, id over
// 64 bytes, a byte other than a-z, 0-9 and "-", the reserved prefix "builtin-", version 0, a blank source,
// a blank license (blank: empty after trimming Unicode white space).
Result<void, CoreError> check_asset_upload(std::string_view id, std::uint32_t version, std::string_view source,
                                            std::string_view license);

}  // namespace qv
