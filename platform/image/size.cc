#include "platform/image/size.h"

#include <cstddef>

namespace qv::image {

namespace {

std::uint32_t u8(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint32_t u16_be(std::string_view b, std::size_t at) { return u8(b, at) << 8 | u8(b, at + 1); }
std::uint32_t u16_le(std::string_view b, std::size_t at) { return u8(b, at) | u8(b, at + 1) << 8; }
std::uint32_t u24_le(std::string_view b, std::size_t at) { return u16_le(b, at) | u8(b, at + 2) << 16; }
std::uint32_t u32_be(std::string_view b, std::size_t at) { return u16_be(b, at) << 16 | u16_be(b, at + 2); }
std::uint32_t u32_le(std::string_view b, std::size_t at) { return u16_le(b, at) | u16_le(b, at + 2) << 16; }

std::optional<ImageSize> sized(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImageSize{width, height};
}

// Signature, then the first chunk, which must be a whole IHDR: length 13, "IHDR", width and height as
// 31-bit big-endian numbers.
std::optional<ImageSize> png_size(std::string_view b) {
  if (b.size() < 24 || !b.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return std::nullopt;
  if (u32_be(b, 8) != 13 || b.substr(12, 4) != "IHDR") return std::nullopt;
  const std::uint32_t width = u32_be(b, 16), height = u32_be(b, 20);
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
  return sized(width, height);
}

// The logical screen of the header: two little-endian 16-bit numbers after the six signature bytes.
std::optional<ImageSize> gif_size(std::string_view b) {
  if (b.size() < 10 || !(b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return std::nullopt;
  return sized(u16_le(b, 6), u16_le(b, 8));
}

bool is_frame_header(std::uint32_t marker) {
  // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The markers after SOI, segment by segment, up to the first frame header: its precision, then height
// and width as big-endian 16-bit numbers. A scan, the end of the image or anything that is not a
// marker before it means there is no size.
std::optional<ImageSize> jpeg_size(std::string_view b) {
  if (b.size() < 4 || u8(b, 0) != 0xFF || u8(b, 1) != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (true) {
    if (at >= b.size() || u8(b, at) != 0xFF) return std::nullopt;
    while (at < b.size() && u8(b, at) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return std::nullopt;
    const std::uint32_t marker = u8(b, at++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (b.size() - at < 2) return std::nullopt;
    const std::uint32_t length = u16_be(b, at);
    if (length < 2 || b.size() - at < length) return std::nullopt;
    if (is_frame_header(marker)) {
      if (length < 8) return std::nullopt;
      return sized(u16_be(b, at + 5), u16_be(b, at + 3));
    }
    at += length;
  }
}

// RIFF container, "WEBP", then the first chunk: "VP8 " (lossy key frame), "VP8L" (lossless) or "VP8X"
// (extended, the canvas size).
std::optional<ImageSize> webp_size(std::string_view b) {
  if (b.size() < 20 || !b.starts_with("RIFF") || b.substr(8, 4) != "WEBP") return std::nullopt;
  const std::string_view kind = b.substr(12, 4);
  const std::uint32_t chunk = u32_le(b, 16);
  const std::string_view data = b.substr(20);
  if (kind == "VP8 ") {
    // Frame tag (3 bytes, bit 0 clear for a key frame), start code 9D 01 2A, then 14-bit sizes.
    if (chunk < 10 || data.size() < 10) return std::nullopt;
    if ((u8(data, 0) & 1) != 0 || u8(data, 3) != 0x9D || u8(data, 4) != 0x01 || u8(data, 5) != 0x2A) {
      return std::nullopt;
    }
    return sized(u16_le(data, 6) & 0x3FFF, u16_le(data, 8) & 0x3FFF);
  }
  if (kind == "VP8L") {
    // Signature 0x2F, then width - 1 and height - 1 in 14 bits each, least significant bit first.
    if (chunk < 5 || data.size() < 5 || u8(data, 0) != 0x2F) return std::nullopt;
    const std::uint32_t bits = u32_le(data, 1);
    if ((bits >> 29) != 0) return std::nullopt;  // version must be 0
    return sized((bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
  }
  if (kind == "VP8X") {
    // Flags, three reserved bytes, then canvas width - 1 and height - 1 in 24 bits each.
    if (chunk < 10 || data.size() < 10) return std::nullopt;
    return sized(u24_le(data, 4) + 1, u24_le(data, 7) + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> read_image_size(ImageFormat format, std::string_view bytes) {
  switch (format) {
    case ImageFormat::kPng: return png_size(bytes);
    case ImageFormat::kGif: return gif_size(bytes);
    case ImageFormat::kJpeg: return jpeg_size(bytes);
    case ImageFormat::kWebp: return webp_size(bytes);
  }
  return std::nullopt;
}

}  // namespace qv::image
