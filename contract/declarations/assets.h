#pragma once
// Asset formats, the asset upload record and the icon-format rule. The references from a definition
// to assets (`AppIconRef`, `AssetDep`) are definition types (contract/definition/declarations.h).

#include <cstdint>
#include <optional>
#include <string>

#include "contract/definition/declarations.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::decl {

// The closed list of asset formats; the position is the format's code.
enum class AssetFormat : std::uint8_t { Html, Svg, Png, Webp, Jpeg, Gif, Javascript, Woff2, Ttf, Otf };

inline constexpr std::uint8_t kNoAssetFormat = 255;  // not a format code

// "html", "svg", ... in code order.
std::string_view asset_format_name(AssetFormat format);
// The format of a code below 10.
std::optional<AssetFormat> asset_format_from_code(std::uint8_t code);
// The format of its name ("png"); none for another text.
std::optional<AssetFormat> asset_format_from_name(std::string_view name);

// One version of an asset as an agent registers it. Every field is required.
struct AssetUpload {
  std::string id;
  std::uint32_t version = 0;
  AssetFormat format = AssetFormat::Html;
  std::string sha256;
  std::string source;
  std::string license;
  std::string data_base64;
  bool operator==(const AssetUpload&) const = default;
};

// One stored asset version as the server describes it (without its bytes).
struct AssetMeta {
  std::string id;
  std::uint32_t version = 0;
  AssetFormat format = AssetFormat::Html;
  std::string sha256;
  std::string source;
  std::string license;
  std::uint64_t byte_size = 0;
  std::string created_at;
  bool operator==(const AssetMeta&) const = default;
};

// The server's answer to an asset upload.
struct AssetUploadReply {
  AssetMeta meta;
  bool operator==(const AssetUploadReply&) const = default;
};

// An app icon must be an SVG, PNG or WebP asset; otherwise ASSET_APP_ICON_FORMAT_INVALID.
Result<void, CoreError> check_app_icon_format(const def::AppIconRef& icon, std::string_view app_id,
                                               AssetFormat format);

const codec::TypeDesc& qv_describe(const AssetFormat*);
const codec::TypeDesc& qv_describe(const AssetUpload*);
const codec::TypeDesc& qv_describe(const AssetMeta*);
const codec::TypeDesc& qv_describe(const AssetUploadReply*);

}  // namespace qv::decl
