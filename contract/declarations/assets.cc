/*
 * Maps asset formats between code, enumerator and name, checks which formats an app icon may have,
 * and describes the asset records to the codec. The enumerator's numeric value, its index in the
 * name table and its code are one and the same number, which is what the conversions rely on.
 */
#include "contract/declarations/assets.h"

#include <array>

#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"

namespace qv::decl {

namespace {

// Must keep the order of AssetFormat, since an index here is cast straight to the enumerator and
// back.
constexpr std::array<std::string_view, 10> kFormatNames = {"html",       "svg",   "png", "webp", "jpeg",
                                                           "gif",        "javascript", "woff2", "ttf",  "otf"};

}  // namespace

// The index is not checked, so the format must be a real enumerator; raw codes go through
// asset_format_from_code first.
std::string_view asset_format_name(AssetFormat format) { return kFormatNames[static_cast<std::size_t>(format)]; }

// Code 9 gives Otf; 10 and above give none, including kNoAssetFormat (255).
std::optional<AssetFormat> asset_format_from_code(std::uint8_t code) {
  if (code >= kFormatNames.size()) return std::nullopt;
  return static_cast<AssetFormat>(code);
}

// The match is exact and case-sensitive: "png" is found at index 2 and gives Png, while "PNG" and
// "jpg" give none.
std::optional<AssetFormat> asset_format_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i)
    if (kFormatNames[i] == name) return static_cast<AssetFormat>(i);
  return std::nullopt;
}

// The caller supplies the format already resolved; the icon reference only serves to name the
// asset and version in the error.
Result<void, CoreError> check_app_icon_format(const def::AppIconRef& icon, std::string_view app_id,
                                               AssetFormat format) {
  if (format == AssetFormat::Svg || format == AssetFormat::Png || format == AssetFormat::Webp) return Ok();
  return Err(err_asset_app_icon_format_invalid(app_id, icon.asset, icon.version));
}

const codec::TypeDesc& qv_describe(const AssetFormat*) {
  // Repeats the names of kFormatNames, so both lists must change together.
  static const codec::TypeDesc d =
      codec::Enumeration<AssetFormat>("AssetFormat", {"html", "svg", "png", "webp", "jpeg", "gif", "javascript",
                                                      "woff2", "ttf", "otf"})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AssetUpload*) {
  using codec::FieldOpts;
  using codec::Presence;
  // Required presence keeps struct defaults such as version 0 or Html from standing in for a field
  // that was left out.
  const FieldOpts required{.presence = Presence::Required};
  static const codec::TypeDesc d = codec::Record<AssetUpload>("AssetUpload")
                                       .field<&AssetUpload::id>("id", required)
                                       .field<&AssetUpload::version>("version", required)
                                       .field<&AssetUpload::format>("format", required)
                                       .field<&AssetUpload::sha256>("sha256", required)
                                       .field<&AssetUpload::source>("source", required)
                                       .field<&AssetUpload::license>("license", required)
                                       .field<&AssetUpload::data_base64>("data_base64", required)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AssetMeta*) {
  using codec::FieldOpts;
  using codec::Presence;
  const FieldOpts required{.presence = Presence::Required};
  static const codec::TypeDesc d = codec::Record<AssetMeta>("AssetMeta")
                                       .field<&AssetMeta::id>("id", required)
                                       .field<&AssetMeta::version>("version", required)
                                       .field<&AssetMeta::format>("format", required)
                                       .field<&AssetMeta::sha256>("sha256", required)
                                       .field<&AssetMeta::source>("source", required)
                                       .field<&AssetMeta::license>("license", required)
                                       .field<&AssetMeta::byte_size>("byte_size", required)
                                       .field<&AssetMeta::created_at>("created_at", required)
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AssetUploadReply*) {
  // The codec knows this type as "AssetRecord", not by its C++ name.
  static const codec::TypeDesc d =
      codec::Record<AssetUploadReply>("AssetRecord")
          .field<&AssetUploadReply::meta>("meta", codec::FieldOpts{.presence = codec::Presence::Required})
          .build();
  return d;
}

}  // namespace qv::decl
