// Where a comment's app came from, as read from a stored comment row or a new comment's request: the
// two kinds without members and the store kind with its one member.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/comments/comment_records.h"
#include "platform/json/reader.h"

namespace qv::comments {
namespace {

TEST(CommentOriginReaders, StoreKindHoldsItsOriginAlone) {
  const std::string origin = R"({"store_url":"https://store.example","store_app_id":"notes","release":3,"digest":"sha256:x"})";
  struct Case {
    std::string json;
    std::string expected;  // "= <written>" or the failure text
  } cases[] = {
      {R"({"kind":"builtin"})", R"(= {"kind":"builtin"})"},
      {R"({"kind":"store","origin":)" + origin + "}", R"(= {"kind":"store","origin":)" + origin + "}"},
      {R"({"origin":)" + origin + R"(,"kind":"store"})", R"(= {"kind":"store","origin":)" + origin + "}"},
      {R"(["store",)" + origin + "]", R"(= {"kind":"store","origin":)" + origin + "}"},
      {R"({"kind":"store"})", "missing field `origin`"},
      {R"({"kind":"store","origin":)" + origin + R"(,"label":"x"})", "unknown field `label`, expected `origin`"},
      {R"(["store"])", "invalid length 0, expected struct variant AppCommentOrigin::Store with 1 element"},
      {R"(["store",)" + origin + R"(,1])", "invalid length 2, expected 1 element in sequence"},
      {R"({"kind":"store","origin":{"store_url":"https://store.example","store_app_id":"notes","release":3}})",
       "missing field `digest`"},
      {R"({"kind":"Store"})", "unknown variant `Store`, expected one of `builtin`, `personal`, `store`"},
      // The kinds without members drop whatever else an object holds; their array form holds the tag alone.
      {R"({"note":[1],"kind":"personal"})", R"(= {"kind":"personal"})"},
      {R"(["builtin"])", R"(= {"kind":"builtin"})"},
      {R"(["builtin",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"origin":1})", "missing field `kind`"},
      {R"("builtin")", R"(invalid type: string "builtin", expected internally tagged enum AppCommentOrigin)"},
      {"[]", "missing field `kind`"},
  };
  for (const Case& c : cases) {
    auto from_text = codec::from_text<AppCommentOrigin>(c.json);
    const std::string text = from_text ? "= " + codec::to_text(*from_text) : from_text.error().text();
    EXPECT_TRUE(text.starts_with(c.expected)) << c.json << "\n  got: " << text;
    auto from_value = codec::from_value<AppCommentOrigin>(json::parse(c.json).value());
    const std::string value = from_value ? "= " + codec::to_text(*from_value) : from_value.error().text();
    EXPECT_EQ(value, c.expected) << c.json;
  }
  // A repeated tag is refused where it can be seen: in the text (a parsed document keeps one of them).
  auto twice = codec::from_text<AppCommentOrigin>(R"({"kind":"builtin","kind":"personal"})");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().text().starts_with("duplicate field `kind`")) << twice.error().text();
}

}  // namespace
}  // namespace qv::comments
