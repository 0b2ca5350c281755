// bench_media: makes a 4000x3000 JPEG (a photo-like gradient with noise) and shrinks it to 1600 px wide:
// ours (decode, Lanczos3, JPEG at quality 85, as "data.media" with max_px 1600 does) and ImageMagick's
// `convert IN -filter Lanczos -resize 1600x -quality 85 OUT`, best of five runs each, in one run.
// Last line: "ratio: X" = ImageMagick's time / ours.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "core/media/image_codec.h"
#include "core/media/media_transform.h"

namespace fs = std::filesystem;

namespace {

std::string make_photo(int w, int h) {
  qv::media::Pixels p;
  p.width = static_cast<std::uint32_t>(w);
  p.height = static_cast<std::uint32_t>(h);
  p.channels = 3;
  p.data.resize(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = &p.data[(static_cast<std::size_t>(y) * w + x) * 3];
      const int noise = static_cast<int>(rng() % 32);
      px[0] = static_cast<std::uint8_t>((x * 255 / w + noise) & 255);
      px[1] = static_cast<std::uint8_t>((y * 255 / h + noise) & 255);
      px[2] = static_cast<std::uint8_t>(((x + y) / 16 % 2 ? 200 : 40) + noise / 4);
    }
  return *qv::media::encode_jpeg(p, 90);
}

double best_of(int runs, const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "qv-bench-media-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  const std::string jpeg = make_photo(4000, 3000);
  std::ofstream(dir / "in.jpg", std::ios::binary) << jpeg;
  qv::media::MediaEntry entry;
  entry.mime = "image/jpeg";
  entry.bytes = std::make_shared<const std::string>(jpeg);
  qv::media::fill_dimensions(entry);
  std::uint32_t w = 0, h = 0;
  const double ours = best_of(5, [&] {
    auto out = qv::media::resize_media_image(entry, 1600, "in.jpg");
    if (!out) {
      std::fprintf(stderr, "resize failed: %s\n", out.error().message.c_str());
      return false;
    }
    w = *out->width;
    h = *out->height;
    return true;
  });
  const std::string cmd = "convert '" + (dir / "in.jpg").string() + "' -filter Lanczos -resize 1600x -quality 85 '" +
                          (dir / "out.jpg").string() + "'";
  const double magick = std::system("convert -version > /dev/null 2>&1") == 0
                            ? best_of(5, [&] { return std::system(cmd.c_str()) == 0; })
                            : -1;
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ours < 0) return 1;
  std::printf("input: 4000x3000 JPEG, %zu bytes; output %ux%u\n", jpeg.size(), w, h);
  std::printf("ours:        %.1f ms\n", ours * 1e3);
  if (magick < 0) {
    std::printf("ImageMagick: not available\n");
    return 1;
  }
  std::printf("ImageMagick: %.1f ms\n", magick * 1e3);
  std::printf("ratio: %.3f\n", magick / ours);
  return 0;
}
