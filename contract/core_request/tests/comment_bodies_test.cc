// The bodies of "comment.create" and "comment.resolve" read as their records when the request is read:
// a bad body is refused with the reader's text before the core calls the server, and a good one is
// written back as the server receives it (members in order, absent optional members left out).
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "platform/json/reader.h"

namespace qv::core_request {
namespace {

// The body the server would receive, or the request's failure text.
std::string body_or_failure(const std::string& request_json) {
  auto parsed = json::parse(request_json);
  // A request that is not JSON comes back as "bad fixture", which no row expects, so a broken row
  // shows up as a mismatch with its request printed.
  if (!parsed) return "bad fixture";
  // The call reader takes the arguments of a command, with the request under the key "request".
  // Passing the request through that wrapper is what brings the `core` prefix of kFail into a
  // failure text.
  json::Value args = json::Value::object();
  args["request"] = std::move(*parsed);
  auto r = read_core_request_call(&args);
  if (!r) return r.error();
  // Just the nested body is written out, so a row's expected text holds no op, app_id or id.
  if (r->op() == CoreOp::CommentCreate) return codec::to_text(r->get<CommentCreate>().request);
  if (r->op() == CoreOp::CommentResolve) return codec::to_text(r->get<CommentResolve>().request);
  return "another op";
}

const std::string kFail = "invalid args `request` for command `core`: ";

// The eight required members without their braces, so a row can close the object at once or first
// add a ninth member such as `,"image":null`. Their order here is the order the writer must
// produce, since the first row expects the same text back.
constexpr const char* kCreateBody =
    R"("id":"c1","anchor":{"schema_version":1,"kind":"block"},"text":"t","origin":{"kind":"personal"},)"
    R"("created_app_version":3,"created_definition_digest":"d","created_shell_version":"s","source_window_id":"w")";

std::string create(const std::string& body) {
  return R"({"op":"comment.create","app_id":"notes","request":)" + body + "}";
}
std::string resolve(const std::string& body) {
  return R"({"op":"comment.resolve","app_id":"notes","id":"c1","request":)" + body + "}";
}

// `want` is either the rewritten body or kFail followed by a reason. Both come from
// body_or_failure as plain text, so one comparison serves good and bad rows.
struct Case {
  std::string request;
  std::string want;
};

TEST(CommentRequestBodies, CreateBodyIsReadAndWrittenInOrder) {
  const std::string body = std::string("{") + kCreateBody + "}";
  const std::string image =
      R"({"meta":{"width":2,"height":1,"byte_size":70,"capture_surface":"web_view","target_rect":{"x":0.5,"y":1.0,"width":0.0,"height":0.0}},"image_base64":"AA=="})";
  const std::string store =
      R"({"kind":"store","origin":{"store_url":"https://s","store_app_id":"a","release":2,"digest":"x"}})";
  // The 19 is the length of {"kind":"personal"}, so exactly that object is cut out and the comma
  // after it stays. It works on a copy, which leaves `body` intact for the later rows. A change to
  // the spelling in kCreateBody must be matched here, because replace throws when find returns
  // npos.
  auto swap_origin = [&](const std::string& origin) {
    std::string b = body;
    b.replace(b.find(R"({"kind":"personal"})"), 19, origin);
    return b;
  };
  // The array row shows that position stands for name in the nested records too: ["personal"]
  // becomes {"kind":"personal"} and [1,"block"] becomes the anchor object. Eight elements read
  // because the picture comes last and may be left off; seven lack source_window_id and fail with
  // length 7, though the text asks for 9 elements, the picture included. A store origin sent with
  // its kind last comes back with the kind first.
  const Case cases[] = {
      // Eight members without a picture, the anchor with only what it holds.
      {create(body), body},
      {create(std::string("{") + kCreateBody + R"(,"image":null})"), body},
      {create(std::string("{") + kCreateBody + R"(,"image":)" + image + "}"),
       std::string("{") + kCreateBody + R"(,"image":)" + image + "}"},
      {create(swap_origin(R"({"origin":{"store_url":"https://s","store_app_id":"a","release":2,"digest":"x"},"kind":"store"})")),
       swap_origin(store)},
      {create(R"(["c1",[1,"block"],"t",["personal"],3,"d","s","w"])"), body},
      // Bad bodies: the reader's failure, whole request refused.
      {create(std::string("{") + kCreateBody + R"(,"number":1})"),
       kFail + "unknown field `number`, expected one of `id`, `anchor`, `text`, `origin`, `created_app_version`, "
               "`created_definition_digest`, `created_shell_version`, `source_window_id`, `image`"},
      {create(R"({"id":"c1"})"), kFail + "missing field `anchor`"},
      {create("{" + std::string(kCreateBody).substr(0, std::string(kCreateBody).find(R"(,"source_window_id")")) + "}"),
       kFail + "missing field `source_window_id`"},
      {create(swap_origin(R"({"kind":"shop"})")),
       kFail + "unknown variant `shop`, expected one of `builtin`, `personal`, `store`"},
      {create(swap_origin(R"({"kind":"store"})")), kFail + "missing field `origin`"},
      {create(std::string("{") + kCreateBody + R"(,"image":{"meta":{"width":2},"image_base64":""}})"),
       kFail + "missing field `height`"},
      {create(R"(["c1",{"schema_version":1,"kind":"blok"},"t",["personal"],3,"d","s","w"])"),
       kFail + "unknown variant `blok`, expected one of `block`, `row`, `control`, `text`, `point`"},
      {create(R"(["c1",[1,"block"],"t",["personal"],-3,"d","s","w"])"),
       kFail + "invalid value: integer `-3`, expected u32"},
      {create(R"(["c1",[1,"block"],"t",["personal"],3,"d","s"])"),
       kFail + "invalid length 7, expected struct AppCommentCreateRequest with 9 elements"},
      {create(R"("c1")"), kFail + R"(invalid type: string "c1", expected struct AppCommentCreateRequest)"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_or_failure(c.request), c.want) << c.request;
}

TEST(CommentRequestBodies, ResolveBodyLeavesAnAbsentVersionOut) {
  // A null version and one left out give the same output, with no fixed_app_version member, so the
  // receiver cannot tell them apart. The number must be written as an integer: 7 reads, 7.0 is
  // refused as a floating point and -1 as outside u32.
  const Case cases[] = {
      {resolve(R"({"resolved":false})"), R"({"resolved":false})"},
      {resolve(R"({"resolved":true,"fixed_app_version":7})"), R"({"resolved":true,"fixed_app_version":7})"},
      {resolve(R"({"fixed_app_version":null,"resolved":true})"), R"({"resolved":true})"},
      {resolve("[true]"), R"({"resolved":true})"},
      {resolve("[false,7]"), R"({"resolved":false,"fixed_app_version":7})"},
      {resolve("[]"), kFail + "invalid length 0, expected struct AppCommentResolveRequest with 2 elements"},
      {resolve("{}"), kFail + "missing field `resolved`"},
      {resolve(R"({"resolved":"yes"})"), kFail + R"(invalid type: string "yes", expected a boolean)"},
      {resolve(R"({"resolved":true,"fixed_app_version":-1})"), kFail + "invalid value: integer `-1`, expected u32"},
      {resolve(R"({"resolved":true,"fixed_app_version":7.0})"),
       kFail + "invalid type: floating point `7.0`, expected u32"},
      {resolve(R"({"resolved":true,"by":"me"})"),
       kFail + "unknown field `by`, expected `resolved` or `fixed_app_version`"},
      {resolve("null"), kFail + "invalid type: null, expected struct AppCommentResolveRequest"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_or_failure(c.request), c.want) << c.request;
}

}  // namespace
}  // namespace qv::core_request
