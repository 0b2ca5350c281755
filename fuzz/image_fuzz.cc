// The image decoders: the format named by the leading bytes, or else chosen by the length, decoded
// under a small memory limit; the header size reader of every format over the same bytes; and the media
// shrink (decode, Lanczos3, re-encode) with a size limit taken from the input's length, for every input
// whose header gives a modest size (a GIF frame may still claim far more than its screen).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/media/image_codec.h"
#include "core/media/media_transform.h"
#include "platform/image/image.h"
#include "platform/image/size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto format = qv::image::sniff_format(bytes);
  static constexpr qv::image::ImageFormat kAll[] = {qv::image::ImageFormat::kPng, qv::image::ImageFormat::kJpeg,
                                                    qv::image::ImageFormat::kGif, qv::image::ImageFormat::kWebp};
  (void)qv::image::decode_and_discard(format ? *format : kAll[size % 4], bytes, 64u << 20);
  for (auto f : kAll) (void)qv::image::read_image_size(f, bytes);

  static constexpr const char* kMime[] = {"image/png", "image/jpeg", "image/gif", "image/webp"};
  auto header = qv::media::image_header_size(bytes);
  if (header && static_cast<std::uint64_t>(header->width) * header->height <= (1u << 22)) {
    qv::media::MediaEntry entry;
    entry.mime = kMime[size % 4];
    entry.bytes = std::make_shared<const std::string>(bytes);
    (void)qv::media::resize_media_image(entry, 1 + static_cast<std::uint32_t>(size % 97), "fuzz");
  }
  return 0;
}
