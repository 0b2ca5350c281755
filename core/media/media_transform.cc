/*
 * Prepares cached media for a reply: derives a type from a name, reads picture sizes from headers,
 * shrinks raster images and packs the bytes as Base64. The type string steers everything, since an
 * entry that is not one of the four raster types gets no size and passes through a resize as it
 * is. A resize goes from the header to a target size, then through decoding, scaling and encoding,
 * and a failure to decode or encode ends it with an error carrying the caller's label. The
 * functions share no mutable state.
 */
#include "core/media/media_transform.h"

#include <cmath>

#include "contract/codec/codec.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/catalogue_gen.h"
#include "core/media/image_codec.h"
#include "platform/text/base64.h"
#include "platform/text/white_space.h"

namespace qv::media {

std::string media_mime_type(std::string_view name) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"png", "image/png"},        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},    {"gif", "image/gif"},
      {"webp", "image/webp"},      {"bmp", "image/bmp"},       {"svg", "image/svg+xml"},  {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},        {"ogg", "audio/ogg"},       {"opus", "audio/ogg"},     {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},        {"flac", "audio/flac"},     {"wma", "audio/x-ms-wma"}, {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},        {"mov", "video/quicktime"}, {"webm", "video/webm"},    {"mkv", "video/x-matroska"},
      {"ogv", "video/ogg"},        {"avi", "video/x-msvideo"}, {"mpg", "video/mpeg"},     {"mpeg", "video/mpeg"},
  };
  // "Photo.JPG" gives "JPG", lowered below to "jpg" and so "image/jpeg"; "clip." leaves an empty
  // extension, which matches no row and falls to the default.
  const std::size_t dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [e, m] : kTable)
    if (ext == e) return m;
  return "application/octet-stream";
}

namespace {

// The result is a view into the argument, so it must not outlive the caller's string. "image/png;
// charset=binary" becomes "image/png".
std::string_view essence(std::string_view mime) {
  const std::size_t semi = mime.find(';');
  if (semi != std::string_view::npos) mime = mime.substr(0, semi);
  return text::trim_unicode_white_space(mime);
}

// The floor of 1 keeps a thin picture from losing a side: 1000x2 fitted into 100 has factor 0.1,
// and its height of 0.2 would round to 0.
std::uint32_t scaled(std::uint32_t side, double factor) {
  const double v = std::round(static_cast<double>(side) * factor);
  return v < 1 ? 1u : static_cast<std::uint32_t>(v);
}

}  // namespace

bool is_raster_image_mime(std::string_view mime) {
  const std::string_view e = essence(mime);
  return e == "image/jpeg" || e == "image/png" || e == "image/gif" || e == "image/webp";
}

void fill_dimensions(MediaEntry& entry) {
  // Cleared first, so that an entry of another type or with an unreadable header does not keep an
  // earlier size.
  entry.width.reset();
  entry.height.reset();
  if (!is_raster_image_mime(entry.mime)) return;
  if (auto s = image_header_size(*entry.bytes)) {
    entry.width = s->width;
    entry.height = s->height;
  }
}

Result<MediaEntry, CoreError> resize_media_image(const MediaEntry& entry, std::uint32_t max_px,
                                                 std::string_view label) {
  if (!is_raster_image_mime(entry.mime)) return entry;
  // The encoders below write a single picture, so an animation would be lost. The screen size only
  // fills in sides the entry does not have yet.
  if (essence(entry.mime) == "image/gif") {
    Size2 screen;
    if (gif_is_animated(*entry.bytes, &screen)) {
      MediaEntry same = entry;
      if (!same.width) same.width = screen.width;
      if (!same.height) same.height = screen.height;
      return same;
    }
  }
  // The target size from the header, so a JPEG may be decoded at a reduced scale that still covers it.
  std::uint32_t want_w = 0, want_h = 0;
  if (auto s = image_header_size(*entry.bytes); s && std::max(s->width, s->height) > max_px) {
    // The smaller ratio makes both sides fit: 300x150 into 100 gives min(0.333, 0.667), so 100x50.
    // When the header is unreadable or the picture already fits, both targets stay 0.
    const double f = std::min(static_cast<double>(max_px) / s->width, static_cast<double>(max_px) / s->height);
    want_w = scaled(s->width, f);
    want_h = scaled(s->height, f);
  }
  auto decoded = decode_image(*entry.bytes, want_w, want_h);
  if (!decoded) return Err(err_media_resize_image_decode_failed(label, decoded.error()));
  Pixels pixels = std::move(*decoded);
  // Decoding may stop at a larger scale than asked for, so the exact size is made here. The other
  // branch measures the decoded pixels when the header set no target.
  if (want_w > 0 && (pixels.width != want_w || pixels.height != want_h)) {
    pixels = resize_lanczos3(pixels, want_w, want_h);
  } else if (want_w == 0 && std::max(pixels.width, pixels.height) > max_px) {
    const double f = std::min(static_cast<double>(max_px) / pixels.width, static_cast<double>(max_px) / pixels.height);
    pixels = resize_lanczos3(pixels, scaled(pixels.width, f), scaled(pixels.height, f));
  }
  MediaEntry out;
  out.last_use = std::chrono::steady_clock::now();
  out.width = pixels.width;
  out.height = pixels.height;
  // JPEG has no alpha channel, hence the PNG branch. A picture that already fits is encoded again
  // too, so a small WebP comes back as JPEG or PNG.
  if (all_opaque(pixels)) {
    auto jpeg = encode_jpeg(to_rgb(pixels), 85);
    if (!jpeg) return Err(err_media_resize_jpeg_encode_failed(label, jpeg.error()));
    out.mime = "image/jpeg";
    out.bytes = std::make_shared<const std::string>(std::move(*jpeg));
  } else {
    auto png = encode_png(pixels);
    if (!png) return Err(err_media_resize_png_encode_failed(label, png.error()));
    out.mime = "image/png";
    out.bytes = std::make_shared<const std::string>(std::move(*png));
  }
  return out;
}

core_request::MediaData media_payload(const MediaEntry& entry) {
  core_request::MediaData data{entry.mime, text::base64_encode(std::string_view(*entry.bytes)), std::nullopt, std::nullopt};
  if (entry.width) data.width = static_cast<std::uint64_t>(*entry.width);
  if (entry.height) data.height = static_cast<std::uint64_t>(*entry.height);
  return data;
}

}  // namespace qv::media
