#pragma once
// "comment.capture": a picture of a commented window with the commented place marked on it (a
// rectangle outline for an area, a dot for a point), as a PNG in Base64 with its metadata. The picture
// comes from the shell host; a host that cannot take one answers COMMENT_CAPTURE_IMAGE_UNAVAILABLE.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/comments/comment_records.h"
#include "contract/core_request/request_records.h"
#include "core/state/core.h"

namespace qv::core {

// The commented place in page pixels, relative to the top-left corner of the window's body.
struct CommentTarget {
  double x = 0, y = 0, width = 0, height = 0;
};

// An RGBA picture, 4 bytes a pixel, row by row from the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The target in image pixels: the capture rectangle's origin and the scale of the picture applied.
CommentTarget scale_comment_target(const CommentTarget& target, const layout::Rect& bounds,
                                   const layout::Rect& capture, std::uint32_t width, std::uint32_t height);
// Draws the marker in place: a purple outline inside the target's pixel box with a white one around
// it, or for a point a purple disc of radius 3 in a white ring out to radius 5; clipped to the image.
void mark_comment_target(RgbaImage& image, const CommentTarget& target);

std::optional<RgbaImage> decode_png_rgba(const std::string& png);
std::optional<std::string> encode_png_rgba(const RgbaImage& image);

// The whole operation: the reply's "image" record, its target in the picture's pixels.
Result<comments::AppCommentImage, CoreError> capture_comment_image(Core& core, const std::string& window_id,
                                                                   const layout::Rect& bounds,
                                                                   const std::optional<layout::Rect>& surface_bounds,
                                                                   const comments::AppCommentRect& target_rect);

Result<core_request::CoreResponse, CoreError> handle_comment_capture(Core& core, core_request::CoreRequest request);

}  // namespace qv::core
