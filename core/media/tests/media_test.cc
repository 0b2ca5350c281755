// Media: the MIME table, shrinking and re-encoding, the cache's bound, "data.media" from a granted file,
// audio and video streamed to a real HTTP client (curl) with byte ranges and the page's origin, built-in
// and server assets, and saving to a picked file.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <jpeglib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/media/image_codec.h"
#include "core/media/media_feature.h"
#include "contract/error/path_text.h"
#include "core/files/rooted_fs.h"
#include "core/media/media_feature_parts.h"
#include "contract/error/catalogue_gen.h"
#include "core/registry/registry_client.h"
#include "core/media/media_transform.h"
#include "platform/digest/sha256.h"
#include "core/tests/test_apps.h"
#include "platform/image/tests/encoders.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/listener.h"
#include "platform/testing/line_program.h"
#include "platform/testing/temp_dir.h"
#include "platform/text/base64.h"
#include "data/asset_validation.h"
#include <sys/stat.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qv::media {
namespace {

namespace fs = std::filesystem;

// Mime and bytes are in place before fill_dimensions runs, because it is handed nothing but the
// entry and has only these to work from.
MediaEntry entry_of(std::string mime, std::string bytes) {
  MediaEntry e;
  e.mime = std::move(mime);
  e.bytes = std::make_shared<const std::string>(std::move(bytes));
  fill_dimensions(e);
  return e;
}

// A 10x10 screen whose one frame claims 65535x65535 pixels and then holds two bytes of data.
const std::string kFramePastScreenGif("GIF89a\x0a\x00\x0a\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                      "\x2c\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x4c\x01\x00\x3b",
                                      35);

// A CMYK JPEG as image editors write it (with the Adobe marker, whose inks are stored inverted): every
// pixel holds the given stored values.
std::string make_cmyk_jpeg(int width, int height, std::array<std::uint8_t, 4> stored) {
  // The error handler has to be set before jpeg_create_compress, which may already report through
  // it. The standard handler ends the process on a libjpeg error, so this helper has no failure
  // result.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer and a zero size make jpeg_mem_dest allocate the output itself and grow it as
  // needed. The pointer and size are final only after jpeg_finish_compress, and the memory is then
  // the caller's to free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // jpeg_set_defaults derives the stored colour space from in_color_space, so the colour space
  // must be set first. For CMYK input it keeps four components and turns on the Adobe marker.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One row serves for the whole picture, with the same four samples repeated: 40 pixels make 160
  // samples. A flat picture survives lossy compression nearly unchanged, so the tests can compare
  // decoded colours closely.
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 4);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = stored[i % 4];
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The bytes are copied out before the free, since the string does not take over libjpeg's
  // malloc'd buffer.
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// The text after the last dot picks the type, or the whole name when there is no dot, and letter
// case is ignored: "a/b.JPG" gives image/jpeg and a bare "png" gives image/png. An unknown ending
// such as "gz", or an empty one as in "end.", falls back to application/octet-stream.
TEST(MediaTransform, MimeTableAndRasterTest) {
  struct Case {
    const char* name;
    const char* mime;
  } cases[] = {{"a/b.JPG", "image/jpeg"},   {"x.M4V", "video/mp4"},         {"s.opus", "audio/ogg"},
               {"notes", "application/octet-stream"}, {"a.tar.gz", "application/octet-stream"},
               {"png", "image/png"},        {"end.", "application/octet-stream"}, {"m.mkv", "video/x-matroska"}};
  for (const auto& c : cases) EXPECT_EQ(media_mime_type(c.name), c.mime) << c.name;
  // Parameters after the semicolon do not count towards the type.
  EXPECT_TRUE(is_raster_image_mime("image/png; q=1"));
  // White space of any kind around the type is not part of it.
  for (const char* mime : {"\nimage/png", "image/gif\r\n", "\t image/webp \v; q=1", "\xc2\xa0image/jpeg"})
    EXPECT_TRUE(is_raster_image_mime(mime)) << mime;
  // Unlike the file name lookup, this test is case-sensitive, so an upper-case type is not taken
  // for a raster image.
  EXPECT_FALSE(is_raster_image_mime("IMAGE/PNG"));
  EXPECT_FALSE(is_raster_image_mime("image/svg+xml"));
}

// max_px bounds the longer side and the other side follows in proportion: 400x300 at 128 gives 300
// * 128 / 400 = 96, and 300x100 at 64 gives 21.3, so 21. A side never falls below one pixel, which
// is why 1000x1 at 10 becomes 10x1. The pictures with an alpha channel come out as PNG and the
// opaque ones as JPEG, whatever format they came in.
TEST(MediaTransform, ShrinksToFitAndChoosesTheEncoding) {
  struct Case {
    std::string mime, bytes;
    std::uint32_t max_px, width, height;
    const char* out_mime;
  } cases[] = {
      {"image/jpeg", image::testing::make_jpeg(400, 300), 128, 128, 96, "image/jpeg"},
      {"image/jpeg", image::testing::make_jpeg(400, 300), 5000, 400, 300, "image/jpeg"},  // never enlarged
      {"image/png", image::testing::make_png(300, 100, PNG_COLOR_TYPE_RGB), 64, 64, 21, "image/jpeg"},
      {"image/png", image::testing::make_png(1000, 1, PNG_COLOR_TYPE_RGB), 10, 10, 1, "image/jpeg"},
      {"image/png", image::testing::make_png(64, 64, PNG_COLOR_TYPE_RGBA), 32, 32, 32, "image/png"},
      {"image/webp", image::testing::make_webp(80, 40, true), 20, 20, 10, "image/png"},  // translucent pixels
      {"image/gif", image::testing::make_gif(30, 60, 1), 30, 15, 30, "image/jpeg"},
      {"image/jpeg", make_cmyk_jpeg(40, 20, {255, 0, 0, 255}), 10, 10, 5, "image/jpeg"},
      {"image/jpeg", make_cmyk_jpeg(40, 20, {255, 0, 0, 255}), 100, 40, 20, "image/jpeg"},
      {"\nimage/png", image::testing::make_png(300, 100, PNG_COLOR_TYPE_RGB), 64, 64, 21, "image/jpeg"},
  };
  for (const auto& c : cases) {
    // The last argument is the name used for the picture when an error has to mention it.
    auto out = resize_media_image(entry_of(c.mime, c.bytes), c.max_px, "x");
    ASSERT_TRUE(out) << c.mime << " " << out.error().message;
    EXPECT_EQ(out->mime, c.out_mime) << c.mime;
    EXPECT_EQ(out->width, c.width) << c.mime;
    EXPECT_EQ(out->height, c.height) << c.mime;
    // The size is read again from the encoded bytes, so the entry's width and height are held
    // against the picture really produced and not just against each other.
    auto size = image_header_size(*out->bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
  // Returned unchanged, sharing the bytes: an animated GIF, an SVG, a video.
  for (const auto& e : {entry_of("image/gif", image::testing::make_gif(30, 30, 3)), entry_of("image/svg+xml", "<svg/>"),
                        entry_of("video/mp4", "....")}) {
    // The limit of 8 is below the GIF's 30 pixels, so an entry that comes back as it was shows
    // that the kind of media, not its size, decided.
    auto out = resize_media_image(e, 8, "x");
    ASSERT_TRUE(out);
    // These are shared pointers, so equality means the very same buffer. An equal copy would fail
    // here.
    EXPECT_EQ(out->bytes, e.bytes);
    EXPECT_EQ(out->mime, e.mime);
  }
  // Bytes that are no picture give an error and not the untouched entry, even though the type says
  // image/png.
  auto bad = resize_media_image(entry_of("image/png", "not an image"), 8, "pic.png");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().id, "MEDIA_RESIZE_IMAGE_DECODE_FAILED");
  EXPECT_EQ(bad.error().details.size(), 1u);
}

// What a picture shows once decoded: CMYK mixed into RGB, a GIF's interlaced rows in their places, and a
// GIF frame that claims more pixels than the screen and the memory limit allow refused.
TEST(MediaTransform, DecodedPixels) {
  // Samples lie row by row with no padding, so pixel (7, 3) of a 16-wide RGB picture starts at (3
  // * 16 + 7) * 3 = 165. Stepping by channels lets the same helper read RGB and RGBA; alpha is
  // left out of the result.
  auto pixel = [](const Pixels& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* v = &p.data[(static_cast<std::size_t>(y) * p.width + x) * p.channels];
    return std::array<int, 3>{v[0], v[1], v[2]};
  };
  // A difference of up to 8 per channel is allowed, because JPEG is lossy and the ink conversion
  // rounds.
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 8) return false;
    return true;
  };
  // Stored values are inverted, so 255 means no ink. Red, for example, is stored cyan times stored
  // black over 255: {255, 0, 0, 255} gives 255 for red and 0 for green and blue, while a stored
  // black of 0 turns every channel to 0.
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> stored;
    std::array<int, 3> rgb;
  } inks[] = {{"no ink", {255, 255, 255, 255}, {255, 255, 255}},
              {"magenta and yellow", {255, 0, 0, 255}, {255, 0, 0}},
              {"cyan", {0, 255, 255, 255}, {0, 255, 255}},
              {"black", {255, 255, 255, 0}, {0, 0, 0}}};
  for (const auto& c : inks) {
    auto p = decode_image(make_cmyk_jpeg(16, 8, c.stored));
    ASSERT_TRUE(p) << c.name << ": " << p.error();
    // The four stored components must come back as three, since the rest of the pipeline here is
    // checked against RGB colours.
    EXPECT_EQ(p->channels, 3u);
    EXPECT_TRUE(near(pixel(*p, 7, 3), c.rgb)) << c.name;
    // Decoded at a quarter of its size, as a shrink to 4 pixels asks.
    auto small = decode_image(make_cmyk_jpeg(16, 8, c.stored), 4, 2);
    ASSERT_TRUE(small) << c.name;
    // The picture is 16x8 and the decoder was asked for 4x2, so a width of 4 shows that the
    // reduction took place during decoding. The colour check after it makes sure that the ink
    // conversion also holds on this path.
    EXPECT_EQ(small->width, 4u);
    EXPECT_TRUE(near(pixel(*small, 1, 1), c.rgb)) << c.name;
  }
  // Four interlaced rows arrive as rows 0, 2, 1, 3; row y of the written image holds colour (x + y) % 4.
  auto gif = decode_image(image::testing::make_gif(4, 4, 1, true));
  ASSERT_TRUE(gif) << gif.error();
  const std::array<int, 3> colours[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // With four rows the interlace passes send row 0, then row 2, then rows 1 and 3. The second row
  // in the file therefore belongs on screen row 2, and the third on screen row 1.
  const int written[] = {0, 2, 1, 3};
  // At x = 0 the colour index equals the row's place in the file. Screen row 1 must show colour 2,
  // green; a decoder that ignored interlacing would show red there.
  for (std::uint32_t y = 0; y < 4; ++y) EXPECT_EQ(pixel(*gif, 0, y), colours[written[y]]) << "row " << y;
  auto plain = decode_image(image::testing::make_gif(4, 4, 1, false));
  ASSERT_TRUE(plain);
  // Column 1 shifts the pattern by one, so rows 0 to 3 show colours 1, 2, 3 and 0.
  for (std::uint32_t y = 0; y < 4; ++y) EXPECT_EQ(pixel(*plain, 1, y), colours[(1 + y) % 4]) << "row " << y;
  // An interlaced 8x8 frame at (2, 2) on a 6x6 screen, colour 3 transparent: clipped to the screen.
  const std::string past(
    "\x47\x49\x46\x38\x39\x61\x06\x00\x06\x00\x91\x00\x00\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00"
    "\xff\x21\xf9\x04\x01\x00\x00\x03\x00\x2c\x02\x00\x02\x00\x08\x00\x08\x00\x40\x02\x0f\x44\x34\x86"
    "\x97\x0c\xa8\x5a\x83\x27\x46\xe7\x28\x9d\xb3\x00\x00\x3b",
      62);
  auto clipped = decode_image(past);
  ASSERT_TRUE(clipped) << clipped.error();
  // The result has the size of the screen, not of the frame, although the frame is larger and
  // starts at (2, 2).
  EXPECT_EQ(clipped->width, 6u);
  EXPECT_EQ(clipped->height, 6u);
  // The transparent colour makes the output four channels wide, so index 3 is the alpha of pixel
  // (0, 0). Screen area that no frame covers stays fully transparent.
  EXPECT_EQ(clipped->data[3], 0) << "(0, 0) lies outside the frame";
  // The index works out as (5 * 6 + 5) * 4 + 3 = 143, the last byte of the 144 that a 6x6 RGBA
  // picture holds. It is the corner where a wrong clip would show first.
  EXPECT_EQ(clipped->data[(5 * 6 + 5) * 4 + 3], 255) << "(5, 5) is the frame's (3, 3)";
  EXPECT_EQ(pixel(*clipped, 5, 5), colours[0]);  // frame row 3 was the sixth written: (3 + 5) % 4
  auto lie = decode_image(kFramePastScreenGif);
  ASSERT_FALSE(lie);
  // The message has to name the size that the frame claims, so the refusal can be told apart from
  // ordinary broken data.
  EXPECT_NE(lie.error().find("65535x65535"), std::string::npos) << lie.error();
  // The same refusal seen one level up: the decoder's plain text error becomes the catalogued
  // resize error.
  auto refused = resize_media_image(entry_of("image/gif", kFramePastScreenGif), 64, "lie.gif");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().id, "MEDIA_RESIZE_IMAGE_DECODE_FAILED");
}

// The Lanczos filter has negative weights, so the weights of each output pixel must add up to one
// or a flat area would ripple. The ratio 90 to 31 is not whole, so the weights differ from column
// to column; 30 to 10 covers the even case.
TEST(MediaTransform, ShrinkingKeepsAFlatColourFlat) {
  Pixels p;
  p.width = 90;
  p.height = 30;
  p.channels = 3;
  p.data.assign(90 * 30 * 3, 200);
  Pixels small = resize_lanczos3(p, 31, 10);
  // 31 * 10 pixels of 3 samples each make 930 values, and the loop below requires each of them to
  // be exactly 200, with no tolerance.
  ASSERT_EQ(small.data.size(), 31u * 10 * 3);
  for (auto v : small.data) ASSERT_EQ(v, 200);
}

TEST(MediaCacheBound, EvictsTheLeastRecentlyUsedFirst) {
  MediaCache cache(100);
  // Each entry is stamped with the time of its making, so the order of the insert calls below is
  // also the order of age. A steady clock cannot step backwards and upset that order.
  auto sized = [](std::size_t n) {
    MediaEntry e;
    e.bytes = std::make_shared<const std::string>(n, 'x');
    e.last_use = std::chrono::steady_clock::now();
    return e;
  };
  cache.insert("b", sized(40));
  cache.insert("a", sized(40));
  // b went in first and would be the oldest, so this read is what saves it: get has to refresh the
  // time of last use.
  ASSERT_TRUE(cache.get("b"));  // b used after a
  cache.insert("c", sized(20));  // exactly the bound: nothing goes
  EXPECT_EQ(cache.total_bytes(), 100u);
  // 40 + 40 + 20 + 10 would make 110, over the bound of 100. Dropping a alone brings the total to
  // 70, so b, c and d stay.
  cache.insert("d", sized(10));
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_TRUE(cache.contains("b"));
  cache.insert("b", sized(5));  // a replacement counts once
  // 5 for the new b, 20 for c and 10 for d. If the old b were still counted the total would be 75.
  EXPECT_EQ(cache.total_bytes(), 35u);
}

// Accepts each state write and keeps nothing, so a Core can commit state in these tests without
// any storage behind it.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// Makes missing parent folders and replaces what the file held. The stream is a temporary, so it
// is flushed and closed at the end of the statement and the next step already sees the whole file.
void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so callers compare with the exact
// expected text.
std::string get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A Core with the media feature attached and a temporary folder to serve from. The folder is the
// first member and so the last to be destroyed, after the feature and the Core that read from it.
struct Fixture {
  test_support::TempDir tmp{"qv-media"};
  fs::path root;
  std::unique_ptr<core::Core> core;
  std::shared_ptr<MediaFeature> feature;
  std::string video;
  // The origin is the page allowed to fetch streams. Passing nullopt builds a feature with no
  // origin configured, where streams are refused but inline media still loads.
  explicit Fixture(std::optional<std::string> origin = std::string("http://page.test")) {
    root = tmp.path / "root";
    // A 1000-byte body of the repeating alphabet, so a slice taken from the wrong offset shows up:
    // byte 500 is 'g' (500 % 26 = 6) and byte 800 is 'u'. It is not a real video, since streaming
    // sends the bytes as they are.
    for (int i = 0; i < 1000; ++i) video += static_cast<char>('a' + i % 26);
    put(root / "clip.mp4", video);
    put(root / "pic.jpg", image::testing::make_jpeg(200, 100));
    // A folder with a video's name, so the extension alone would pass it as something to play.
    fs::create_directories(root / "folder.mp4");
    // Lies next to the granted root, not in it. The link made below leads to it from inside, which
    // must be refused as a path outside the root.
    put(tmp.path / "outside.mp4", "secret");
    fs::create_symlink(tmp.path / "outside.mp4", root / "escape.mp4");
    core::CoreState s;
    s.shared.apps = {core::testing::test_app("a", 1)};
    s.shared.app_versions = {core::testing::test_app_version(
        "a", 1,
        R"("requires":{"blocks":4,"modules":{"files":2}},"permissions":[{"module":"files","id":"f","access":"read","label":"F"}])")};
    // Both windows run the same app version and so declare the same permission. Just "win" gets a
    // grant, which lets tests tell a missing grant from a missing declaration, and one window's
    // handle from another's.
    s.shared.windows = {core::AppWindow{"win", "d1", "a", 1}, core::AppWindow{"other", "d1", "a", 1}};
    s.device.grants = {core::Grant{"win", "f", root.string(), "root", "t"}};
    // The state is moved into the Core, so everything in it must be set before this line. The
    // media feature is attached afterwards, to the finished Core.
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    feature = attach_media(*core, std::move(origin));
  }
  ~Fixture() {
    // Shut down explicitly while all members are still alive, before their destruction begins.
    core->shut_down();
  }
  // Sends the request through the same steps as a client's text: parsed, read as a core request,
  // run, and the reply written to JSON and parsed again. Tests therefore check the wire form of a
  // reply, while errors come back as the CoreError itself.
  Result<json::Value, CoreError> call(const std::string& text) {
    auto request = core_request::read_core_request(*json::parse(text));
    EXPECT_TRUE(request) << text;
    auto reply = core::run_core_request(*core, std::move(*request));
    if (!reply) return Err(reply.error());
    return *json::parse(core_request::write_core_response(*reply));
  }
  // The path and window are pasted into the JSON unescaped, so they must not hold quotes or
  // backslashes.
  Result<json::Value, CoreError> open(const std::string& path, const std::string& window = "win") {
    return call(R"({"op":"data.media.open","window_id":")" + window + R"(","media":{"permission":"f","path":")" + path +
                "\"}}");
  }
};

TEST(MediaLoad, FilesThroughTheGrantWithTheCache) {
  Fixture f;
  auto full = f.call(R"({"op":"data.media","window_id":"win","media":{"permission":"f","path":"pic.jpg"}})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->at("media").at("mime").as_string(), "image/jpeg");
  EXPECT_EQ(full->at("media").at("width").as_uint(), 200u);
  // The full picture was just loaded, and the same path with a bound must still give a shrunk one:
  // 200x100 at 50 becomes 50x25.
  auto small = f.call(R"({"op":"data.media","window_id":"win","media":{"permission":"f","path":"pic.jpg"},"max_px":50})");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->at("media").at("width").as_uint(), 50u);
  EXPECT_EQ(small->at("media").at("height").as_uint(), 25u);
  // This request is wrong twice, with a zero bound and an undeclared permission. The options error
  // must win, which fixes the order of the checks; the next request drops the bound and then
  // reaches the permission error.
  auto zero = f.call(R"({"op":"data.media","window_id":"win","media":{"permission":"nope","path":"pic.jpg"},"max_px":0})");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().id, "MEDIA_LOAD_OPTIONS_INVALID");
  auto undeclared = f.call(R"({"op":"data.media","window_id":"win","media":{"permission":"nope","path":"pic.jpg"}})");
  EXPECT_EQ(undeclared.error().id, "MEDIA_LOAD_PERMISSION_NOT_DECLARED");
  auto escape = f.call(R"({"op":"data.media","window_id":"win","media":{"permission":"f","path":"escape.mp4"}})");
  EXPECT_EQ(escape.error().id, "FILE_PATH_OUTSIDE_ROOT");
  // The app in this window declares "f" too, but no folder was granted to the window, so the
  // answer differs from that for an undeclared permission.
  auto nogrant = f.call(R"({"op":"data.media","window_id":"other","media":{"permission":"f","path":"pic.jpg"}})");
  EXPECT_EQ(nogrant.error().id, "FILE_ACCESS_FOLDER_NOT_CHOSEN");
  // 20 * 1024 * 1024 is 20971520, so this file is one byte over the limit. Its content does not
  // matter, because the size is what gets it refused.
  put(f.root / "big.png", std::string(20971521, 'x'));
  auto big = f.call(R"({"op":"data.media","window_id":"win","media":{"permission":"f","path":"big.png"}})");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().id, "MEDIA_LOAD_DATA_TOO_LARGE");
  EXPECT_NE(big.error().message.find("20MB"), std::string::npos);
  // A picture opened for playback comes back inline, as data.media answers it.
  auto pic = f.open("pic.jpg");
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->at("playback").at("kind").as_string(), "inline");
}

// One file reached under several names (a link beside it, its own name): each name gets the type its
// own extension gives, and a picture is shrunk under every name that names a picture, whichever name
// was loaded first.
TEST(MediaLoad, OneFileUnderSeveralNamesKeepsEachNamesType) {
  // photo.dat holds a JPEG, and both links lead to it. The type must follow the name asked for,
  // not the name of the file reached nor the content, so the plain .dat stays
  // application/octet-stream and is passed on whole even with max_px 50.
  Fixture f;
  put(f.root / "photo.dat", image::testing::make_jpeg(200, 100));
  fs::create_symlink("photo.dat", f.root / "photo.jpg");
  fs::create_symlink("photo.dat", f.root / "photo.MP4");
  struct Case {
    const char* path;
    std::optional<int> max_px;
    const char* mime;
    std::optional<unsigned> width;  // none when the bytes are passed on as they are
  } cases[] = {
      {"photo.dat", 50, "application/octet-stream", std::nullopt},
      {"photo.jpg", 50, "image/jpeg", 50u},
      {"photo.MP4", std::nullopt, "video/mp4", std::nullopt},
      {"photo.jpg", std::nullopt, "image/jpeg", 200u},
      {"photo.dat", std::nullopt, "application/octet-stream", std::nullopt},
  };
  // All cases share one fixture and so one cache, and their order matters: photo.dat is loaded
  // first, and photo.jpg must still come back as a JPEG shrunk to 50 and not as the untyped bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.max_px ? " max_px " + std::to_string(*c.max_px) : ""));
    auto got = f.call(R"({"op":"data.media","window_id":"win","media":{"permission":"f","path":")" +
                      std::string(c.path) + "\"}" + (c.max_px ? R"(,"max_px":)" + std::to_string(*c.max_px) : "") +
                      "}");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->at("media").at("mime").as_string(), std::string(c.mime));
    if (c.width) {
      EXPECT_EQ(got->at("media").at("width").as_uint(), *c.width);
    }
  }
}

// What curl got back. A status of 0 means that no HTTP answer was obtained at all, for example
// when the connection failed.
struct CurlReply {
  int status = 0;
  // The head is kept in lower case, names and values alike, so tests must search it with
  // lower-case text. The body is kept byte for byte.
  std::string head, body;
};

// Runs curl once and collects the answer. The extra arguments go before the address, and the
// temporary folder that takes the output is gone when the function returns.
CurlReply curl(const std::string& url, const std::vector<std::string>& args) {
  test_support::TempDir tmp{"qv-curl"};
  // Body and head go to separate files, so a binary body cannot be confused with header text. No
  // option turns HTTP errors into failures, so a 404 or 416 still exits with 0 and its status is
  // read below.
  std::vector<std::string> command{"curl", "-s", "-o", (tmp.path / "body").string(), "-D", (tmp.path / "head").string()};
  command.insert(command.end(), args.begin(), args.end());
  command.push_back(url);
  CurlReply r;
  if (test_support::run_program(command, {}).status != 0) return r;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  r.head = slurp(tmp.path / "head");
  r.body = slurp(tmp.path / "body");
  // The status starts after "HTTP/1.1 ", which is 9 characters, and takes 3: "HTTP/1.1 206 Partial
  // Content" gives 206. The length check keeps substr and stoi away from an empty or cut-off head.
  if (r.head.size() > 12) r.status = std::stoi(r.head.substr(9, 3));
  for (auto& c : r.head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// A picture is decoded by what its bytes hold, and bytes that hold none are refused only when shrinking.
TEST(MediaLoad, PicturesThatDoNotDecode) {
  // Four files with picture names whose bytes are wrong in different ways, plus a pipe. Without
  // max_px the bytes are not decoded, so a broken file loads with the type of its name; with
  // max_px the decoder has to face them.
  Fixture f;
  put(f.root / "broken.png", "no picture in here");
  // The content is a JPEG under a .png name. Shrinking goes by the bytes, so it succeeds and the
  // result is typed image/jpeg.
  put(f.root / "jpeg-named.png", image::testing::make_jpeg(200, 100));
  put(f.root / "cut.jpg", image::testing::make_jpeg(200, 100).substr(0, 40));
  put(f.root / "frame-past-screen.gif", kFramePastScreenGif);
  // Opening a pipe for reading normally waits for a writer, so the load must turn this one down
  // without waiting. Otherwise the test would hang here and not fail.
  ASSERT_EQ(::mkfifo((f.root / "pipe.png").c_str(), 0600), 0);  // nothing ever writes to it
  struct Case {
    const char* path;
    const char* max_px;  // "" for none
    const char* id;      // "" for a loaded picture
    const char* mime;
  } cases[] = {
      {"broken.png", "64", "MEDIA_RESIZE_IMAGE_DECODE_FAILED", ""},
      {"cut.jpg", "64", "MEDIA_RESIZE_IMAGE_DECODE_FAILED", ""},
      {"frame-past-screen.gif", "64", "MEDIA_RESIZE_IMAGE_DECODE_FAILED", ""},
      {"frame-past-screen.gif", "", "", "image/gif"},
      {"pipe.png", "", "MEDIA_LOAD_FILE_READ_FAILED", ""},
      {"broken.png", "", "", "image/png"},
      {"jpeg-named.png", "64", "", "image/jpeg"},
  };
  for (const auto& c : cases) {
    std::string req = R"({"op":"data.media","window_id":"win","media":{"permission":"f","path":")" +
                      std::string(c.path) + "\"}";
    // An empty string leaves max_px out of the request, which is different from sending a zero.
    if (*c.max_px) req += std::string(R"(,"max_px":)") + c.max_px;
    auto r = f.call(req + "}");
    if (*c.id) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().id, c.id) << c.path;
      // The message must name the file as the app asked for it, so that a reader can tell which
      // picture failed.
      EXPECT_NE(r.error().message.find(c.path), std::string::npos) << r.error().message;
      EXPECT_EQ(r.error().details.size(), 1u) << c.path;
      continue;
    }
    ASSERT_TRUE(r) << c.path << " " << r.error().message;
    EXPECT_EQ(r->at("media").at("mime").as_string(), c.mime) << c.path;
  }
}

TEST(MediaStreams, AVideoServedWithRangesToCurl) {
  if (!test_support::on_path("curl")) GTEST_SKIP() << "curl is not installed";
  Fixture f;
  auto opened = f.open("clip.mp4");
  ASSERT_TRUE(opened) << opened.error().message;
  const json::Value& pb = opened->at("playback");
  ASSERT_EQ(pb.at("kind").as_string(), "stream");
  EXPECT_EQ(pb.at("mime").as_string(), "video/mp4");
  const std::string url(pb.at("url").as_string());
  const std::string handle(pb.at("handle").as_string());
  EXPECT_EQ(handle.size(), 36u);
  // The last segment of the address is the token: 64 lower-case hex digits, which is 256 bits.
  const std::string token = url.substr(url.rfind('/') + 1);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string origin = "Origin: http://page.test";

  // The streams are served on a thread of their own, named for them.
  std::set<std::string> threads;
  // Linux lists each thread of the process as a folder here, with its name in the file "comm". The
  // kernel keeps 15 characters of a thread name, and "media-stream" with its 12 fits.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads.insert(name);
  }
  EXPECT_TRUE(threads.contains("media-stream"));

  // Without a Range header the answer is 200 with the whole body, and it announces byte ranges so
  // that a player knows it may seek.
  auto whole = curl(url, {"-H", origin});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, f.video);
  EXPECT_NE(whole.head.find("content-length: 1000"), std::string::npos);
  EXPECT_NE(whole.head.find("access-control-allow-origin: http://page.test"), std::string::npos);
  EXPECT_NE(whole.head.find("accept-ranges: bytes"), std::string::npos);

  // Ranges over a 1000-byte file, whose last byte is number 999. An end past the file is cut back,
  // so 500-2000 yields 500 bytes. "-200" means the last 200, from byte 800, and "-2000" is the
  // whole file. A start at 1000 or a suffix of 0 selects nothing and gives 416. A backwards range
  // is a 400, while several ranges or an unknown unit are ignored and the whole file is sent.
  struct Case {
    const char* range;
    int status;
    const char* content_range;
    std::size_t first, length;
  } cases[] = {
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},   {"bytes=500-2000", 206, "bytes 500-999/1000", 500, 500},
      {"bytes=-200", 206, "bytes 800-999/1000", 800, 200}, {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},        {"bytes=-0", 416, "bytes */1000", 0, 0},
      {"bytes=5-1", 400, nullptr, 0, 0},                 {"bytes=0-1,5-6", 200, nullptr, 0, 1000},
      {"Bytes=0-1", 200, nullptr, 0, 1000},
  };
  for (const auto& c : cases) {
    auto r = curl(url, {"-H", origin, "-H", std::string("Range: ") + c.range});
    EXPECT_EQ(r.status, c.status) << c.range;
    // A null content_range means that the header is not checked for this case.
    if (c.content_range) EXPECT_NE(r.head.find(std::string("content-range: ") + c.content_range), std::string::npos) << c.range << r.head;
    if (c.status == 200 || c.status == 206) EXPECT_EQ(r.body, f.video.substr(c.first, c.length)) << c.range;
  }
  // Only the page's origin, exactly.
  EXPECT_EQ(curl(url, {}).status, 403);
  // The origin is compared letter by letter, so a different case in the host name is enough for a
  // 403.
  EXPECT_EQ(curl(url, {"-H", "Origin: http://PAGE.test"}).status, 403);
  // HEAD: headers only, announcing the whole length, with or without a Range header.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-H", "Range: bytes=0-9"}}) {
    std::vector<std::string> args = {"-H", origin, "-I"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto head = curl(url, args);
    EXPECT_EQ(head.status, 200) << extra.size();
    EXPECT_NE(head.head.find("content-length: 1000"), std::string::npos) << head.head;
    // The leading newline ties the match to the start of a header line, so the words content-range
    // inside another header's value would not count.
    EXPECT_EQ(head.head.find("\ncontent-range:"), std::string::npos) << head.head;
  }
  // A preflight for Range passes; one for another header does not.
  EXPECT_EQ(curl(url, {"-H", origin, "-X", "OPTIONS", "-H", "Access-Control-Request-Method: GET", "-H",
                       "Access-Control-Request-Headers: Range"})
                .status,
            204);
  // One header outside the allowed ones refuses the whole preflight, even though Range is listed
  // beside it. The lower-case "range" does not cause the refusal, since header names have no case.
  EXPECT_EQ(curl(url, {"-H", origin, "-X", "OPTIONS", "-H", "Access-Control-Request-Method: GET", "-H",
                       "Access-Control-Request-Headers: range, x-other"})
                .status,
            403);
  // A refused method is recorded on the stream for the page to ask about.
  auto post = curl(url, {"-H", origin, "-X", "POST"});
  EXPECT_EQ(post.status, 405);
  auto status = f.call(R"({"op":"data.media.status","window_id":"win","handle":")" + handle + "\"}");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->at("error").at("id").as_string(), "MEDIA_STREAM_METHOD_UNSUPPORTED");
  // This window runs the same app, but the handle belongs to the window that opened it.
  EXPECT_EQ(f.call(R"({"op":"data.media.status","window_id":"other","handle":")" + handle + "\"}").error().id,
            "MEDIA_STREAM_HANDLE_OWNER_MISMATCH");
  // A changed file is refused.
  put(f.root / "clip.mp4", f.video + "more");
  // The file grew from 1000 to 1004 bytes after the stream was opened. A conflict is reported,
  // because a player mixing ranges from both contents would get a damaged file.
  EXPECT_EQ(curl(url, {"-H", origin}).status, 409);
  // Closing ends the address; a second close changes nothing.
  ASSERT_TRUE(f.call(R"({"op":"data.media.close","window_id":"win","handle":")" + handle + "\"}"));
  ASSERT_TRUE(f.call(R"({"op":"data.media.close","window_id":"win","handle":")" + handle + "\"}"));
  EXPECT_EQ(curl(url, {"-H", origin}).status, 404);
  // Closing again is harmless, but asking for the status of a closed handle is an error: the
  // handle is gone along with its address.
  EXPECT_EQ(f.call(R"({"op":"data.media.status","window_id":"win","handle":")" + handle + "\"}").error().id,
            "MEDIA_STREAM_HANDLE_INVALID");
  // The token's path is cut off and replaced, so this asks the same server for something outside
  // /media/.
  EXPECT_EQ(curl(url.substr(0, url.rfind("/media/")) + "/other", {"-H", origin}).status, 404);
}

// A body that is cancelled (as the server does when its peer leaves while the body waits) ends, and
// nothing else does: another body of the same stream goes on, and later requests are served whole.
TEST(MediaStreams, ACancelledBodyEndsOnlyItself) {
  if (!test_support::on_path("curl")) GTEST_SKIP() << "curl is not installed";
  Fixture f;
  auto opened = f.open("clip.mp4");
  ASSERT_TRUE(opened) << opened.error().message;
  const std::string url(opened->at("playback").at("url").as_string());
  std::shared_ptr<MediaStream> stream;
  {
    // The server thread can reach this map as well, so it is read under its lock. The copied
    // shared pointer keeps the stream alive once the lock is released.
    std::lock_guard lock(f.feature->streams_mu);
    ASSERT_EQ(f.feature->streams.size(), 1u);
    stream = f.feature->streams.begin()->second;
  }
  // Each call makes a fresh body over all 1000 bytes of the same stream, without going through the
  // HTTP server.
  auto body = [&] { return f.feature->with_body(http::Response{}, stream, 0, f.video.size()).stream; };
  // Runs one read to its end and returns the chunk, or nothing when the body has ended or the read
  // threw. The callback writes to local variables, so it must have run before the lambda returns;
  // the check on ended makes sure of that.
  auto next = [](http::ChunkStream& s) {
    std::optional<std::string> got;
    bool ended = false;
    http::spawn(s.next(), [&](std::optional<std::optional<std::string>> v, std::exception_ptr) {
      if (v) got = std::move(*v);
      ended = true;
    });
    EXPECT_TRUE(ended);  // a file body reads at once
    return got;
  };
  // Both bodies exist before either is cancelled, so anything they wrongly shared through the
  // stream would show in the second one.
  auto cancelled = body(), other = body();
  ASSERT_TRUE(cancelled && other);
  EXPECT_TRUE(cancelled->cancel());
  EXPECT_FALSE(next(*cancelled));
  // The untouched body delivers the entire file in this single chunk.
  EXPECT_EQ(next(*other), f.video);
  auto whole = curl(url, {"-H", "Origin: http://page.test"});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, f.video);
}

TEST(MediaStreams, OpeningRefusals) {
  Fixture f;
  EXPECT_EQ(f.open("folder.mp4").error().id, "MEDIA_STREAM_FILE_NOT_REGULAR");
  EXPECT_EQ(f.open("escape.mp4").error().id, "FILE_PATH_OUTSIDE_ROOT");
  EXPECT_EQ(f.open("gone.mp4").error().id, "FILE_PATH_NOT_FOUND");
  // Opening the same file twice makes two streams with separate addresses, so closing one need not
  // end the other.
  auto a = f.open("clip.mp4"), b = f.open("clip.mp4");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->at("playback").at("url").as_string(), b->at("playback").at("url").as_string());
  Fixture unconfigured(std::nullopt);
  EXPECT_EQ(unconfigured.open("clip.mp4").error().id, "MEDIA_STREAM_ORIGIN_NOT_CONFIGURED");
  EXPECT_TRUE(unconfigured.open("pic.jpg"));  // inline media needs no server
}

// What a stream's file becomes after it was opened decides each later request, and the page can ask why.
TEST(MediaStreams, SourceChangesAfterOpening) {
  if (!test_support::on_path("curl")) GTEST_SKIP() << "curl is not installed";
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> change;
    int status;
    const char* id;
  } cases[] = {
      {"removed", [](const fs::path& p) { fs::remove(p); }, 404, "FILE_PATH_NOT_FOUND"},
      {"now a folder", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }, 400,
       "MEDIA_STREAM_FILE_NOT_REGULAR"},
      {"now a link to another file of the folder",
       [](const fs::path& p) { fs::remove(p); fs::create_symlink(p.parent_path() / "other.mp4", p); }, 400,
       "MEDIA_STREAM_FILE_NOT_REGULAR"},
      {"rewritten with the same length", [](const fs::path& p) {
         // The old times are read before the file is rewritten, because the write itself moves
         // them.
         struct stat st {};
         ::stat(p.c_str(), &st);
         std::string same(static_cast<std::size_t>(st.st_size), 'z');
         put(p, same);
         // The length stays at 1000, so the time is what gives the change away. Setting it five
         // seconds after the old one makes the difference certain, even when the test runs faster
         // than the file system's clock ticks. UTIME_OMIT leaves the access time alone.
         struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       }, 409, "MEDIA_STREAM_FILE_CHANGED"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, because the change destroys the clip that the stream was opened
    // on.
    Fixture f;
    // Holds the same bytes as the clip, so when the clip becomes a link to it, the refusal is
    // about the link and not about different content.
    put(f.root / "other.mp4", f.video);
    auto opened = f.open("clip.mp4");
    ASSERT_TRUE(opened) << c.name;
    const std::string url(opened->at("playback").at("url").as_string());
    const std::string handle(opened->at("playback").at("handle").as_string());
    c.change(f.root / "clip.mp4");
    // With no data to send, -G is a plain GET, and -I sends HEAD. Both must give the same verdict
    // on the file.
    for (const char* method : {"-G", "-I"}) {
      auto r = curl(url, {"-H", "Origin: http://page.test", method});
      EXPECT_EQ(r.status, c.status) << c.name << " " << method;
      // A refusal carries no CORS header, so a browser hides the answer from the page's script.
      // That is why the reason is asked for through data.media.status below.
      EXPECT_EQ(r.head.find("access-control-allow-origin"), std::string::npos) << c.name;
    }
    auto status = f.call(R"({"op":"data.media.status","window_id":"win","handle":")" + handle + "\"}");
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(status->at("error").at("id").as_string(), c.id) << c.name;
  }
}

// A stream server whose listener fails has ended its serving: it is not handed out again, every later
// stream is refused with the failure, and media sent inline still loads.
TEST(MediaStreams, AServerWhoseServingEndedStaysStopped) {
  Fixture f;
  auto opened = f.open("clip.mp4");
  ASSERT_TRUE(opened) << opened.error().message;
  const std::string url(opened->at("playback").at("url").as_string());
  const std::string port = url.substr(std::string("http://127.0.0.1:").size(), url.find("/media/") - 17);
  ASSERT_TRUE(test_support::shut_down_listener(static_cast<std::uint16_t>(std::stoi(port))));
  // Declared outside the polling lambda so that the last answer is still there to print if the
  // refusal never comes.
  Result<json::Value, CoreError> later = f.open("clip.mp4");
  // The serving thread notices the dead listener a little later, so opens may still succeed for a
  // moment. The test polls until the first refusal.
  EXPECT_TRUE(test_support::eventually([&] { return !(later = f.open("clip.mp4")); }))
      << json::to_string(later->at("playback"));
  // Asked twice to show that the refusal lasts: a failed open must not start a new server for the
  // next one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = f.open("clip.mp4");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().id, "MEDIA_STREAM_SERVER_STOPPED");
    // The tail of the message is the system's own text for EINVAL, which accept returns on Linux
    // for a socket that no longer listens.
    EXPECT_EQ(refused.error().message, "이 PC의 미디어 전송이 중단되었습니다. 쉘을 다시 시작해 주세요. 원인: Invalid argument");
  }
  // Pictures are answered inline and need no stream server.
  EXPECT_TRUE(f.open("pic.jpg"));
}

// A link inside the granted folder is not a file to play, even when it points at one there.
TEST(MediaStreams, ALinkIsNotOpenedAsAStream) {
  Fixture f;
  fs::create_symlink(f.root / "clip.mp4", f.root / "link.mp4");
  auto opened = f.open("link.mp4");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().id, "MEDIA_STREAM_FILE_NOT_REGULAR");
  // The error names the link that was asked for, not the file it leads to.
  EXPECT_NE(opened.error().message.find("「link.mp4」"), std::string::npos) << opened.error().message;
}

// A file that shrinks while it is sent ends the body early, and the page can ask what happened.
TEST(MediaStreams, AFileThatShrinksWhileSent) {
  Fixture f;
  // 64 MiB, or 67108864 bytes, far more than the socket buffers are expected to hold. The server
  // therefore cannot finish sending while the test is not reading.
  const std::uint64_t big = 64u << 20;
  {
    std::ofstream out(f.root / "long.mp4", std::ios::binary);
    // Seeking to the last byte and writing only that one gives the file its full length at once,
    // with the rest reading as zeros.
    out.seekp(static_cast<std::streamoff>(big - 1));
    out.put('x');
  }
  auto opened = f.open("long.mp4");
  ASSERT_TRUE(opened) << opened.error().message;
  const std::string url(opened->at("playback").at("url").as_string());
  const std::string handle(opened->at("playback").at("handle").as_string());
  const std::string port = url.substr(std::string("http://127.0.0.1:").size(), url.find("/media/") - 17);
  // A bare socket is used in place of curl, because the test has to stop reading right after the
  // head, shrink the file, and only then go on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The request target is the path from "/media/" on, and the Origin header is needed or the
  // server would answer 403.
  const std::string req = "GET " + url.substr(url.find("/media/")) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://page.test\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  std::string got;
  char buf[65536];
  // Reads up to the blank line that ends the head. The same reads may already bring in part of the
  // body, which stays in got and is counted later.
  while (got.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got.substr(0, 200);
  // Cuts the file to 1000 bytes while the server still has most of it to send, so a later read
  // finds no data where the opened length promised some.
  fs::resize_file(f.root / "long.mp4", 1000);
  std::uint64_t total = got.size();
  // Reads until the server closes the connection. The status line has already gone out as 200, so
  // ending early is the only sign of failure left on this connection.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) total += static_cast<std::uint64_t>(n);
  ::close(fd);
  // The total even includes the head, so staying below the file's length proves that the body was
  // cut short.
  EXPECT_LT(total, big);
  auto status = f.call(R"({"op":"data.media.status","window_id":"win","handle":")" + handle + "\"}");
  ASSERT_TRUE(status);
  // The failure happened after the answer had begun, so it has to be found on the stream itself,
  // recorded there for the page.
  ASSERT_TRUE(status->at("error").is_object()) << json::to_string(*status);
  EXPECT_EQ(status->at("error").at("id").as_string(), "MEDIA_LOAD_FILE_READ_FAILED");
  EXPECT_NE(json::to_string(status->at("error").at("details")).find("파일을 끝까지 읽지 못했습니다"), std::string::npos)
      << json::to_string(*status);
}

// The reading of the header without a server. Absent covers a missing header as well as another
// unit or several ranges, and the whole file is then sent. Invalid is a malformed single range,
// including spaces, signs and numbers too large for 64 bits. Any range of an empty file is
// Unsatisfiable. The bounds are inclusive: "-3" of 10 bytes gives 7 to 9.
TEST(MediaStreams, RangeHeaderReading) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t size;
    RangeRequest::Kind kind;
    std::uint64_t first, last;
  } cases[] = {
      {std::nullopt, 10, RangeRequest::Absent, 0, 0},     {"bytes", 10, RangeRequest::Absent, 0, 0},
      {"items=0-1", 10, RangeRequest::Absent, 0, 0},      {"bytes=0-1,3-4", 10, RangeRequest::Absent, 0, 0},
      {"bytes=-", 10, RangeRequest::Invalid, 0, 0},       {"bytes=", 10, RangeRequest::Invalid, 0, 0},
      {"bytes= 1-2", 10, RangeRequest::Invalid, 0, 0},    {"bytes=+1-2", 10, RangeRequest::Invalid, 0, 0},
      {"bytes=ab", 10, RangeRequest::Invalid, 0, 0},      {"bytes=99999999999999999999-", 10, RangeRequest::Invalid, 0, 0},
      {"bytes=0-0", 0, RangeRequest::Unsatisfiable, 0, 0}, {"bytes=2-5", 10, RangeRequest::Satisfiable, 2, 5},
      {"bytes=-3", 10, RangeRequest::Satisfiable, 7, 9},
  };
  for (const auto& c : cases) {
    auto r = parse_media_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header.value_or("(none)");
    // The bounds carry a meaning just for a satisfiable range, so the zeros listed for the other
    // kinds are not compared.
    if (c.kind == RangeRequest::Satisfiable) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}


// The linked server's asset route, standing in for the HTTP exchange: each asset id answers as listed.
class FakeAssetServer : public core::RegistryClient {
 public:
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& request) override {
    std::lock_guard lock(mu);
    // Refused requests are counted too, so a count that stays at 0 proves that the server was not
    // asked at all.
    ++calls;
    urls.push_back(request.url);
    // The slash after the id keeps one id from matching a longer one that starts the same way. The
    // version that follows it is not looked at here; a test that cares checks the recorded
    // address.
    for (const auto& [id, reply] : replies)
      if (request.url.find("/api/device/assets/" + id + "/") != std::string::npos) return reply;
    return core::HttpReply{404, {}, "{}"};
  }
  // Makes the asset available from now on, replacing any earlier answer for the same id. The etag
  // is the quoted SHA-256 of the bytes, so the headers and the body agree.
  void serve(const std::string& id, const std::string& bytes, std::string mime) {
    core::HttpReply r;
    r.status = 200;
    r.headers = {{"etag", "\"" + digest::sha256_hex(bytes) + "\""}, {"content-type", std::move(mime)}};
    r.body = bytes;
    replies[id] = std::move(r);
  }
  std::mutex mu;
  int calls = 0;
  std::vector<std::string> urls;
  std::map<std::string, core::HttpReply> replies;
};

// Stands in for the shell's save dialog: it records what it was asked and answers with a path set
// beforehand.
class SaveHost : public core::ShellHost {
 public:
  std::optional<fs::path> host_pick_save_path(const std::string& name, const std::string& mime) override {
    asked.emplace_back(name, mime);
    return save_to;
  }
  // Empty means that the user cancels the dialog, which is how each test starts.
  std::optional<fs::path> save_to;
  std::vector<std::pair<std::string, std::string>> asked;
};

// An app "pics" that declares a built-in picture, a server picture and an icon, and may draw app icons.
struct AssetFixture : Fixture {
  std::shared_ptr<FakeAssetServer> server = std::make_shared<FakeAssetServer>();
  std::shared_ptr<SaveHost> host = std::make_shared<SaveHost>();
  // The base constructor has already built the Core and attached the media feature, so the fake
  // server and the dialog are put in afterwards. No link is set yet, so tests start unconnected.
  AssetFixture() {
    core->set_registry(server);
    core->set_host(host);
    (void)core->commit_state<bool>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<bool, CoreError> {
      // The declarations shared by the four apps below. They differ in their icon, and the
      // versions here are what the icon references and the requests are held against.
      const std::string assets =
          R"("assets":[{"id":"builtin-weather-clear","version":1},{"id":"photo","version":2},{"id":"logo","version":3},)"
          R"({"id":"builtin-agent-client","version":3}])";
      s.shared.apps.push_back(core::testing::test_app("pics", 1));
      // The one app here with a store permission, which it needs in order to draw the icons of
      // other apps.
      s.shared.app_versions.push_back(core::testing::test_app_version(
          "pics", 1, assets + R"(,"icon":{"asset":"builtin-weather-clear","version":1},"permissions":[{"module":"store","id":"s","label":"S"}])"));
      s.shared.apps.push_back(core::testing::test_app("bad-icon", 1));
      // The icon asks for version 2 of "logo", while the assets declare version 3.
      s.shared.app_versions.push_back(core::testing::test_app_version(
          "bad-icon", 1, assets + R"(,"icon":{"asset":"logo","version":2})"));
      s.shared.apps.push_back(core::testing::test_app("no-icon", 1));
      s.shared.app_versions.push_back(core::testing::test_app_version("no-icon", 1, assets));
      s.shared.apps.push_back(core::testing::test_app("odd-icon", 1));
      // The icon names an asset that is not in the declared list at all.
      s.shared.app_versions.push_back(core::testing::test_app_version(
          "odd-icon", 1, assets + R"(,"icon":{"asset":"missing","version":1})"));
      s.shared.windows.push_back(core::AppWindow{"pw", "d1", "pics", 1});
      return true;
    });
  }
  // Connects the device to the fake server. Another token makes it another link, even at the same
  // address.
  void link(std::string token) {
    core::LinkFile l;
    l.server_url = "https://server.test";
    l.token = std::move(token);
    core->set_current_link(l);
  }
  // For tests that care about the outcome alone: "ok", the error's id, or an empty string when the
  // error has none.
  std::string id_of(const std::string& text) {
    auto r = call(text);
    return r ? "ok" : r.error().id.value_or("");
  }
};

// The reference is a complete JSON object, and extra, if given, must begin with its own comma. The
// window is that of the app "pics".
std::string media_req(const std::string& ref, const std::string& extra = "") {
  return R"({"op":"data.media","window_id":"pw","media":)" + ref + extra + "}";
}

TEST(MediaAssets, BuiltInAndServerAssetsWithTheirChecks) {
  AssetFixture f;
  // A built-in asset comes as the program carries it, never shrunk.
  auto builtin = f.call(media_req(R"({"asset":"builtin-weather-clear"})", R"(,"max_px":16)"));
  ASSERT_TRUE(builtin) << builtin.error().message;
  EXPECT_EQ(builtin->at("media").at("mime").as_string(), "image/svg+xml");
  // The SVG is answered without a width, and max_px did not turn it into a raster picture.
  EXPECT_TRUE(builtin->at("media").at("width").is_null());
  EXPECT_EQ(f.id_of(media_req(R"({"asset":"nothing"})")), "MEDIA_LOAD_ASSET_NOT_DECLARED");
  // The app declares version 2 of "photo", so asking for version 1 is refused before anything is
  // fetched.
  EXPECT_EQ(f.id_of(media_req(R"({"asset":"photo","version":1})")), "MEDIA_LOAD_ASSET_VERSION_MISMATCH");

  // A server asset needs a link; with one it is downloaded once and then served from the cache.
  EXPECT_EQ(f.id_of(media_req(R"({"asset":"photo"})")), "MEDIA_LOAD_SERVER_NOT_CONNECTED");
  // Without a link the load fails before any request goes out.
  EXPECT_EQ(f.server->calls, 0);
  f.server->serve("photo", image::testing::make_png(40, 20, PNG_COLOR_TYPE_RGB), "image/png");
  f.link("t1");
  // A built-in asset of the catalogue whose data this program does not carry is refused at once, linked
  // or not: the server is never asked for it.
  EXPECT_EQ(f.id_of(media_req(R"({"asset":"builtin-agent-client","version":3})")), "MEDIA_LOAD_BUNDLED_ASSET_MISSING");
  EXPECT_EQ(f.server->calls, 0);
  auto photo = f.call(media_req(R"({"asset":"photo","version":2})"));
  ASSERT_TRUE(photo) << photo.error().message;
  EXPECT_EQ(photo->at("media").at("width"), json::Value(40));
  EXPECT_EQ(photo->at("media").at("mime").as_string(), "image/png");
  // Without a version the declared one is used. The shrunk picture is made from the copy already
  // fetched, so the count below stays at 1.
  auto small = f.call(media_req(R"({"asset":"photo"})", R"(,"max_px":10)"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->at("media").at("width"), json::Value(10));
  EXPECT_EQ(f.server->calls, 1);
  ASSERT_FALSE(f.server->urls.empty());
  EXPECT_EQ(f.server->urls[0], "https://server.test/api/device/assets/photo/2");
  // Another link is another scope: the same asset is fetched again.
  f.link("t2");
  ASSERT_TRUE(f.call(media_req(R"({"asset":"photo"})")));
  EXPECT_EQ(f.server->calls, 2);
  // A refused download.
  auto refused = f.call(media_req(R"({"asset":"logo"})"));
  // "logo" was never given to the fake server, which answers 404, and that becomes the rejected
  // status here.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().id, "MEDIA_LOAD_ASSET_DOWNLOAD_STATUS_REJECTED");
  EXPECT_EQ(refused.error().details.size(), 1u);
}

TEST(MediaAssets, AppIconsAndIconReferences) {
  AssetFixture f;
  auto icon = f.call(R"({"op":"app.icon","app_id":"pics","app_version":1})");
  ASSERT_TRUE(icon) << icon.error().message;
  EXPECT_EQ(icon->at("media").at("mime").as_string(), "image/svg+xml");
  // An app without an icon is not an error: the call succeeds with null media.
  auto none = f.call(R"({"op":"app.icon","app_id":"no-icon","app_version":1})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->at("media").is_null());
  struct Case {
    std::string request, id, message;
  };
  const std::vector<Case> cases = {
      {R"({"op":"app.icon","app_id":"ghost","app_version":1})", "APP_ICON_APP_NOT_INSTALLED",
       "앱 ID ghost: 이 기기에 설치되어 있지 않아 아이콘을 불러오지 못했습니다. 앱을 다시 설치하세요."},
      {R"({"op":"app.icon","app_id":"pics","app_version":7})", "APP_ICON_APP_VERSION_NOT_FOUND",
       "앱 ID pics, 7판: 이 기기에 해당 앱 정의가 없어 아이콘을 불러오지 못했습니다. 앱을 다시 설치하세요."},
      {R"({"op":"app.icon","app_id":"bad-icon","app_version":1})", "APP_ICON_VERSION_MISMATCH",
       "앱 ID bad-icon, 아이콘 자산 logo 2판: assets에는 3판이 선언되어 있습니다. SVG, PNG 또는 WebP 자산의 두 판을 같게 고치세요."},
      {R"({"op":"app.icon","app_id":"odd-icon","app_version":1})", "APP_ICON_ASSET_UNDECLARED", ""},
      // A window's app draws other apps' icons only with a store permission, and only declared ones.
      {media_req(R"({"app_icon":"no-icon","app_version":1})"), "MEDIA_LOAD_APP_ICON_NOT_DECLARED", ""},
      {R"({"op":"data.media","window_id":"win","media":{"app_icon":"pics","app_version":1}})",
       "MEDIA_LOAD_APP_ICON_STORE_PERMISSION_MISSING", ""},
  };
  for (const auto& c : cases) {
    auto r = f.call(c.request);
    ASSERT_FALSE(r) << c.request;
    EXPECT_EQ(r.error().id, c.id) << c.request;
    // An empty message in the table means that the wording is not checked for this case.
    if (!c.message.empty()) EXPECT_EQ(r.error().message, c.message);
  }
  // The request that must work: the window's app has the store permission, and the other app
  // declares this icon.
  auto drawn = f.call(media_req(R"({"app_icon":"pics","app_version":1})"));
  ASSERT_TRUE(drawn) << drawn.error().message;
  EXPECT_EQ(drawn->at("media").at("mime").as_string(), "image/svg+xml");
}

TEST(MediaAssets, WallpaperMedia) {
  AssetFixture f;
  auto none = f.call(R"({"op":"desktop.wallpaper.media","desktop_id":"d1"})");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->at("media").is_null());
  (void)f.core->commit_state<bool>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<bool, CoreError> {
    // The wallpaper names its asset directly, version 4 of "bg", which none of the apps declare.
    s.shared.desktop_wallpapers.push_back(layout::RawDesktopWallpaper{"wp", "d1", def::AssetDep{"bg", 4}, "t"});
    return true;
  });
  auto unlinked = f.call(R"({"op":"desktop.wallpaper.media","desktop_id":"d1"})");
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(unlinked.error().id, "DESK_WALLPAPER_MEDIA_READ_FAILED");
  ASSERT_FALSE(unlinked.error().details.empty());
  // The wallpaper error wraps the cause from the media load and keeps its message as the first
  // detail, so the reader still learns that the server is not connected.
  EXPECT_EQ(unlinked.error().details[0], err_media_load_server_not_connected().message);
  f.link("t");
  auto refused = f.call(R"({"op":"desktop.wallpaper.media","desktop_id":"d1"})");
  ASSERT_FALSE(refused);
  // Once linked, the server's 404 is told apart from other failures and reported as a missing
  // asset.
  EXPECT_EQ(refused.error().id, "DESK_WALLPAPER_ASSET_NOT_FOUND");
  EXPECT_EQ(refused.error().message.rfind("저장된 배경 그림 자산 bg(4판)을 찾지 못했습니다.", 0), 0u) << refused.error().message;
  ASSERT_FALSE(refused.error().details.empty());
  EXPECT_EQ(refused.error().details[0].rfind("서버가 미디어 자산 다운로드 요청을 거절했습니다.", 0), 0u);
  // The same request succeeds as soon as the server has the asset, so the earlier refusal must not
  // have been remembered.
  f.server->serve("bg", image::testing::make_png(8, 8, PNG_COLOR_TYPE_RGB), "image/png");
  auto shown = f.call(R"({"op":"desktop.wallpaper.media","desktop_id":"d1"})");
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_EQ(shown->at("media").at("width"), json::Value(8));
}

TEST(MediaSave, BytesAndMediaToThePickedFile) {
  AssetFixture f;
  // The base64 text stands for "hello".
  const std::string bytes_req = R"({"op":"data.media.save","window_id":"win","suggested_name":"a.txt",)"
                                R"("source":{"kind":"bytes","mime":"text/plain","data_base64":"aGVsbG8="}})";
  // Cancelled: nothing is written and no path is named.
  auto cancelled = f.call(bytes_req);
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  // The whole reply is compared, so any added field, such as a path, would fail the test.
  EXPECT_EQ(json::to_string(*cancelled), R"({"op":"data.media.save","cancelled":true})");
  EXPECT_EQ(f.id_of(R"({"op":"data.media.save","window_id":"win","suggested_name":"a.txt",)"
                    R"("source":{"kind":"bytes","mime":"text/plain","data_base64":"not base64!"}})"),
            "MEDIA_SAVE_CONTENT_INVALID");
  EXPECT_EQ(f.host->asked.size(), 1u);  // invalid content never opens the dialog

  f.host->save_to = f.tmp.path / "saved" / "a.txt";
  // The folder is made beforehand, because saving does not create missing folders; the last case
  // below relies on that.
  fs::create_directories(f.tmp.path / "saved");
  auto saved = f.call(bytes_req);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_FALSE(saved->at("cancelled").as_bool());
  EXPECT_EQ(saved->at("saved_to").as_string(), (f.tmp.path / "saved" / "a.txt").string());
  std::ifstream in(f.tmp.path / "saved" / "a.txt", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "hello");

  // A media source is saved whole, with its own type offered to the dialog.
  f.host->save_to = f.tmp.path / "saved" / "pic.jpg";
  auto pic = f.call(R"({"op":"data.media.save","window_id":"win","suggested_name":"pic.jpg",)"
                    R"("source":{"kind":"media","media":{"permission":"f","path":"pic.jpg"}}})");
  ASSERT_TRUE(pic) << pic.error().message;
  EXPECT_EQ(fs::file_size(f.tmp.path / "saved" / "pic.jpg"), fs::file_size(f.root / "pic.jpg"));
  // The app gives no type with a media source, so image/jpeg must come from the loaded media.
  EXPECT_EQ(f.host->asked.back(), (std::pair<std::string, std::string>{"pic.jpg", "image/jpeg"}));

  f.host->save_to = f.tmp.path / "no-such-folder" / "x.txt";
  auto failed = f.call(bytes_req);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().id, "MEDIA_SAVE_WRITE_FAILED");
  // The error names the suggested file name and not the path that was picked.
  EXPECT_EQ(failed.error().message.rfind("「a.txt」을 저장하지 못했습니다.", 0), 0u) << failed.error().message;
}

// A save over a file that is there already, on a disk that does not take the new content (the test
// process held to a file size limit below it): the save fails and the file keeps what it held, with no
// temporary file left beside it. A chosen link keeps standing and the file it leads to is the one saved.
TEST(MediaSave, AFailedSaveLeavesTheFileThatWasThere) {
  AssetFixture f;
  const fs::path folder = f.tmp.path / "saved";
  fs::create_directories(folder);
  put(folder / "keep.txt", "old content");
  fs::create_symlink("keep.txt", folder / "link.txt");
  // The text decodes to "hello, a longer text", 20 bytes, which is well over the limit of 4 set
  // below.
  const std::string req = R"({"op":"data.media.save","window_id":"win","suggested_name":"keep.txt",)"
                          R"("source":{"kind":"bytes","mime":"text/plain","data_base64":"aGVsbG8sIGEgbG9uZ2VyIHRleHQ="}})";
  // Directory order is not defined, so the names are sorted before they are compared.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const char* chosen : {"keep.txt", "link.txt"}) {
    SCOPED_TRACE(chosen);
    f.host->save_to = folder / chosen;
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an ordinary error that the save can report.
    auto* was = ::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // may raise the soft one again.
    const struct rlimit small {4, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = f.call(req);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, was);
    // The limit and the signal handler are put back before this check, since a failed ASSERT
    // leaves the test at once and would hold later tests to 4 bytes per file.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().id, "MEDIA_SAVE_WRITE_FAILED");
    // Read through the real file for both choices, so the save through the link is also shown to
    // have left its target whole.
    EXPECT_EQ(get(folder / "keep.txt"), "old content");
    EXPECT_EQ(names(), (std::vector<std::string>{"keep.txt", "link.txt"}));
  }
  // With the limit gone, the same save through the link must succeed, which shows that the limit
  // caused the failures above.
  f.host->save_to = folder / "link.txt";
  auto saved = f.call(req);
  ASSERT_TRUE(saved) << saved.error().message;
  // A save that replaced the chosen name itself would have turned the link into a plain file and
  // left keep.txt with its old content.
  EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
  EXPECT_EQ(get(folder / "keep.txt"), "hello, a longer text");
}

}  // namespace
}  // namespace qv::media
