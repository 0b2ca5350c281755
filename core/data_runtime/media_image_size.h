#pragma once
// The size of a loaded image as the media requests report it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::runtime {

struct MediaImageSize {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool operator==(const MediaImageSize&) const = default;
};

// The width and height read from the image's header when the mime type (cut at the first ";" and trimmed
// of white space) is exactly "image/png", "image/gif", "image/jpeg" or "image/webp" and the bytes are such
// an image; both absent otherwise.
MediaImageSize media_image_size(std::string_view bytes, std::string_view mime_type);

}  // namespace qv::runtime
