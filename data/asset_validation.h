#pragma once
// The checks every asset passes before it is stored or used: the upload record's fields, its Base64 data
// and sizes, its SHA-256 digest, and whether the bytes really are what the declared format says (text
// encodings, font signatures, full image decodes, the SVG scan). Pure functions; no state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::data {

inline constexpr std::uint64_t kAssetMaxBase64Bytes = 27962028;  // 4 x ceil(20 MiB / 3)
inline constexpr std::uint64_t kAssetMaxBytes = 20971520;        // 20 MiB
inline constexpr std::uint64_t kAssetImageMemoryLimit = 536870912;  // 512 MiB

// "HTML", "SVG", "PNG", "WebP", "JPEG", "GIF", "JavaScript", "WOFF2", "TTF", "OTF".
std::string_view asset_format_display_name(decl::AssetFormat format);

// Every check of an upload; the decoded bytes on success.
qv::Result<std::vector<std::uint8_t>, CoreError> validate_asset_upload(const decl::AssetUpload& upload);
// The content check with the format's display name as the label.
qv::Result<void, CoreError> validate_asset_content(decl::AssetFormat format, std::string_view bytes);
// The content check itself.
qv::Result<void, CoreError> validate_asset_bytes(decl::AssetFormat format, std::string_view bytes,
                                                 std::string_view label);

// Strict standard Base64 (RFC 4648): "=" padding required and canonical, zero leftover bits, no white
// space. The fault's description on failure.
qv::Result<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text);

}  // namespace qv::data
