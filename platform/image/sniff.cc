/*
 * Tells an image's format from its leading signature bytes alone; input too short for a signature
 * matches none of them and gives nullopt.
 */
#include "platform/image/image.h"

namespace qv::image {

std::optional<ImageFormat> sniff_format(std::string_view b) {
  if (b.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return ImageFormat::kPng;
  if (b.starts_with("\xFF\xD8\xFF")) return ImageFormat::kJpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageFormat::kGif;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::kWebp;
  return std::nullopt;
}

}  // namespace qv::image
