/*
 * Decides whether an uploaded asset is acceptable and returns its decoded bytes. An upload passes
 * through field checks, a size limit on the Base64 text, strict decoding, a size limit on the
 * bytes, the digest comparison and last the check of the content against its declared format. The
 * first failure ends the chain with an error that carries the asset's label. The content check can
 * also be called alone for bytes that are already decoded.
 */
#include "data/asset_validation.h"

#include "contract/error/asset.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "data/svg_scan.h"
#include "platform/digest/sha256.h"
#include "platform/image/image.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::data {

namespace {

using decl::AssetFormat;

// Gives the six-bit value of a symbol, so 'b' is 27, or -1 for anything outside the alphabet; "="
// is also -1 and has to be handled by the caller.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Writes the byte as a decimal number, so that control and non-ASCII bytes stay readable in a
// message: '-' appears as 45.
std::string byte_text(unsigned char c) { return std::to_string(static_cast<unsigned>(c)); }

}  // namespace

std::string_view asset_format_display_name(AssetFormat format) {
  switch (format) {
    case AssetFormat::Html: return "HTML";
    case AssetFormat::Svg: return "SVG";
    case AssetFormat::Png: return "PNG";
    case AssetFormat::Webp: return "WebP";
    case AssetFormat::Jpeg: return "JPEG";
    case AssetFormat::Gif: return "GIF";
    case AssetFormat::Javascript: return "JavaScript";
    case AssetFormat::Woff2: return "WOFF2";
    case AssetFormat::Ttf: return "TTF";
    case AssetFormat::Otf: return "OTF";
  }
  return "";
}

// Checks all symbols first, then decodes groups of four into up to three bytes. "TWE=" has the
// values 19, 22 and 4 and one padding sign, and gives the two bytes 0x4D 0x61. Empty text gives an
// empty result.
qv::Result<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text) {
  const size_t n = text.size();
  // Padding: at most two "=" at the very end.
  size_t padding = 0;
  while (padding < 2 && padding < n && text[n - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < n - padding; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (base64_value(c) < 0) {
      // An "=" found here stands before the accepted padding: in "A===" the last two count as
      // padding and the one at offset 1 is the fault.
      if (c == '=') return qv::Err("Invalid padding at offset " + std::to_string(i) + ".");
      return qv::Err("Invalid symbol " + byte_text(c) + ", offset " + std::to_string(i) + ".");
    }
  }
  // Tested after the symbols, so a wrong symbol is reported before a wrong length. From here on
  // each group has four characters, which keeps the reads up to i + 3 inside the text.
  if (n % 4 != 0) return qv::Err(std::string(padding > 0 ? "Invalid padding." : "Invalid input length."));
  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3);
  for (size_t i = 0; i < n; i += 4) {
    const int a = base64_value(static_cast<unsigned char>(text[i]));
    const int b = base64_value(static_cast<unsigned char>(text[i + 1]));
    if (a < 0 || b < 0) return qv::Err(std::string("Invalid padding."));
    const bool last = i + 4 == n;
    const int pad = last ? static_cast<int>(padding) : 0;
    // Padded places count as zero bits, so the 24-bit value is put together the same way for every
    // group.
    const int c = pad >= 2 ? 0 : base64_value(static_cast<unsigned char>(text[i + 2]));
    const int d = pad >= 1 ? 0 : base64_value(static_cast<unsigned char>(text[i + 3]));
    const uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                       (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
    // The leftover bits of the last symbol must be zero.
    if (pad == 2 && (b & 0x0F) != 0) {
      // With two padding signs only 8 of the 12 bits are used. "TR==" fails because R is 17 and
      // its low four bits are 1, while "TQ==" passes.
      return qv::Err("Invalid last symbol " + byte_text(static_cast<unsigned char>(text[i + 1])) + ", offset " +
                     std::to_string(i + 1) + ".");
    }
    // With one padding sign 16 of the 18 bits are used, leaving two in the third symbol.
    if (pad == 1 && (c & 0x03) != 0) {
      return qv::Err("Invalid last symbol " + byte_text(static_cast<unsigned char>(text[i + 2])) + ", offset " +
                     std::to_string(i + 2) + ".");
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

qv::Result<void, CoreError> validate_asset_bytes(AssetFormat format, std::string_view bytes, std::string_view label) {
  const std::string_view display = asset_format_display_name(format);
  // A font is judged by its first four bytes only; shorter data never matches.
  auto font = [&](std::initializer_list<std::string_view> signatures) -> qv::Result<void, CoreError> {
    for (std::string_view s : signatures) {
      if (bytes.size() >= 4 && bytes.substr(0, 4) == s) return qv::Ok();
    }
    return qv::Err(err_asset_upload_font_format_mismatch(label, display));
  };
  switch (format) {
    case AssetFormat::Html: {
      if (auto fault = text::utf8_fault(bytes)) return qv::Err(err_asset_upload_html_encoding_invalid(label, *fault));
      if (text::trim_unicode_white_space(bytes).empty()) return qv::Err(err_asset_upload_html_empty(label));
      return qv::Ok();
    }
    case AssetFormat::Javascript:
      // Unlike HTML, a script with no content is accepted.
      if (auto fault = text::utf8_fault(bytes)) return qv::Err(err_asset_upload_javascript_encoding_invalid(label, *fault));
      return qv::Ok();
    case AssetFormat::Woff2: return font({"wOF2"});
    // The length is given explicitly because the signature starts with a zero byte, at which a
    // plain literal would end.
    case AssetFormat::Ttf: return font({std::string_view("\0\1\0\0", 4), "true"});
    case AssetFormat::Otf: return font({"OTTO"});
    case AssetFormat::Svg: return scan_svg_asset(bytes, label);
    case AssetFormat::Png:
    case AssetFormat::Webp:
    case AssetFormat::Jpeg:
    case AssetFormat::Gif: {
      const image::ImageFormat declared = format == AssetFormat::Png    ? image::ImageFormat::kPng
                                          : format == AssetFormat::Webp ? image::ImageFormat::kWebp
                                          : format == AssetFormat::Jpeg ? image::ImageFormat::kJpeg
                                                                        : image::ImageFormat::kGif;
      // The real format is compared before decoding, so a valid image of another format gets the
      // mismatch error and not a decoding error.
      if (image::sniff_format(bytes) != declared) {
        return qv::Err(err_asset_upload_image_format_mismatch(label, display));
      }
      auto decoded = image::decode_and_discard(declared, bytes, kAssetImageMemoryLimit);
      if (!decoded) return qv::Err(err_asset_upload_image_decode_failed(label, display, decoded.error().text));
      return qv::Ok();
    }
  }
  return qv::Ok();
}

qv::Result<void, CoreError> validate_asset_content(AssetFormat format, std::string_view bytes) {
  return validate_asset_bytes(format, bytes, asset_format_display_name(format));
}

qv::Result<std::vector<std::uint8_t>, CoreError> validate_asset_upload(const decl::AssetUpload& upload) {
  QV_TRY(check_asset_upload(upload.id, upload.version, upload.source, upload.license));
  const std::string_view label = upload.id;
  // Checked before decoding, so that no memory is spent on text that is too long.
  if (upload.data_base64.size() > kAssetMaxBase64Bytes) {
    return qv::Err(err_asset_upload_encoding_too_large(format_byte_size(kAssetMaxBase64Bytes), label));
  }
  auto decoded = decode_base64_strict(upload.data_base64);
  if (!decoded) return qv::Err(err_asset_upload_encoding_invalid(label, decoded.error()));
  std::vector<std::uint8_t> bytes = std::move(decoded).value();
  // Still needed after the text limit, which is rounded up to whole groups: 27962028 characters
  // without padding decode to 20971521 bytes, one more than allowed.
  if (bytes.size() > kAssetMaxBytes) {
    return qv::Err(err_asset_upload_bytes_too_large(format_byte_size(kAssetMaxBytes), label));
  }
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The digest covers the decoded bytes, not the Base64 text.
  if (digest::sha256_hex(view) != upload.sha256) return qv::Err(err_asset_upload_hash_mismatch(label));
  QV_TRY(validate_asset_bytes(upload.format, view, label));
  return bytes;
}

}  // namespace qv::data
