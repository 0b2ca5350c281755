// The size of a loaded image by its mime type: the four image types exactly, parameters and white space
// around the type allowed, anything else (or bytes that are not such an image) without a size.

#include <gtest/gtest.h>
#include <png.h>

#include "core/data_runtime/media_image_size.h"
#include "platform/image/tests/encoders.h"

namespace qv::runtime {
namespace {

using image::testing::make_gif;
using image::testing::make_jpeg;
using image::testing::make_png;
using image::testing::make_webp;

TEST(MediaImageSize, TheMimeTypeChoosesTheReader) {
  const std::string png = make_png(12, 7, PNG_COLOR_TYPE_RGB);
  const MediaImageSize none;
  const MediaImageSize png_size{12, 7};
  struct Case {
    std::string bytes;
    std::string mime;
    MediaImageSize size;
  } cases[] = {
      {png, "image/png", png_size},
      {png, "image/png; charset=binary", png_size},
      {png, " image/png ;q=1", png_size},
      {png, "IMAGE/PNG", none},
      {png, "image/svg+xml", none},
      {png, "image/jpeg", none},  // the bytes are not what the type says
      {png, "", none},
      {make_jpeg(5, 9), "image/jpeg", {5, 9}},
      {make_gif(3, 4), "image/gif", {3, 4}},
      {make_webp(6, 2, true), "image/webp", {6, 2}},
      {png.substr(0, 20), "image/png", none},
  };
  for (const Case& c : cases) EXPECT_EQ(media_image_size(c.bytes, c.mime), c.size) << c.mime;
}

}  // namespace
}  // namespace qv::runtime
