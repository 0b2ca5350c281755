#include "platform/image/decode_internal.h"

namespace qv::image {

namespace detail {
std::optional<std::string> over_limit(uint64_t width, uint64_t height, uint64_t bytes_per_pixel, uint64_t limit) {
  // Width and height come from 32-bit fields at most, so the product of the three fits in 128 bits.
  const unsigned __int128 need = static_cast<unsigned __int128>(width) * height * bytes_per_pixel;
  if (need <= limit) return std::nullopt;
  std::string text = "decoded image of " + std::to_string(width) + "x" + std::to_string(height) +
                     " pixels needs more memory than the limit of " + std::to_string(limit) + " bytes";
  return text;
}
}  // namespace detail

qv::Result<void, DecodeError> decode_and_discard(ImageFormat format, std::string_view bytes, uint64_t memory_limit) {
  switch (format) {
    case ImageFormat::kPng: return detail::decode_png(bytes, memory_limit);
    case ImageFormat::kJpeg: return detail::decode_jpeg(bytes, memory_limit);
    case ImageFormat::kGif: return detail::decode_gif(bytes, memory_limit);
    case ImageFormat::kWebp: return detail::decode_webp(bytes, memory_limit);
  }
  return qv::Err(DecodeError{"unknown image format"});
}

}  // namespace qv::image
