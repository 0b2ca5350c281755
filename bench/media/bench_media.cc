// bench_media: makes a 4000x3000 JPEG (a photo-like gradient with noise) and shrinks it to 1600 px wide:
// ours (decode at a reduced DCT scale, Lanczos3, JPEG at quality 85, as "data.media" with max_px 1600 does)
// and ImageMagick's `convert -define jpeg:size=1600x1200 IN -filter Lanczos -resize 1600x -quality 85 OUT`
// (the same reduced-scale decode), in interleaved rounds; both outputs must
// be 1600x1200 JPEGs. Last line: "ratio: X" = ImageMagick's median time / ours (higher is better);
// "ratio: 0" when ImageMagick is not installed.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <iterator>
#include <string>

#include "bench/harness/harness.h"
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  auto ours = [&]() -> std::size_t {
    auto out = qv::media::resize_media_image(entry, 1600, "in.jpg");
    if (!out) qv::bench::fail("resize failed: %s", out.error().message.c_str());
    if (out->mime != "image/jpeg" || out->width != 1600u || out->height != 1200u)
      qv::bench::fail("ours gave %s %ux%u", out->mime.c_str(), out->width.value_or(0), out->height.value_or(0));
    return out->bytes->size();
  };
  // The same shortcut as ours: `-define jpeg:size` lets the JPEG decoder scale down by 1/2, 1/4 or 1/8
  // while the picture stays at least the asked size, as our decoder does before the Lanczos pass.
  const std::string cmd = "convert -define jpeg:size=1600x1200 '" + (dir / "in.jpg").string() +
                          "' -filter Lanczos -resize 1600x -quality 85 '" +
                          (dir / "out.jpg").string() + "'";
  auto magick = [&]() -> std::size_t { return std::system(cmd.c_str()) == 0 ? 1 : 0; };
  std::printf("input: 4000x3000 JPEG, %zu bytes; output 1600x1200\n", jpeg.size());
  auto finish = [&] {
    std::error_code ec;
    fs::remove_all(dir, ec);
  };
  if (std::system("convert -version > /dev/null 2>&1") != 0) {
    const auto t = qv::bench::measure({{"ours", ours}}, qv::bench::Rounds{5, 0});
    finish();
    std::printf("ours:        %.1f ms\nImageMagick: not available\n", t[0].median * 1e3);
    qv::bench::print_ratio(0);
    return 0;
  }
  ours();
  if (magick() != 1) {
    finish();
    qv::bench::fail("convert failed");
  }
  auto theirs = qv::media::image_header_size(read_file(dir / "out.jpg"));
  if (!theirs || theirs->width != 1600 || theirs->height != 1200) {
    finish();
    qv::bench::fail("ImageMagick's output is not 1600x1200");
  }
  const auto t = qv::bench::measure({{"ours", ours}, {"ImageMagick", magick}}, qv::bench::Rounds{9, 0});
  finish();
  std::printf("ours:        %.1f ms (best %.1f)\n", t[0].median * 1e3, t[0].best * 1e3);
  std::printf("ImageMagick: %.1f ms (best %.1f)\n", t[1].median * 1e3, t[1].best * 1e3);
  qv::bench::print_ratio(qv::bench::speedup(t[1].median, t[0].median));
  return 0;
}
