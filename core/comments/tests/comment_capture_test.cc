// "comment.capture": the target scaled into image pixels, the marker drawn and clipped, the PNG and
// its metadata, and the refusals (closed window, no picture from the host, an empty capture area).
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cmath>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/comments/comment_capture.h"
#include "core/entry/dispatch.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

// Accepts each write and stores nothing, so a Core can run here without state files.
class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

// All bytes are 0, transparent black, which differs from both marker colours, so at() reports
// untouched pixels as '.'.
RgbaImage blank(std::uint32_t w, std::uint32_t h) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0)};
  return img;
}

// 'P' purple, 'W' white, '.' untouched.
char at(const RgbaImage& img, int c, int r) {
  // The column and row must lie inside the picture. All four bytes are compared, so a marker pixel
  // with the wrong alpha also counts as untouched.
  const std::uint8_t* p = &img.pixels[(std::size_t(r) * img.width + c) * 4];
  if (p[0] == 0x6F && p[1] == 0x56 && p[2] == 0x9A && p[3] == 0xFF) return 'P';
  if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF) return 'W';
  return '.';
}

// One text line per pixel row, so a failed comparison prints the whole drawing.
std::string rows(const RgbaImage& img) {
  std::string out;
  for (std::uint32_t r = 0; r < img.height; ++r) {
    for (std::uint32_t c = 0; c < img.width; ++c) out += at(img, c, r);
    out += '\n';
  }
  return out;
}

TEST(CommentCapture, TargetScaledIntoImagePixels) {
  // Targets are relative to this corner at (100, 50). In the last case the target lies at page
  // (130, 90), which is 10 right of and 10 below the web view's corner at (120, 80); half size
  // makes that (5, 5), and 8 by 4 becomes 4 by 2.
  const layout::Rect body{100, 50, 400, 300};
  struct Case {
    const char* what;
    layout::Rect capture;
    std::uint32_t w, h;
    CommentTarget target, expected;
  } cases[] = {
      {"window body at twice the size", body, 800, 600, {10, 20, 30, 40}, {20, 40, 60, 80}},
      {"web view below the body's corner", {120, 80, 300, 200}, 300, 200, {30, 40, 0, 0}, {10, 10, 0, 0}},
      {"web view at half the size", {120, 80, 300, 200}, 150, 100, {30, 40, 8, 4}, {5, 5, 4, 2}},
  };
  for (const auto& c : cases) {
    auto t = scale_comment_target(c.target, body, c.capture, c.w, c.h);
    EXPECT_DOUBLE_EQ(t.x, c.expected.x) << c.what;
    EXPECT_DOUBLE_EQ(t.y, c.expected.y) << c.what;
    EXPECT_DOUBLE_EQ(t.width, c.expected.width) << c.what;
    EXPECT_DOUBLE_EQ(t.height, c.expected.height) << c.what;
  }
}

TEST(CommentCapture, AreaOutlineIsPurpleInsideWhite) {
  // Large enough that the white ring, ending at column 80 and row 120, is not clipped.
  auto img = blank(100, 130);
  mark_comment_target(img, {20, 40, 60, 80});
  // Purple: columns 20..79 of rows 40 and 119, rows 40..119 of columns 20 and 79.
  EXPECT_EQ(at(img, 20, 40), 'P');
  EXPECT_EQ(at(img, 79, 119), 'P');
  EXPECT_EQ(at(img, 50, 40), 'P');
  EXPECT_EQ(at(img, 20, 80), 'P');
  // White around it: columns 19..80, rows 39..120.
  EXPECT_EQ(at(img, 19, 39), 'W');
  EXPECT_EQ(at(img, 80, 120), 'W');
  EXPECT_EQ(at(img, 50, 120), 'W');
  // Inside and beyond stay.
  EXPECT_EQ(at(img, 50, 80), '.');
  // The diagonal neighbour of the purple corner: untouched only if the outline is one pixel thick.
  EXPECT_EQ(at(img, 21, 41), '.');
  EXPECT_EQ(at(img, 81, 80), '.');
  EXPECT_EQ(at(img, 18, 39), '.');
}

TEST(CommentCapture, FractionalAreaAndClipping) {
  auto img = blank(6, 5);
  // The right edge is ceil(3.5) = 4 and the bottom edge ceil(2.8) = 3, both one past the box. A
  // box two rows high has no interior, so the purple fills it.
  mark_comment_target(img, {1.5, 1.2, 2.0, 1.6});  // pixel box columns 1..3, rows 1..2
  EXPECT_EQ(rows(img),
            "WWWWW.\n"
            "WPPPW.\n"
            "WPPPW.\n"
            "WWWWW.\n"
            "......\n");
  auto edge = blank(4, 3);
  // The far edges are -10 + 12 = 2, so white falls on column 2 and row 2 and purple on column 1
  // and row 1. The near edges lie off the picture, which leaves (0, 0) as untouched interior.
  mark_comment_target(edge, {-10, -10, 12, 12});  // box columns -10..1, rows -10..1: clipped
  EXPECT_EQ(rows(edge),
            ".PW.\n"
            "PPW.\n"
            "WWW.\n");
  auto outside = blank(3, 3);
  // Here the clamped loops start at 49 or 50 and end at 2, so they do not run at all.
  mark_comment_target(outside, {50, 50, 2, 2});
  EXPECT_EQ(rows(outside), "...\n...\n...\n");
  auto nan = blank(3, 3);
  // Left and right both become 0, so the white ring's right column and the purple left column meet
  // on (0, 0). Purple is expected there because it is drawn second.
  mark_comment_target(nan, {std::nan(""), 0, 1, 1});  // NaN becomes 0
  EXPECT_EQ(at(nan, 0, 0), 'P');
}

TEST(CommentCapture, PointIsADotInARing) {
  auto img = blank(12, 12);
  // The columns left of the centre are off the picture, so this also checks that a point's marker
  // is clipped.
  mark_comment_target(img, {0.4, 0.6, 0, 0});  // centre column 0, row 1
  EXPECT_EQ(at(img, 0, 1), 'P');
  EXPECT_EQ(at(img, 3, 1), 'P');   // d = 9
  EXPECT_EQ(at(img, 2, 3), 'P');   // d = 8
  EXPECT_EQ(at(img, 4, 1), 'W');   // d = 16
  EXPECT_EQ(at(img, 5, 1), 'W');   // d = 25
  EXPECT_EQ(at(img, 4, 4), 'W');   // d = 25
  EXPECT_EQ(at(img, 6, 1), '.');   // d = 36
  // Six rows below the centre, beyond the reach of 5 rows that the drawing loops have.
  EXPECT_EQ(at(img, 0, 7), '.');
  auto half = blank(5, 5);
  // The centre itself is above the picture, yet the lower part of the dot and its ring must still
  // appear.
  mark_comment_target(half, {1.5, -0.5, 0, 0});  // halves away from zero: column 2, row -1
  EXPECT_EQ(at(half, 2, 0), 'P');
  EXPECT_EQ(at(half, 2, 2), 'P');  // d = 9
  EXPECT_EQ(at(half, 2, 3), 'W');  // d = 16
}

// A host that hands out a fixed picture.
class PictureHost : public ShellHost {
 public:
  std::optional<CapturedWindowImage> capture_window_image(const std::string& id, const layout::Rect&, bool web_view) override {
    // Recorded before the picture is looked up, so refused requests are listed too; the suffix
    // shows which surface the capture asked for.
    asked.push_back(id + (web_view ? "/web" : "/body"));
    if (!png) return std::nullopt;
    // The zeros come with a picture of another size, and the metadata test still expects 800 by
    // 600: the capture measures the decoded PNG.
    return CapturedWindowImage{*png, 0, 0};
  }
  // Left unset, the host answers that it has no picture.
  std::optional<std::string> png;
  std::vector<std::string> asked;
};

// A core with one open window, "w1", and a host shared with the test, which sets the picture
// before a capture and reads `asked` after it.
struct Fixture {
  std::unique_ptr<Core> core;
  std::shared_ptr<PictureHost> host = std::make_shared<PictureHost>();
  Fixture() {
    CoreState s;
    AppWindow w;
    w.id = "w1";
    // The window has to be in the state before the state is moved into the core.
    s.shared.windows.push_back(w);
    core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
    core->set_host(host);
  }
  // The image record as the page receives it.
  Result<json::Value, CoreError> capture(std::string window, layout::Rect bounds, std::optional<layout::Rect> surface,
                                         const char* target) {
    auto rect = codec::from_text<comments::AppCommentRect>(target);
    EXPECT_TRUE(rect) << target;
    // EXPECT_TRUE records a failure but goes on, so this return keeps the failed result from being
    // dereferenced below.
    if (!rect) return json::Value();
    QV_TRY_ASSIGN(comments::AppCommentImage image, capture_comment_image(*core, window, bounds, surface, *rect));
    json::Value out;
    codec::to_value(image, out);
    return out;
  }
};

std::string decoded(const std::string& b64) {
  // Decoding gives three bytes for four characters, so a buffer as long as the text is enough.
  std::string out(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  EXPECT_GE(n, 0);
  // The decoder keeps the zero bytes that the padding stands for.
  const std::size_t padding = b64.size() - b64.find_last_not_of('=') - 1;
  // A single byte is encoded as four characters ending in "==" and decodes to n = 3; taking off
  // the padding of 2 leaves the 1 real byte.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// In the order x, y, width, height, so that a whole rectangle fits one comparison.
std::vector<double> rect(const json::Value& v) {
  return {v.at("x").as_double(), v.at("y").as_double(), v.at("width").as_double(), v.at("height").as_double()};
}

TEST(CommentCapture, MarkedPictureWithItsMetadata) {
  Fixture f;
  // 800 by 600 for a body of 400 by 300 gives a scale of 2 on both axes.
  f.host->png = encode_png_rgba(blank(800, 600));
  ASSERT_TRUE(f.host->png);
  auto image = f.capture("w1", {100, 50, 400, 300}, std::nullopt, R"({"x":10,"y":20,"width":30,"height":40})");
  ASSERT_TRUE(image) << image.error().message;
  const auto& meta = image->at("meta");
  EXPECT_EQ(rect(meta.at("target_rect")), (std::vector<double>{20, 40, 60, 80}));
  EXPECT_EQ(meta.at("capture_surface").as_string(), "window_body");
  EXPECT_EQ(meta.at("width").as_uint(), 800u);
  EXPECT_EQ(meta.at("height").as_uint(), 600u);
  std::string b64(image->at("image_base64").as_string());
  std::string png = decoded(b64);
  EXPECT_EQ(meta.at("byte_size").as_uint(), png.size());
  // PNG is lossless, so the marker's exact colours can be looked up again after the round trip.
  auto back = decode_png_rgba(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(at(*back, 20, 40), 'P');
  EXPECT_EQ(at(*back, 19, 39), 'W');
  EXPECT_EQ(at(*back, 400, 300), '.');
  // Exactly one request, and for the window's body, since no surface rectangle was given.
  EXPECT_EQ(f.host->asked, std::vector<std::string>{"w1/body"});

  // The point is 10 page pixels right of and below the web view's corner. Vertically the scale is
  // 600 / 200 = 3, giving exactly 30; horizontally it is 800 / 300, which has no exact double,
  // hence the tolerance.
  auto web = f.capture("w1", {100, 50, 400, 300}, layout::Rect{120, 80, 300, 200}, R"({"x":30,"y":40,"width":0,"height":0})");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->at("meta").at("capture_surface").as_string(), "web_view");
  const auto web_target = rect(web->at("meta").at("target_rect"));
  EXPECT_NEAR(web_target[0], 10 * 800.0 / 300, 1e-9);  // 10 page pixels at 8/3 image pixels each
  EXPECT_EQ(web_target[1], 30.0);
  EXPECT_EQ(web_target[2], 0.0);
}

TEST(CommentCapture, Refusals) {
  // For the two empty areas the host does have a picture, so the zero side alone must cause the
  // refusal.
  struct Case {
    const char* what;
    const char* window;
    bool picture;
    layout::Rect bounds;
    std::optional<layout::Rect> surface;
    const char* id;
  } cases[] = {
      {"closed window", "gone", true, {0, 0, 10, 10}, std::nullopt, "COMMENT_CAPTURE_WINDOW_NOT_FOUND"},
      {"no picture from the host", "w1", false, {0, 0, 10, 10}, std::nullopt, "COMMENT_CAPTURE_IMAGE_UNAVAILABLE"},
      {"web view of width 0", "w1", true, {0, 0, 10, 10}, layout::Rect{0, 0, 0, 10}, "COMMENT_CAPTURE_IMAGE_UNAVAILABLE"},
      {"body of height 0", "w1", true, {0, 0, 10, 0}, std::nullopt, "COMMENT_CAPTURE_IMAGE_UNAVAILABLE"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so `asked` starts empty.
    Fixture f;
    if (c.picture) f.host->png = encode_png_rgba(blank(10, 10));
    auto r = f.capture(c.window, c.bounds, c.surface, R"({"x":1,"y":1,"width":0,"height":0})");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().id, c.id) << c.what;
    if (std::string(c.window) == "gone") {
      EXPECT_TRUE(f.host->asked.empty());  // no picture taken
    }
  }
  Fixture broken;
  // The 8 bytes of the PNG signature followed by 10 bytes that form no chunk: it starts like a PNG
  // but cannot be decoded. The length is given because the data is binary.
  broken.host->png = std::string("\x89PNG\r\n\x1a\nnot really", 18);
  EXPECT_EQ(broken.capture("w1", {0, 0, 4, 4}, std::nullopt, R"({"x":1,"y":1,"width":0,"height":0})").error().id,
            "COMMENT_CAPTURE_IMAGE_UNAVAILABLE");
}

// The rectangle reaches the capture in either form the request reader accepts.
TEST(CommentCapture, TargetInObjectOrArrayFormThroughTheDispatcher) {
  // The same rectangle three times: as an object, as an array, and as an array mixing integers, a
  // decimal and an exponent (4e1 is 40).
  const char* targets[] = {R"({"x":10,"y":20,"width":30,"height":40})", "[10,20,30,40]", "[10.0,20,30,4e1]"};
  for (const char* target : targets) {
    Fixture f;
    f.host->png = encode_png_rgba(blank(800, 600));
    // The handler holds a reference to the fixture, which outlives the request run below.
    f.core->attach(core_request::CoreHandler::Comments,
                   [&](core_request::CoreRequest r) { return handle_comment_capture(*f.core, std::move(r)); });
    json::Value args = *json::parse(
        std::string(R"({"request":{"op":"comment.capture","window_id":"w1","bounds":[100,50,400,300],"target_rect":)") +
        target + "}}");
    auto request = core_request::read_core_request_call(&args);
    ASSERT_TRUE(request) << request.error();
    auto reply = run_core_request(*f.core, std::move(*request));
    ASSERT_TRUE(reply) << target << ": " << reply.error().id.value_or("");
    const json::Value written = *json::parse(core_request::write_core_response(*reply));
    // Compared as text, so the number format counts as well: the values are written as 20.0, not
    // 20, even for integer input.
    EXPECT_EQ(json::to_string(written.at("image").at("meta").at("target_rect")),
              R"({"x":20.0,"y":40.0,"width":60.0,"height":80.0})")
        << target;
  }
}

TEST(CommentCapture, ThisHostAnswersUnavailableThroughTheDispatcher) {
  CoreState s;
  AppWindow w;
  w.id = "w1";
  s.shared.windows.push_back(w);
  // No set_host call follows, so the capture runs with the host the core has by default and is
  // expected to get no picture.
  Core core(std::move(s), std::make_unique<NullWriter>());
  core.attach(core_request::CoreHandler::Comments,
              [&](core_request::CoreRequest r) { return handle_comment_capture(core, std::move(r)); });
  // Unlike the test above, the bounds come as an object and surface_bounds as an explicit null.
  json::Value args = *json::parse(
      R"({"request":{"op":"comment.capture","window_id":"w1","bounds":{"x":0,"y":0,"width":5,"height":5},"surface_bounds":null,"target_rect":{"x":1,"y":1,"width":0,"height":0}}})");
  auto request = core_request::read_core_request_call(&args);
  ASSERT_TRUE(request) << request.error();
  auto reply = run_core_request(core, std::move(*request));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().id, "COMMENT_CAPTURE_IMAGE_UNAVAILABLE");
}

}  // namespace
}  // namespace qv::core
