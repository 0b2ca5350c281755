#include "contract/comments/testing/comment_pictures.h"
#include "platform/text/base64.h"

#include <png.h>

namespace qv::comments::testing {

std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(
      p, &out,
      [](png_structp s, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(s));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(p, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  std::vector<std::uint8_t> row(width, 128);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(p, row.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

std::string base64(const std::vector<std::uint8_t>& in) { return text::base64_encode(in); }

}  // namespace qv::comments::testing
