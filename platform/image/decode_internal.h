#pragma once
// The per-format decoders behind decode_and_discard.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/image/image.h"

namespace qv::image::detail {

qv::Result<void, DecodeError> decode_png(std::string_view bytes, uint64_t limit);
qv::Result<void, DecodeError> decode_jpeg(std::string_view bytes, uint64_t limit);
qv::Result<void, DecodeError> decode_gif(std::string_view bytes, uint64_t limit);
qv::Result<void, DecodeError> decode_webp(std::string_view bytes, uint64_t limit);

// "image needs N bytes of memory, over the limit of M": the product is computed without overflow.
std::optional<std::string> over_limit(uint64_t width, uint64_t height, uint64_t bytes_per_pixel, uint64_t limit);

}  // namespace qv::image::detail
