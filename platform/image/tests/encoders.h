#pragma once
// Small in-memory encoders that make test images with the same libraries the decoders use.

#include <string>

namespace qv::image::testing {

// A gradient image; `color_type` as libpng's (PNG_COLOR_TYPE_RGBA, ...), 8-bit unless `bit_depth` says 16.
std::string make_png(int width, int height, int color_type, int bit_depth = 8, bool interlaced = false);
std::string make_jpeg(int width, int height, bool progressive = false, bool grey = false);
std::string make_gif(int width, int height, int frames = 1, bool interlaced = false);
std::string make_webp(int width, int height, bool lossless);
std::string make_animated_webp(int width, int height, int frames);

}  // namespace qv::image::testing
