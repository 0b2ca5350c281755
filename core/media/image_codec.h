#pragma once
// Raster images for media: decoding PNG, JPEG (CMYK mixed into RGB), GIF (the first frame, read line by
// line onto the logical screen) and WebP into 8-bit pixels, Lanczos3 shrinking, and JPEG and PNG
// encoding. Sizes are checked against a memory limit from the header, before any pixel buffer is made;
// a GIF frame's own size is held to the same limit, whatever its screen says.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace qv::media {

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;  // 3: RGB, 4: RGBA
  std::vector<std::uint8_t> data;
};

inline constexpr std::uint64_t kDecodeMemoryLimit = 536870912;

// Decodes the image the bytes hold (the format from the content). A JPEG whose sides both stay at least
// `at_least_w` x `at_least_h` when decoded at 1/2, 1/4 or 1/8 of its size is decoded at the smallest such
// scale (0 asks for the full size). The error is the decoder's text.
Result<Pixels, std::string> decode_image(std::string_view bytes, std::uint32_t at_least_w = 0,
                                         std::uint32_t at_least_h = 0, std::uint64_t limit = kDecodeMemoryLimit);
// The size from the header alone.
struct Size2 {
  std::uint32_t width = 0, height = 0;
};
Result<Size2, std::string> image_header_size(std::string_view bytes);

// Whether the GIF has a second frame that decodes (an animation).
bool gif_is_animated(std::string_view bytes, Size2* screen);

// Lanczos3 (a = 3) resampling to the given size, each direction on its own.
Pixels resize_lanczos3(const Pixels& in, std::uint32_t width, std::uint32_t height);

bool all_opaque(const Pixels& p);
Pixels to_rgb(const Pixels& p);

Result<std::string, std::string> encode_jpeg(const Pixels& rgb, int quality);
Result<std::string, std::string> encode_png(const Pixels& p);

}  // namespace qv::media
