// Image checks: signatures, full decodes of every format and its variants, truncation at every cut,
// damaged bytes, and the memory limit tested from the header before any pixel buffer exists.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <random>
#include <string>

#include "platform/image/image.h"
#include "platform/image/tests/encoders.h"

namespace {

using namespace qv::image;
using namespace qv::image::testing;

struct Sample {
  const char* name;
  ImageFormat format;
  std::string bytes;
};

std::vector<Sample> samples() {
  return {
      {"png rgba", ImageFormat::kPng, make_png(33, 17, PNG_COLOR_TYPE_RGBA)},
      {"png grey 16-bit", ImageFormat::kPng, make_png(20, 9, PNG_COLOR_TYPE_GRAY, 16)},
      {"png palette interlaced", ImageFormat::kPng, make_png(31, 29, PNG_COLOR_TYPE_PALETTE, 8, true)},
      {"jpeg baseline", ImageFormat::kJpeg, make_jpeg(40, 30)},
      {"jpeg progressive", ImageFormat::kJpeg, make_jpeg(40, 30, true)},
      {"jpeg grey", ImageFormat::kJpeg, make_jpeg(17, 23, false, true)},
      {"gif one frame", ImageFormat::kGif, make_gif(21, 13)},
      {"gif animated interlaced", ImageFormat::kGif, make_gif(16, 16, 3, true)},
      {"webp lossy", ImageFormat::kWebp, make_webp(30, 20, false)},
      {"webp lossless", ImageFormat::kWebp, make_webp(30, 20, true)},
      {"webp animated", ImageFormat::kWebp, make_animated_webp(24, 24, 3)},
  };
}

TEST(Image, SignaturesDecideTheFormat) {
  EXPECT_EQ(sniff_format(make_png(2, 2, PNG_COLOR_TYPE_RGB)), ImageFormat::kPng);
  EXPECT_EQ(sniff_format("\xFF\xD8\xFF\xE0"), ImageFormat::kJpeg);
  EXPECT_EQ(sniff_format("GIF87a...."), ImageFormat::kGif);
  EXPECT_EQ(sniff_format("GIF89a"), ImageFormat::kGif);
  EXPECT_EQ(sniff_format("RIFF\0\0\0\0WEBPVP8 "), std::nullopt);  // embedded NUL ends the literal early
  EXPECT_EQ(sniff_format(std::string("RIFF\x10\0\0\0WEBP", 12)), ImageFormat::kWebp);
  for (std::string_view other : {std::string_view(""), std::string_view("BM\x36\0\0\0", 6), std::string_view("GIF88a"),
                                 std::string_view("\x89PNG\r\n\x1A", 7), std::string_view("RIFF\0\0\0\0WAVE", 12),
                                 std::string_view("\xFF\xD8", 2)}) {
    EXPECT_EQ(sniff_format(other), std::nullopt) << other;
  }
}

TEST(Image, EveryVariantDecodes) {
  for (const Sample& s : samples()) {
    EXPECT_EQ(sniff_format(s.bytes), s.format) << s.name;
    auto r = decode_and_discard(s.format, s.bytes);
    EXPECT_TRUE(r.ok()) << s.name << ": " << (r ? "" : r.error().text);
  }
}

TEST(Image, EveryTruncationFails) {
  for (const Sample& s : samples()) {
    const size_t n = s.bytes.size();
    for (size_t cut = 0; cut < n; cut += std::max<size_t>(1, n / 97)) {
      auto r = decode_and_discard(s.format, std::string_view(s.bytes).substr(0, cut));
      EXPECT_FALSE(r.ok()) << s.name << " cut at " << cut << " of " << n;
      if (!r.ok()) {
        EXPECT_FALSE(r.error().text.empty());
      }
    }
    EXPECT_FALSE(decode_and_discard(s.format, std::string_view(s.bytes).substr(0, n - 1)).ok()) << s.name;
  }
}

TEST(Image, DamagedBytesNeverCrash) {
  std::mt19937 rng(7);
  for (const Sample& s : samples()) {
    for (int round = 0; round < 150; ++round) {
      std::string b = s.bytes;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<char>(rng());
      (void)decode_and_discard(s.format, b);
    }
  }
  // Another format's bytes under a declared format fail cleanly too.
  for (const Sample& a : samples()) {
    for (ImageFormat f : {ImageFormat::kPng, ImageFormat::kJpeg, ImageFormat::kGif, ImageFormat::kWebp}) {
      if (f != a.format) {
        EXPECT_FALSE(decode_and_discard(f, a.bytes).ok()) << a.name;
      }
    }
  }
}

// A PNG whose header claims width x height, with a valid CRC, cut where its pixel data begins.
std::string png_header_only(uint32_t width, uint32_t height) {
  std::string ihdr("IHDR", 4);
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<char>(v >> shift));
  }
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
  std::string out("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12);
  out += ihdr;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(crc >> shift));
  return out + std::string("\0\0\0\x0AIDAT", 8);  // the start of the pixel data, then nothing
}

TEST(Image, MemoryLimitIsTestedBeforeDecoding) {
  // 100000 x 100000 RGBA would need 40 GB: refused from the header alone.
  auto huge = decode_and_discard(ImageFormat::kPng, png_header_only(100000, 100000));
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().text.find("limit of 536870912"), std::string::npos) << huge.error().text;
  // 11585 x 11585 x 4 = 536,848,900 bytes is under the limit: the header passes and the missing data fails.
  auto under = decode_and_discard(ImageFormat::kPng, png_header_only(11585, 11585));
  ASSERT_FALSE(under.ok());
  EXPECT_EQ(under.error().text.find("limit"), std::string::npos) << under.error().text;
  // A GIF screen of 65535 x 65535.
  std::string gif = make_gif(4, 4);
  gif[6] = gif[7] = gif[8] = gif[9] = '\xFF';
  auto big_gif = decode_and_discard(ImageFormat::kGif, gif);
  ASSERT_FALSE(big_gif.ok());
  EXPECT_NE(big_gif.error().text.find("limit"), std::string::npos) << big_gif.error().text;
  // Smaller limits for each format.
  for (const Sample& s : samples()) {
    auto r = decode_and_discard(s.format, s.bytes, 64);
    ASSERT_FALSE(r.ok()) << s.name;
    EXPECT_NE(r.error().text.find("limit of 64 bytes"), std::string::npos) << s.name << ": " << r.error().text;
  }
}

}  // namespace
