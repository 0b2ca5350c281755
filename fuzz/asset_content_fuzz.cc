// The checks of asset files that come from outside: a store release's assets and screenshots, an
// uploaded wallpaper, an agent's upload. The first byte picks the declared format, the rest is the
// file. The bytes are checked as that format, and the rest is also taken as the Base64 text of an upload
// (its digest made from what the text decodes to, so the check reaches the content), whatever it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contract/declarations/assets.h"
#include "data/asset_validation.h"
#include "platform/digest/sha256.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using qv::decl::AssetFormat;
  static constexpr AssetFormat kFormats[] = {AssetFormat::Html, AssetFormat::Svg,  AssetFormat::Png,
                                             AssetFormat::Webp, AssetFormat::Jpeg, AssetFormat::Gif,
                                             AssetFormat::Javascript, AssetFormat::Woff2, AssetFormat::Ttf,
                                             AssetFormat::Otf};
  const AssetFormat format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)qv::data::validate_asset_content(format, bytes);

  qv::decl::AssetUpload upload;
  upload.id = "fuzz";
  upload.version = 1;
  upload.format = format;
  upload.source = "fuzz";
  upload.license = "MIT";
  upload.data_base64 = std::string(bytes);
  if (auto decoded = qv::data::decode_base64_strict(bytes)) {
    const std::string_view plain(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    upload.sha256 = qv::digest::sha256_hex(plain);
  }
  (void)qv::data::validate_asset_upload(upload);
  return 0;
}
