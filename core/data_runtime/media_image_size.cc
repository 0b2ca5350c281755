/*
 * Reads the pixel size of a loaded image by mapping its mime type to a format and parsing the
 * bytes as that format. Both steps give the same empty result when they fail, so callers cannot
 * tell an unsupported type from unreadable bytes.
 */
#include "core/data_runtime/media_image_size.h"

#include "platform/image/size.h"
#include "contract/error/text_checks.h"
#include "platform/text/white_space.h"

namespace qv::runtime {

namespace {

std::optional<image::ImageFormat> image_format(std::string_view mime_type) {
  // Drops parameters: "image/png; q=1" becomes "image/png".
  if (auto semicolon = mime_type.find(';'); semicolon != std::string_view::npos) {
    mime_type = mime_type.substr(0, semicolon);
  }
  mime_type = text::trim_unicode_white_space(mime_type);
  // The comparison is case-sensitive, so "image/PNG" has no format.
  if (mime_type == "image/png") return image::ImageFormat::kPng;
  if (mime_type == "image/gif") return image::ImageFormat::kGif;
  if (mime_type == "image/jpeg") return image::ImageFormat::kJpeg;
  if (mime_type == "image/webp") return image::ImageFormat::kWebp;
  return std::nullopt;
}

}  // namespace

MediaImageSize media_image_size(std::string_view bytes, std::string_view mime_type) {
  auto format = image_format(mime_type);
  if (!format) return {};
  auto size = image::read_image_size(*format, bytes);
  if (!size) return {};
  return {size->width, size->height};
}

}  // namespace qv::runtime
