#pragma once
// The width and height of an image, read from its header alone: no pixel is decoded and no memory is
// taken in proportion to the input. Every read is bounds-checked, so any bytes at all are safe to give.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/image/image.h"

namespace qv::image {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size the header of `bytes` gives for an image of `format`; none when the bytes are not such an
// image, the header is cut short or damaged, or a side is zero (a JPEG whose height comes later, in a
// DNL segment, included).
std::optional<ImageSize> read_image_size(ImageFormat format, std::string_view bytes);

}  // namespace qv::image
