// Comment anchors, images, replies and counters as the core reads them from buffered values.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/comments/comment_records.h"
#include "contract/core_request/request_records.h"

namespace qv::comments {
namespace {

template <class T>
std::string from_buffered(std::string_view text) {
  auto content = codec::content_from_text(text);
  if (!content) return "bad fixture: " + content.error().text();
  auto r = codec::from_content<T>(std::move(*content));
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

std::string anchor(std::string_view members) {
  return from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":"block")" + std::string(members) + "}");
}

TEST(CommentAnchorFromContent, AnchorKindsAndValues) {
  const std::string sixteen =
      "`schema_version`, `kind`, `pointer`, `normalized_type`, `own_fingerprint`, `parent_child_types`, "
      "`repeat_chain`, `row_identity`, `quote`, `element`, `element_rel`, `frame_rel`, `frame_css_width`, "
      "`frame_css_height`, `body_css_width`, `body_css_height`";
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {anchor(""), R"(ok {"schema_version":1,"kind":"block"})"},
      {from_buffered<AppCommentAnchor>(R"([1,"point"])"), R"(ok {"schema_version":1,"kind":"point"})"},
      {from_buffered<AppCommentAnchor>("[1]"), "invalid length 1, expected struct AppCommentAnchor with 16 elements"},
      {from_buffered<AppCommentAnchor>("[]"), "invalid length 0, expected struct AppCommentAnchor with 16 elements"},
      {from_buffered<AppCommentAnchor>(R"([1,"row",null,null,null,null,null,"k"])"),
       R"(ok {"schema_version":1,"kind":"row","row_identity":"k"})"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":{"text":null}})"), R"(ok {"schema_version":1,"kind":"text"})"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":{"text":{}}})"), R"(ok {"schema_version":1,"kind":"text"})"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":{"text":1}})"), "invalid type: integer `1`, expected unit"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":{"text":null,"row":null}})"),
       "invalid value: map, expected map with a single key"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":"Block"})"),
       "unknown variant `Block`, expected one of `block`, `row`, `control`, `text`, `point`"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":3})"), "invalid type: integer `3`, expected string or map"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1.0,"kind":"block"})"),
       "invalid type: floating point `1.0`, expected u32"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":-1,"kind":"block"})"), "invalid value: integer `-1`, expected u32"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":4294967296,"kind":"block"})"),
       "invalid value: integer `4294967296`, expected u32"},
      {from_buffered<AppCommentAnchor>(R"({"kind":"block"})"), "missing field `schema_version`"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1})"), "missing field `kind`"},
      {anchor(R"(,"frame_css_width":640,"frame_css_height":null)"),
       R"(ok {"schema_version":1,"kind":"block","frame_css_width":640.0})"},
      {anchor(R"(,"frame_css_width":"640")"), R"(invalid type: string "640", expected f64)"},
      {anchor(R"(,"row_identity":null)"), R"(ok {"schema_version":1,"kind":"block"})"},
      {anchor(R"(,"row_identity":{"b":[true,2]})"), R"(ok {"schema_version":1,"kind":"block","row_identity":{"b":[true,2]}})"},
      {anchor(R"(,"row_identity":false)"), R"(ok {"schema_version":1,"kind":"block","row_identity":false})"},
      {anchor(R"(,"repeat_chain":[null,3])"), R"(ok {"schema_version":1,"kind":"block","repeat_chain":[null,3]})"},
      {anchor(R"(,"repeat_chain":"a")"), R"(invalid type: string "a", expected a sequence)"},
      {anchor(R"(,"parent_child_types":["a",1])"), "invalid type: integer `1`, expected a string"},
      {anchor(R"(,"parent_child_types":{})"), "invalid type: map, expected a sequence"},
      {anchor(R"(,"frame_rel":{"x":0.5})"), "missing field `y`"},
      {anchor(R"(,"quote":{"exact":"a","suffix":"b"})"), "missing field `prefix`"},
      {anchor(R"(,"extra":1)"), "unknown field `extra`, expected one of " + sixteen},
      {anchor(R"(,"pointer":"/ui","pointer":"/ui/0")"), "duplicate field `pointer`"},
      {from_buffered<AppCommentAnchor>("null"), "invalid type: null, expected struct AppCommentAnchor"},
      {from_buffered<AppCommentAnchor>("{}"), "missing field `schema_version`"},
      {from_buffered<AppCommentAnchor>(R"([1,"block"])"), R"(ok {"schema_version":1,"kind":"block"})"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":1,"kind":{}})"),
       "invalid value: map, expected map with a single key"},
      {from_buffered<AppCommentAnchor>(R"({"schema_version":2,"kind":"block"})"), R"(ok {"schema_version":2,"kind":"block"})"},
      {anchor(R"(,"pointer":null,"parent_child_types":[])"), R"(ok {"schema_version":1,"kind":"block","parent_child_types":[]})"},
      {anchor(R"(,"row_identity":{"permission":"docs","path":"a.md"})"),
       R"(ok {"schema_version":1,"kind":"block","row_identity":{"permission":"docs","path":"a.md"}})"},
      {anchor(R"(,"repeat_chain":[null,3,"k"])"), R"(ok {"schema_version":1,"kind":"block","repeat_chain":[null,3,"k"]})"},
      {anchor(R"(,"element":{})"), "missing field `tag`"},
      {anchor(R"(,"quote":["a","",""])"), R"(ok {"schema_version":1,"kind":"block","quote":{"exact":"a","prefix":"","suffix":""}})"},
      {anchor(R"(,"quote":{"exact":"a"})"), "missing field `prefix`"},
      {anchor(R"(,"frame_rel":[0.5])"), "invalid length 1, expected struct AppCommentPoint with 2 elements"},
      {anchor(R"(,"frame_rel":{"x":0.5,"y":0.5,"z":0})"), "unknown field `z`, expected `x` or `y`"},
      {anchor(R"(,"element_rel":{"x":0.25,"y":1},"body_css_width":800,"body_css_height":600.5)"),
       R"(ok {"schema_version":1,"kind":"block","element_rel":{"x":0.25,"y":1.0},"body_css_width":800.0,"body_css_height":600.5})"},
      {anchor(R"(,"frame_css_width":800)"), R"(ok {"schema_version":1,"kind":"block","frame_css_width":800.0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommentAnchorFromText, OptionalElementsOfThePositionalForm) {
  auto outcome = [](std::string_view text) {
    auto r = codec::from_text<AppCommentAnchor>(text);
    return r ? "ok " + codec::to_text(*r) : r.error().text();
  };
  EXPECT_EQ(outcome(R"([1,"point",null,null,null,null,null,null,null,null,null,[0.5,0.25]])"),
            R"(ok {"schema_version":1,"kind":"point","frame_rel":{"x":0.5,"y":0.25}})");
  EXPECT_EQ(outcome(R"([1,"block",null,null,null,null,null,null,null,null,"x"])"),
            R"(invalid type: string "x", expected struct AppCommentPoint at line 1 column 54)");
  EXPECT_EQ(outcome(R"([1,"row",null,null,null,null,null,null])"), R"(ok {"schema_version":1,"kind":"row"})");
}

TEST(CommentAnchorFromContent, PointsRectsQuotesAndElements) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {from_buffered<AppCommentPoint>(R"({"x":1})"), "missing field `y`"},
      {from_buffered<AppCommentPoint>("{}"), "missing field `x`"},
      {from_buffered<AppCommentPoint>(R"({"x":true,"y":1})"), "invalid type: boolean `true`, expected f64"},
      {from_buffered<AppCommentPoint>(R"({"x":null,"y":1})"), "invalid type: null, expected f64"},
      {from_buffered<AppCommentPoint>("[1]"), "invalid length 1, expected struct AppCommentPoint with 2 elements"},
      {from_buffered<AppCommentPoint>(R"({"x":1,"y":2,"z":3})"), "unknown field `z`, expected `x` or `y`"},
      {from_buffered<AppCommentRect>(R"({"x":1,"y":2})"), "missing field `width`"},
      {from_buffered<AppCommentRect>("[1,2,3]"), "invalid length 3, expected struct AppCommentRect with 4 elements"},
      {from_buffered<AppCommentRect>(R"([1,2.5,-3,4])"), R"(ok {"x":1.0,"y":2.5,"width":-3.0,"height":4.0})"},
      {from_buffered<AppCommentQuote>(R"({"exact":"","prefix":"","suffix":""})"), R"(ok {"exact":"","prefix":"","suffix":""})"},
      {from_buffered<AppCommentQuote>(R"(["a","b"])"), "invalid length 2, expected struct AppCommentQuote with 3 elements"},
      {from_buffered<AppCommentElement>(R"({"tag":"button"})"), R"(ok {"tag":"button"})"},
      {from_buffered<AppCommentElement>(R"({"role":"button"})"), "missing field `tag`"},
      {from_buffered<AppCommentElement>(R"({"tag":"a","href":"x"})"),
       "unknown field `href`, expected one of `role`, `tag`, `description`"},
      {from_buffered<AppCommentElement>("[]"), "invalid length 1, expected struct AppCommentElement with 3 elements"},
      {from_buffered<AppCommentElement>(R"(["button"])"), "invalid length 1, expected struct AppCommentElement with 3 elements"},
      {from_buffered<AppCommentElement>(R"(["button","div"])"), R"(ok {"role":"button","tag":"div"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommentRecordsFromContent, ImagesRepliesAndCounters) {
  constexpr std::string_view kRect = R"("target_rect":{"x":0,"y":0,"width":1,"height":1})";
  auto image = [&](std::string_view members) {
    return from_buffered<AppCommentImageMeta>("{" + std::string(members) + "}");
  };
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {image(R"("width":4294967295,"height":1,"byte_size":4294967296,"capture_surface":{"web_view":null},)" + std::string(kRect)),
       R"(ok {"width":4294967295,"height":1,"byte_size":4294967296,"capture_surface":"web_view",)"
       R"("target_rect":{"x":0.0,"y":0.0,"width":1.0,"height":1.0}})"},
      {image(R"("width":1,"height":1,"byte_size":1,"capture_surface":{"window_body":{}},)" + std::string(kRect)),
       R"(ok {"width":1,"height":1,"byte_size":1,"capture_surface":"window_body",)"
       R"("target_rect":{"x":0.0,"y":0.0,"width":1.0,"height":1.0}})"},
      {image(R"("width":4294967296,"height":1,"byte_size":1,"capture_surface":"web_view",)" + std::string(kRect)),
       "invalid value: integer `4294967296`, expected u32"},
      {image(R"("width":1.5,"height":1,"byte_size":1,"capture_surface":"web_view",)" + std::string(kRect)),
       "invalid type: floating point `1.5`, expected u32"},
      {image(R"("width":1,"height":1,"byte_size":-1,"capture_surface":"web_view",)" + std::string(kRect)),
       "invalid value: integer `-1`, expected u64"},
      {image(R"("width":1,"height":1,"byte_size":1.0,"capture_surface":"web_view",)" + std::string(kRect)),
       "invalid type: floating point `1.0`, expected u64"},
      {image(R"("width":1,"height":1,"byte_size":1,"capture_surface":"screen",)" + std::string(kRect)),
       "unknown variant `screen`, expected `window_body` or `web_view`"},
      {image(R"("width":1,"height":1,"byte_size":1,"capture_surface":"web_view","target_rect":null)"),
       "invalid type: null, expected struct AppCommentRect"},
      {image(R"("width":1,"height":1,"byte_size":1,"capture_surface":"web_view")"), "missing field `target_rect`"},
      {image(R"("width":1,"height":1,"byte_size":1,"capture_surface":"web_view","extra":{},)" + std::string(kRect)),
       "unknown field `extra`, expected one of `width`, `height`, `byte_size`, `capture_surface`, `target_rect`"},
      {from_buffered<AppCommentReply>(R"({"id":"r","author":"assistant","text":"t","created_at":"c"})"),
       "unknown variant `assistant`, expected `user` or `agent`"},
      {from_buffered<AppCommentReply>(R"({"id":"r","author":"agent"})"), "missing field `text`"},
      {from_buffered<AppCommentReply>(R"(["r","user","t","c"])"), R"(ok {"id":"r","author":"user","text":"t","created_at":"c"})"},
      {from_buffered<AppCommentReply>(R"({"id":"r","author":"agent","text":"t","created_at":"c","by":1})"),
       "unknown field `by`, expected one of `id`, `author`, `text`, `created_at`"},
      {from_buffered<AppCommentAppMeta>(R"(["a",3,2,1,0])"),
       R"(ok {"app_id":"a","revision":3,"open_count":2,"unsent_count":1,"unread_reply_count":0})"},
      {from_buffered<AppCommentAppMeta>(R"(["a",3,2,1])"), "invalid length 4, expected struct AppCommentAppMeta with 5 elements"},
      {from_buffered<AppCommentAppMeta>(R"({"app_id":"a","revision":3,"open_count":2,"unsent_count":1,"unread_reply_count":0,"x":0})"),
       "unknown field `x`, expected one of `app_id`, `revision`, `open_count`, `unsent_count`, `unread_reply_count`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The three comment requests as the page sends them, read from the buffered request.
TEST(CommentRequestsFromContent, CreateReplyAndResolve) {
  const std::string head =
      R"(["c1",{"schema_version":1,"kind":"block"},"t",{"kind":"personal"},1,"sha256:d","1.0","w")";
  const std::string create =
      R"({"id":"c1","anchor":{"schema_version":1,"kind":"block"},"text":"t","origin":{"kind":"personal"},)"
      R"("created_app_version":1,"created_definition_digest":"sha256:d","created_shell_version":"1.0","source_window_id":"w")";
  const std::string written =
      R"(ok {"id":"c1","anchor":{"schema_version":1,"kind":"block"},"text":"t","origin":{"kind":"personal"},)"
      R"("created_app_version":1,"created_definition_digest":"sha256:d","created_shell_version":"1.0","source_window_id":"w"})";
  const std::string store_origin = R"({"store_url":"s","store_app_id":"a","release":1,"digest":"d"})";
  const auto with_origin = [&](const std::string& origin) {
    return from_buffered<AppCommentCreateRequest>(
        R"({"id":"c1","anchor":{"schema_version":1,"kind":"block"},"text":"t","origin":)" + origin +
        R"(,"created_app_version":1,"created_definition_digest":"d","created_shell_version":"s","source_window_id":"w"})");
  };
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {from_buffered<AppCommentCreateRequest>(create + "}"), written},
      {from_buffered<AppCommentCreateRequest>(create + R"(,"image":null})"), written},
      {from_buffered<AppCommentCreateRequest>(head + "]"), written},
      {from_buffered<AppCommentCreateRequest>(R"(["c1",{"schema_version":1,"kind":"block"},"t",{"kind":"personal"},1,"d","s"])"),
       "invalid length 7, expected struct AppCommentCreateRequest with 9 elements"},
      {from_buffered<AppCommentCreateRequest>(R"({"id":"c1","anchor":{"schema_version":1,"kind":"block"}})"),
       "missing field `text`"},
      {from_buffered<AppCommentCreateRequest>(
           R"({"id":"c1","anchor":{"schema_version":1,"kind":"block"},"text":"t","origin":{"kind":"personal"},)"
           R"("created_app_version":4294967296,"created_definition_digest":"d","created_shell_version":"s","source_window_id":"w"})"),
       "invalid value: integer `4294967296`, expected u32"},
      {from_buffered<AppCommentCreateRequest>(
           R"({"id":"c1","anchor":{"schema_version":1,"kind":"block"},"text":"t","origin":{"kind":"personal"},)"
           R"("created_app_version":4294967295,"created_definition_digest":"d","created_shell_version":"s","source_window_id":"w"})")
           .substr(0, 3),
       "ok "},
      {from_buffered<AppCommentCreateRequest>("7"), "invalid type: integer `7`, expected struct AppCommentCreateRequest"},
      {with_origin(R"({"kind":"builtin","origin":)" + store_origin + "}").substr(0, 3), "ok "},
      {with_origin(R"({"kind":"store"})"), "missing field `origin`"},
      {with_origin(R"({"kind":"store","origin":)" + store_origin + R"(,"channel":"beta"})"),
       "unknown field `channel`, expected `origin`"},
      {with_origin(R"({"kind":"shop"})"), "unknown variant `shop`, expected one of `builtin`, `personal`, `store`"},
      {with_origin(R"({"kind":2,"origin":)" + store_origin + "}").substr(0, 3), "ok "},
      {with_origin(R"({"kind":"store","origin":{"store_url":"s","store_app_id":"a","release":1}})"),
       "missing field `digest`"},
      {from_buffered<core_request::AppCommentReplyRequest>(R"({"id":"r1","text":"t"})"), R"(ok {"id":"r1","text":"t"})"},
      {from_buffered<core_request::AppCommentReplyRequest>(R"({"id":"r1","text":"t","author":"agent"})"),
       "unknown field `author`, expected `id` or `text`"},
      {from_buffered<core_request::AppCommentReplyRequest>(R"(["r1"])"),
       "invalid length 1, expected struct AppCommentReplyRequest with 2 elements"},
      {from_buffered<AppCommentResolveRequest>(R"({"resolved":true})"), R"(ok {"resolved":true})"},
      {from_buffered<AppCommentResolveRequest>(R"({"resolved":false,"fixed_app_version":null})"), R"(ok {"resolved":false})"},
      {from_buffered<AppCommentResolveRequest>(R"({"resolved":1})"), "invalid type: integer `1`, expected a boolean"},
      {from_buffered<AppCommentResolveRequest>(R"({"resolved":"true"})"), R"(invalid type: string "true", expected a boolean)"},
      {from_buffered<AppCommentResolveRequest>(R"([true,3])"), R"(ok {"resolved":true,"fixed_app_version":3})"},
      {from_buffered<AppCommentResolveRequest>("[]"), "invalid length 0, expected struct AppCommentResolveRequest with 2 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace qv::comments
