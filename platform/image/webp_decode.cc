// WebP through libwebp: still images into one RGBA buffer, animations frame by frame on their canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/image/decode_internal.h"

namespace qv::image::detail {

namespace {

// The default keeps the text non-empty for a status not listed.
std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder ran out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid WebP decoding parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED: return "WebP decoding suspended";
    case VP8_STATUS_USER_ABORT: return "WebP decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP data ends too early";
    default: return "WebP decoding failed";
  }
}

}  // namespace

// Checks the header, then the memory limit, and only then decodes, so an oversized image is
// refused before its pixels are allocated. A still image counts 4 bytes a pixel and an animation
// 8: 24 x 24 animated needs 4608. The pixels are dropped; only success or failure is returned.
qv::Result<void, DecodeError> decode_webp(std::string_view bytes, uint64_t limit) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
  if (status != VP8_STATUS_OK) return qv::Err(DecodeError{status_text(status)});
  if (!features.has_animation) {
    if (auto over = over_limit(features.width, features.height, 4, limit)) return qv::Err(DecodeError{*over});
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return qv::Err(DecodeError{"WebP decoder version mismatch"});
    config.output.colorspace = MODE_RGBA;
    status = WebPDecode(data, bytes.size(), &config);
    // Freed before the status is tested, so the failing path releases it too.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return qv::Err(DecodeError{status_text(status)});
    return qv::Ok();
  }
  // An animation keeps its canvas and the previous one.
  if (auto over = over_limit(features.width, features.height, 8, limit)) return qv::Err(DecodeError{*over});
  // Only a view: `bytes` must stay alive until the decoder is deleted.
  WebPData webp_data{data, bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return qv::Err(DecodeError{"WebP decoder version mismatch"});
  // Null also when the container is cut short, before any frame is tried.
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&webp_data, &options);
  if (decoder == nullptr) return qv::Err(DecodeError{"invalid WebP animation"});
  // Stays empty while frames decode; returning from inside the loop would skip the delete below.
  std::string failure;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    // Will point into the decoder's own canvas, so it is not freed here.
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
      failure = "WebP animation frame could not be decoded";
      break;
    }
  }
  WebPAnimDecoderDelete(decoder);
  if (!failure.empty()) return qv::Err(DecodeError{failure});
  return qv::Ok();
}

}  // namespace qv::image::detail
