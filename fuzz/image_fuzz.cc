// The image decoders: the format named by the leading bytes, or else chosen by the length, decoded
// under a small memory limit; the header size reader of every format over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/image/image.h"
#include "platform/image/size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto format = qv::image::sniff_format(bytes);
  static constexpr qv::image::ImageFormat kAll[] = {qv::image::ImageFormat::kPng, qv::image::ImageFormat::kJpeg,
                                                    qv::image::ImageFormat::kGif, qv::image::ImageFormat::kWebp};
  (void)qv::image::decode_and_discard(format ? *format : kAll[size % 4], bytes, 64u << 20);
  for (auto f : kAll) (void)qv::image::read_image_size(f, bytes);
  return 0;
}
