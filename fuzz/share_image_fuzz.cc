// The image of a shared window as a message takes it: the PNG that the page made of the window or that
// a capture gave, cut to the window's rectangle at the capture's scale and brought to at most 1600
// pixels on its longer side. The first 17 bytes give the rectangle (x, y, width, height, 32 bits each)
// and the scale (one byte, 0 meaning none: the whole image), the rest is the PNG. Whatever they hold,
// the result is nothing or a PNG within the bounds whose digest names its pixels.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/media/image_codec.h"
#include "core/sharing/sharing_feature.h"

namespace {

std::uint32_t word(const uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  std::optional<qv::sharing::ImageRegion> crop;
  if (data[16] != 0) {
    qv::sharing::ImageRegion r;
    r.x = static_cast<std::int32_t>(word(data));
    r.y = static_cast<std::int32_t>(word(data + 4));
    r.width = word(data + 8);
    r.height = word(data + 12);
    // A scale from 1/16 to 16, or one that no capture gives: 0, negative, not finite.
    static constexpr double kOdd[] = {0.0, -1.0, INFINITY, NAN};
    r.scale = data[16] >= 252 ? kOdd[data[16] - 252] : data[16] / 16.0;
    crop = r;
  }
  const std::string_view png(reinterpret_cast<const char*>(data) + 17, size - 17);
  // Pictures of a modest size only: a header may claim far more pixels than a run can hold.
  auto header = qv::media::image_header_size(png);
  if (header && static_cast<std::uint64_t>(header->width) * header->height > (1u << 22)) return 0;
  auto image = qv::sharing::normalize_share_image(png, crop);
  if (!image) return 0;
  if (image->width == 0 || image->height == 0 || image->width > 1600 || image->height > 1600) fail("an image out of bounds");
  if (image->visual_hash.size() != 64) fail("a digest that is not 64 digits");
  auto again = qv::media::decode_image(image->png);
  if (!again) fail("the PNG made does not decode");
  if (again->width != image->width || again->height != image->height) fail("the PNG made has other sides");
  return 0;
}
