/*
 * Makes the marked picture of a commented window. The handler reads the target rectangle and
 * passes it on; the capture then checks the window, asks the host for a PNG, decodes it, scales
 * the target from page to image pixels, draws the marker and encodes the result again. The same
 * scaled target goes into the drawing and into the metadata, so the two agree. A step that fails
 * returns its error before the next one starts.
 */
#include "core/comments/comment_capture.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/comment.h"
#include "platform/text/base64.h"

namespace qv::core {

namespace cr = core_request;

namespace {

// Bytes in the order R, G, B, A, as PNG_FORMAT_RGBA lays them out, so a pixel is written with one
// copy.
constexpr std::uint8_t kPurple[4] = {0x6F, 0x56, 0x9A, 0xFF};
constexpr std::uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};

// Saturating conversion; NaN gives 0.
std::int64_t to_int(double v) {
  if (std::isnan(v)) return 0;
  // The bound lies below 2^63 (about 9.22e18), so the cast at the end stays in range. Half the
  // extreme value leaves room for the callers' small offsets, such as left - 1, without overflow.
  if (v >= 9.0e18) return std::numeric_limits<std::int64_t>::max() / 2;
  if (v <= -9.0e18) return std::numeric_limits<std::int64_t>::min() / 2;
  return static_cast<std::int64_t>(v);
}

void put(RgbaImage& image, std::int64_t column, std::int64_t row, const std::uint8_t (&colour)[4]) {
  // Clips for the drawing code, which may pass positions outside the picture; negatives must be
  // gone before the casts to an unsigned type.
  if (column < 0 || row < 0 || column >= image.width || row >= image.height) return;
  std::memcpy(&image.pixels[(static_cast<std::size_t>(row) * image.width + static_cast<std::size_t>(column)) * 4], colour, 4);
}

// Rows `top` and `bottom` over columns left..right, and columns `left` and `right` over rows top..bottom.
void ring(RgbaImage& image, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
          const std::uint8_t (&colour)[4]) {
  const std::int64_t w = image.width, h = image.height;
  // Clamped so that a huge target costs at most one pass over the picture's width; put() alone
  // would clip correctly but visit every column first.
  const std::int64_t c0 = std::max<std::int64_t>(left, 0), c1 = std::min<std::int64_t>(right, w - 1);
  for (std::int64_t c = c0; c <= c1; ++c) {
    put(image, c, top, colour);
    put(image, c, bottom, colour);
  }
  const std::int64_t r0 = std::max<std::int64_t>(top, 0), r1 = std::min<std::int64_t>(bottom, h - 1);
  for (std::int64_t r = r0; r <= r1; ++r) {
    put(image, left, r, colour);
    put(image, right, r, colour);
  }
}


}  // namespace

CommentTarget scale_comment_target(const CommentTarget& t, const layout::Rect& bounds, const layout::Rect& capture,
                                   std::uint32_t width, std::uint32_t height) {
  // Image pixels per page pixel; the capture's sides must not be 0. With the body at x 100 and a
  // capture at x 120, 300 wide and shown in 150 pixels, a target x of 30 becomes (30 + 100 - 120)
  // * 0.5 = 5.
  const double sx = static_cast<double>(width) / capture.width;
  const double sy = static_cast<double>(height) / capture.height;
  return CommentTarget{(t.x + bounds.x - capture.x) * sx, (t.y + bounds.y - capture.y) * sy, t.width * sx,
                       t.height * sy};
}

void mark_comment_target(RgbaImage& image, const CommentTarget& t) {
  // One side other than 0 is enough for an area; only 0 by 0 is a point.
  if (t.width != 0 || t.height != 0) {
    // Rounding outwards covers each pixel the area touches, and right and bottom are one past the
    // last. For x 1.5 and width 2, left is 1 and right is 4: purple spans columns 1..3, white lies
    // on 0 and 4.
    const std::int64_t left = to_int(std::floor(t.x)), top = to_int(std::floor(t.y));
    const std::int64_t right = to_int(std::ceil(t.x + t.width)), bottom = to_int(std::ceil(t.y + t.height));
    ring(image, left - 1, top - 1, right, bottom, kWhite);
    ring(image, left, top, right - 1, bottom - 1, kPurple);
    return;
  }
  const std::int64_t px = to_int(std::round(t.x)), py = to_int(std::round(t.y));
  for (int dy = -5; dy <= 5; ++dy)
    for (int dx = -5; dx <= 5; ++dx) {
      // Squared distance from the centre, compared with 3 * 3 and 5 * 5 to avoid a root.
      const int d = dx * dx + dy * dy;
      if (d <= 9) put(image, px + dx, py + dy, kPurple);
      else if (d <= 25) put(image, px + dx, py + dy, kWhite);
    }
}

std::optional<RgbaImage> decode_png_rgba(const std::string& png) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return std::nullopt;
  // Set before PNG_IMAGE_SIZE, which derives the buffer size from the format: 4 bytes a pixel
  // here.
  img.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = img.width;
  out.height = img.height;
  // The host's pictures are at most 1600 pixels on their longer side; anything far larger is refused.
  if (static_cast<std::uint64_t>(img.width) * img.height > 64ull * 1024 * 1024) {
    // The successful begin call holds decoder memory, which must be released when the read is not
    // finished.
    png_image_free(&img);
    return std::nullopt;
  }
  out.pixels.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> encode_png_rgba(const RgbaImage& image) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = image.width;
  img.height = image.height;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // A measuring pass: it writes no picture data and only sets `size` for the buffer below.
  if (!png_image_write_get_memory_size(img, size, 0, image.pixels.data(), 0, nullptr)) return std::nullopt;
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) return std::nullopt;
  out.resize(size);
  return out;
}

Result<comments::AppCommentImage, CoreError> capture_comment_image(Core& core, const std::string& window_id,
                                                                   const layout::Rect& bounds,
                                                                   const std::optional<layout::Rect>& surface_bounds,
                                                                   const comments::AppCommentRect& target_rect) {
  const bool found = core.store().read([&](const CoreState& s) {
    for (const auto& w : s.shared.windows)
      if (w.id == window_id) return true;
    return false;
  });
  if (!found) return Err(err_comment_capture_window_not_found());
  const CommentTarget target{target_rect.x, target_rect.y, target_rect.width, target_rect.height};
  const layout::Rect capture = surface_bounds ? *surface_bounds : bounds;
  auto shot = core.host().capture_window_image(window_id, bounds, surface_bounds.has_value());
  // An empty capture area would make the scaling divide by 0.
  if (!shot || capture.width == 0 || capture.height == 0) return Err(err_comment_capture_image_unavailable());
  auto image = decode_png_rgba(shot->png);
  if (!image) return Err(err_comment_capture_image_unavailable());
  const CommentTarget scaled = scale_comment_target(target, bounds, capture, image->width, image->height);
  mark_comment_target(*image, scaled);
  auto png = encode_png_rgba(*image);
  if (!png) return Err(err_comment_capture_image_unavailable());
  // Checks the PNG's bytes, not the Base64 text, which takes four characters for three bytes.
  QV_TRY(comment_capture_size_error(png->size()));

  comments::AppCommentImage out;
  out.meta.width = image->width;
  out.meta.height = image->height;
  out.meta.byte_size = png->size();
  out.meta.capture_surface =
      surface_bounds ? comments::AppCommentCaptureSurface::WebView : comments::AppCommentCaptureSurface::WindowBody;
  out.meta.target_rect = comments::AppCommentRect{scaled.x, scaled.y, scaled.width, scaled.height};
  out.image_base64 = qv::text::base64_encode(*png);
  return out;
}

Result<cr::CoreResponse, CoreError> handle_comment_capture(Core& core, cr::CoreRequest request) {
  auto& r = request.get<cr::CommentCapture>();
  // The request reader has checked the rectangle already, in its object or array form.
  auto target = codec::from_value<comments::AppCommentRect>(r.target_rect);
  if (!target) return Err(err_comment_capture_image_unavailable());
  QV_TRY_ASSIGN(comments::AppCommentImage image,
                capture_comment_image(core, r.window_id, r.bounds, r.surface_bounds, *target));
  cr::reply::CommentCapture reply;
  reply.image = std::move(image);
  return cr::CoreResponse(std::move(reply));
}

}  // namespace qv::core
