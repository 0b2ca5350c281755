// Header sizes: real images of every variant made by the image libraries, every cut of them, and
// hand-made headers for the markers and chunks that encoders here do not write.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "platform/image/size.h"
#include "platform/image/tests/encoders.h"

namespace {

using namespace qv::image;
using namespace qv::image::testing;

// `size` is written out by hand beside the encoder call, so the expected value never passes
// through the reader under test.
struct Sized {
  const char* name;
  ImageFormat format;
  std::string bytes;
  ImageSize size;
};

// No image is square, so a reader that swaps the sides fails. Sides above 255 need more than one
// byte and show a wrong byte order: 260 is stored as 04 01 in a GIF, while 300 ends in 01 2C in a
// PNG. Keep both properties when adding an entry.
std::vector<Sized> real_images() {
  return {
      {"png rgba", ImageFormat::kPng, make_png(33, 17, PNG_COLOR_TYPE_RGBA), {33, 17}},
      {"png grey 16-bit", ImageFormat::kPng, make_png(20, 9, PNG_COLOR_TYPE_GRAY, 16), {20, 9}},
      {"png palette interlaced", ImageFormat::kPng, make_png(1, 300, PNG_COLOR_TYPE_PALETTE, 8, true), {1, 300}},
      {"jpeg baseline", ImageFormat::kJpeg, make_jpeg(40, 30), {40, 30}},
      {"jpeg progressive", ImageFormat::kJpeg, make_jpeg(301, 7, true), {301, 7}},
      {"jpeg grey", ImageFormat::kJpeg, make_jpeg(17, 23, false, true), {17, 23}},
      {"gif one frame", ImageFormat::kGif, make_gif(21, 13), {21, 13}},
      {"gif animated interlaced", ImageFormat::kGif, make_gif(260, 16, 3, true), {260, 16}},
      {"webp lossy", ImageFormat::kWebp, make_webp(30, 20, false), {30, 20}},
      {"webp lossless", ImageFormat::kWebp, make_webp(513, 2, true), {513, 2}},
      {"webp animated", ImageFormat::kWebp, make_animated_webp(24, 25, 3), {24, 25}},
  };
}

TEST(ImageSize, RealImagesOfEveryVariantGiveTheirSize) {
  for (const Sized& s : real_images()) {
    // An empty optional is unequal to any size, so this also fails when nothing could be read.
    EXPECT_EQ(read_image_size(s.format, s.bytes), s.size) << s.name;
    // The size comes from the header: the same bytes read as another format give nothing.
    for (ImageFormat other : {ImageFormat::kPng, ImageFormat::kJpeg, ImageFormat::kGif, ImageFormat::kWebp}) {
      if (other != s.format) {
        EXPECT_EQ(read_image_size(other, s.bytes), std::nullopt) << s.name;
      }
    }
  }
}

// A cut may lose the size but must not change it: a number read from half a field would show up
// here as a wrong side. The uncut bytes are left to the test above.
TEST(ImageSize, EveryCutGivesNothingOrTheSameSize) {
  for (const Sized& s : real_images()) {
    bool seen = false;
    for (std::size_t n = 0; n < s.bytes.size(); ++n) {
      // A copy of exactly n bytes, so reading past the end is seen by the sanitizers.
      const std::vector<char> cut(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      auto got = read_image_size(s.format, std::string_view(cut.data(), cut.size()));
      if (got) {
        EXPECT_EQ(*got, s.size) << s.name << " cut at " << n;
        seen = true;
      }
    }
    // Without this, a reader that returned nothing for every cut would pass the loop.
    EXPECT_TRUE(seen) << s.name << ": the header alone is enough";
  }
}

// Builds binary data from numbers. Zero bytes are kept, where a plain string literal turned into a
// string would end at the first one, and values up to 0xFF keep their bits when narrowed to char.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Several rejected cases carry a plausible size, so a reader that skips the check gets a wrong
// answer and not just an empty one. The DHT segment would read as 9 x 9, and the scan case has a
// valid frame header after the scan, which must not be reached.
TEST(ImageSize, HandMadeHeaders) {
  const std::string png_sig = "\x89PNG\r\n\x1A\n";
  // The RIFF size says 64, more than any case here holds, yet the well-formed ones expect a size:
  // the reader must not ask for the whole file to be present.
  const std::string riff = "RIFF" + bytes({0x40, 0, 0, 0}) + "WEBP";
  struct Case {
    const char* name;
    ImageFormat format;
    // The bytes stop soon after the size fields. The PNG cases end after the height, with the rest
    // of IHDR and its CRC absent, so a reader that insists on the full chunk would fail the
    // largest-side case.
    std::string bytes;
    // Worked values: JPEG stores height first, high byte first, so 01 02 03 04 is 0x0304 wide and
    // 0x0102 high. The extended WebP canvas stores each side less one in three bytes, low byte
    // first: FF FF FF gives 0x1000000. Lossy WebP keeps a side in 14 bits, so 08 C0 is 0xC008 with
    // the top two bits dropped, or 8.
    std::optional<ImageSize> size;
  } cases[] = {
      {"png largest side", ImageFormat::kPng,
       png_sig + bytes({0, 0, 0, 13}) + "IHDR" + bytes({0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}), ImageSize{0x7FFFFFFF, 1}},
      {"png side above 31 bits", ImageFormat::kPng,
       png_sig + bytes({0, 0, 0, 13}) + "IHDR" + bytes({0x80, 0, 0, 0, 0, 0, 0, 1}), std::nullopt},
      {"png zero width", ImageFormat::kPng, png_sig + bytes({0, 0, 0, 13}) + "IHDR" + bytes({0, 0, 0, 0, 0, 0, 0, 1}),
       std::nullopt},
      {"png first chunk not IHDR", ImageFormat::kPng,
       png_sig + bytes({0, 0, 0, 13}) + "IDAT" + bytes({0, 0, 0, 5, 0, 0, 0, 1}), std::nullopt},
      {"png IHDR of the wrong length", ImageFormat::kPng,
       png_sig + bytes({0, 0, 0, 12}) + "IHDR" + bytes({0, 0, 0, 5, 0, 0, 0, 1}), std::nullopt},
      {"gif 87a", ImageFormat::kGif, "GIF87a" + bytes({0x01, 0x01, 0xFF, 0xFF}), ImageSize{257, 65535}},
      {"gif zero height", ImageFormat::kGif, "GIF89a" + bytes({5, 0, 0, 0}), std::nullopt},
      {"gif unknown version", ImageFormat::kGif, "GIF88a" + bytes({5, 0, 5, 0}), std::nullopt},
      {"jpeg fill bytes, restart marker and APP1 before SOF1", ImageFormat::kJpeg,
       bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xD0, 0xFF, 0xE1, 0, 4, 9, 9, 0xFF, 0xC1, 0, 11, 8, 0x01, 0x02, 0x03, 0x04, 1,
              1, 0x11, 0}),
       ImageSize{0x0304, 0x0102}},
      {"jpeg DHT is not a frame header", ImageFormat::kJpeg,
       bytes({0xFF, 0xD8, 0xFF, 0xC4, 0, 8, 8, 0, 9, 0, 9, 0}), std::nullopt},
      {"jpeg scan before any frame", ImageFormat::kJpeg,
       bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 8, 8, 0, 9, 0, 9, 0, 0xFF, 0xC0, 0, 8, 8, 0, 9, 0, 9, 1}), std::nullopt},
      {"jpeg height given later (DNL)", ImageFormat::kJpeg, bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 8, 8, 0, 0, 0, 9, 1}),
       std::nullopt},
      {"jpeg segment length below 2", ImageFormat::kJpeg,
       bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xC0, 0, 8, 8, 0, 9, 0, 9, 1}), std::nullopt},
      {"jpeg segment longer than the bytes", ImageFormat::kJpeg, bytes({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0, 0}),
       std::nullopt},
      {"jpeg garbage between segments", ImageFormat::kJpeg,
       bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0x12, 0xFF, 0xC0, 0, 8, 8, 0, 9, 0, 9, 1}), std::nullopt},
      {"webp extended canvas", ImageFormat::kWebp,
       riff + "VP8X" + bytes({10, 0, 0, 0, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01}),
       ImageSize{0x1000000, 0x10001}},
      {"webp extended chunk too short", ImageFormat::kWebp,
       riff + "VP8X" + bytes({9, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 1, 0, 0}), std::nullopt},
      {"webp lossy inter frame", ImageFormat::kWebp,
       riff + "VP8 " + bytes({10, 0, 0, 0, 0x01, 0, 0, 0x9D, 0x01, 0x2A, 8, 0, 8, 0}), std::nullopt},
      {"webp lossy bad start code", ImageFormat::kWebp,
       riff + "VP8 " + bytes({10, 0, 0, 0, 0x00, 0, 0, 0x9D, 0x01, 0x2B, 8, 0, 8, 0}), std::nullopt},
      {"webp lossy scale bits ignored", ImageFormat::kWebp,
       riff + "VP8 " + bytes({10, 0, 0, 0, 0x00, 0, 0, 0x9D, 0x01, 0x2A, 8, 0xC0, 9, 0x40}), ImageSize{8, 9}},
      {"webp lossless wrong signature", ImageFormat::kWebp, riff + "VP8L" + bytes({5, 0, 0, 0, 0x2E, 0, 0, 0, 0}),
       std::nullopt},
      {"webp lossless version 1", ImageFormat::kWebp, riff + "VP8L" + bytes({5, 0, 0, 0, 0x2F, 0, 0, 0, 0x20}),
       std::nullopt},
      {"webp lossless 1x1", ImageFormat::kWebp, riff + "VP8L" + bytes({5, 0, 0, 0, 0x2F, 0, 0, 0, 0}),
       ImageSize{1, 1}},
      {"webp unknown first chunk", ImageFormat::kWebp, riff + "ALPH" + bytes({10, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       std::nullopt},
      {"empty", ImageFormat::kJpeg, "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_image_size(c.format, c.bytes), c.size) << c.name;
}

}  // namespace
