#pragma once
// Checking that image bytes really are an image: the format from the leading bytes, then a full decode
// under a memory limit that is checked before any pixel buffer is made. Rows are decoded and dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace qv::image {

enum class ImageFormat { kPng, kJpeg, kGif, kWebp };

// PNG: 89 50 4E 47 0D 0A 1A 0A; JPEG: FF D8 FF; GIF: "GIF87a" / "GIF89a"; WebP: "RIFF", 4 bytes, "WEBP".
std::optional<ImageFormat> sniff_format(std::string_view bytes);

struct DecodeError {
  std::string text;  // the decoder's description of the fault
};

// The default limit of the memory a decoded image may take.
inline constexpr uint64_t kDefaultMemoryLimit = 536870912;  // 512 MiB

// Decodes every pixel of the image as `format` (whatever its leading bytes say) and drops them. Fails on
// damaged, truncated or unsupported data, and on an image whose decoded pixels would need more than
// `memory_limit` bytes (tested from the header, before decoding).
qv::Result<void, DecodeError> decode_and_discard(ImageFormat format, std::string_view bytes,
                                                 uint64_t memory_limit = kDefaultMemoryLimit);

}  // namespace qv::image
