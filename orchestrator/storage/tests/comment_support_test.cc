/*
 * Checks two helpers for comments: the parser of the stored last reply and the decoder that holds
 * an image against its stated width, height and size. Both tests first establish a good input and
 * then vary it, so that a refusal can be tied to a particular change.
 */
#include <gtest/gtest.h>

#include "contract/comments/testing/comment_pictures.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/storage/comment_support.h"
#include "platform/json/reader.h"

namespace qv::storage {
namespace {

using comments::testing::base64;
using comments::testing::grey_png;

// Blank space after the object is accepted, while other trailing text is refused below.
TEST(CommentSupport, LastReplyColumn) {
  auto ok = parse_comment_last_reply(R"({"text":"a \"q\" \\ \n b","id":"r1","created_at":"t","author":"agent"} )");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->text, "a \"q\" \\ \n b");
  EXPECT_EQ(ok->author, comments::AppCommentAuthor::Agent);
  // In turn: an author in the wrong case, a missing member, an extra member, text after the
  // object, and no JSON at all.
  for (const char* bad : {R"({"id":"r","author":"User","text":"x","created_at":"t"})",
                          R"({"id":"r","author":"user","text":"x"})",
                          R"({"id":"r","author":"user","text":"x","created_at":"t","more":1})",
                          R"({"id":"r","author":"user","text":"x","created_at":"t"} x)", "not json"}) {
    auto r = parse_comment_last_reply(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind, sql::DbErrorKind::ConversionFailed);
    // rfind with position 0 tests for a prefix, so the detail after the comma stays free.
    EXPECT_EQ(r.error().text.rfind("Conversion error from type Text at index: 19, ", 0), 0u) << r.error().text;
  }
}

TEST(CommentSupport, ImageCheck) {
  const std::vector<std::uint8_t> picture = grey_png(3, 2);
  const std::string text = base64(picture);
  auto with = [&](std::uint32_t w, std::uint32_t h, std::uint64_t size, std::string b64) {
    return decode_comment_image(AppCommentImage{{w, h, size}, std::move(b64)});
  };
  // No image is a success holding an empty optional, not an error.
  EXPECT_FALSE(decode_comment_image(std::nullopt)->has_value());
  auto ok = with(3, 2, picture.size(), text);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(**ok, picture);
  struct Case {
    const char* name;
    Result<std::optional<std::vector<std::uint8_t>>, CoreError> result;
  };
  std::string no_padding = text;
  while (!no_padding.empty() && no_padding.back() == '=') no_padding.pop_back();
  // The last row states its true size of 6 bytes, so the size can't be what refuses it.
  Case cases[] = {
      {"width", with(4, 2, picture.size(), text)},
      {"height", with(3, 1, picture.size(), text)},
      {"size", with(3, 2, picture.size() + 1, text)},
      {"line break", with(3, 2, picture.size(), text.substr(0, 8) + "\n" + text.substr(8))},
      {"not png", with(3, 2, 6, base64({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}))},
  };
  // Base64 has padding only when the byte count isn't a multiple of three. Without any `=` to
  // strip, the text would still be valid, so the line break row then keeps its place.
  if (no_padding != text) cases[3] = {"padding", with(3, 2, picture.size(), no_padding)};
  for (auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    EXPECT_EQ(c.result.error(), err_comment_create_image_invalid()) << c.name;
  }
  // The stated size of 0 is wrong too, yet the error must be the one about length.
  auto too_long = with(3, 2, 0, std::string(kCommentImageMaxBase64 + 1, 'A'));
  EXPECT_EQ(too_long.error().message, "커멘트 그림이 20MB를 넘습니다. 그림을 빼고 저장해 주세요.");
}

}  // namespace
}  // namespace qv::storage
