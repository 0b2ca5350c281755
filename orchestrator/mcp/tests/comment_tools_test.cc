#include <gtest/gtest.h>

#include "contract/comments/testing/comment_pictures.h"
#include "orchestrator/comments/app_comments_write.h"
#include "orchestrator/mcp/tests/tools_fixture.h"

namespace qv::mcp_tools {
namespace {

using testing::Outcome;
using testing::ToolsFixture;
using comments::testing::base64;
using comments::testing::grey_png;

// Two comments of app "notes" on the MCP account, "c1" with a picture, "c2" without; "c9" of device
// "dev-x", which belongs to another account.
class CommentTools : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    picture = grey_png(3, 2);
    auto c1 = request("c1");
    c1.image = comments::AppCommentImage{
        {3, 2, picture.size(), comments::AppCommentCaptureSurface::WebView, {1, 2, 3, 4}}, base64(picture)};
    ASSERT_TRUE(comments::create_app_comment(*state, account, "notes", c1).ok());
    ASSERT_TRUE(comments::create_app_comment(*state, account, "notes", request("c2")).ok());
    device("dev-x", "token-x", "2026-01-01T00:00:00Z", std::string("acct-x"));
    ASSERT_TRUE(comments::create_app_comment(*state, "acct-x", "todo", request("c9")).ok());
  }
  static comments::AppCommentCreateRequest request(const std::string& id) {
    comments::AppCommentCreateRequest r;
    r.id = id;
    r.anchor.schema_version = 1;
    r.anchor.kind = comments::AppCommentAnchorKind::Block;
    r.anchor.pointer = "/ui";
    r.text = "글자가 잘립니다";
    r.origin = comments::AppCommentOriginPersonal{};
    r.created_app_version = 1;
    r.created_definition_digest = "sha256:abc";
    r.created_shell_version = "1.0.0";
    r.source_window_id = "win-1";
    return r;
  }
  std::vector<std::uint8_t> picture;
};

TEST_F(CommentTools, ListReadReplyAndResolveForTheCallersAccount) {
  EXPECT_EQ(call("list_app_comments").text,
            R"({"apps":[{"app_id":"notes","revision":2,"open_count":2,"unsent_count":2,"unread_reply_count":0}]})");
  // A device's call works on its own account.
  const orch::McpPrincipal device_x{std::string("dev-x"), std::nullopt};
  EXPECT_EQ(call("list_app_comments", "{}", device_x).value()["apps"][0]["app_id"].as_string(), "todo");
  EXPECT_EQ(call("get_app_comment", R"({"comment_id":"c1"})", device_x).error_id(), "COMMENT_GET_NOT_FOUND");

  Outcome page = call("list_app_comments", R"({"app_id":"notes","resolved":false})");
  ASSERT_FALSE(page.is_error) << page.text;
  EXPECT_EQ(page.value()["items"].items().size(), 2u);
  EXPECT_EQ(page.value().find("next_cursor"), nullptr);
  EXPECT_EQ(call("list_app_comments", R"({"app_id":"notes","cursor":"not base64!"})").error_id(),
            "COMMENT_LIST_CURSOR_INVALID");

  struct Read {
    const char* arguments;
    std::size_t images;
  } reads[] = {
      {R"({"comment_id":"c1"})", 0},
      {R"({"comment_id":"c1","image":false})", 0},
      {R"({"comment_id":"c1","image":true})", 1},
      {R"({"comment_id":"c2","image":true})", 0},
  };
  for (const Read& r : reads) {
    Outcome read = call("get_app_comment", r.arguments);
    ASSERT_FALSE(read.is_error) << read.text;
    EXPECT_TRUE(read.value()["thread"]["replies"].is_array()) << read.text;
    ASSERT_EQ(read.images.size(), r.images) << r.arguments;
    if (r.images) {
      EXPECT_EQ(read.images[0]["data"].as_string(), base64(picture));
      EXPECT_EQ(read.images[0]["mimeType"].as_string(), "image/png");
    }
  }

  Outcome replied = call("reply_app_comment", R"({"comment_id":"c1","text":"  고쳤습니다  ","reply_id":"r1"})");
  ASSERT_FALSE(replied.is_error) << replied.text;
  EXPECT_EQ(replied.value()["reply"]["text"].as_string(), "  고쳤습니다  ");
  EXPECT_EQ(replied.value()["reply"]["author"].as_string(), "agent");
  EXPECT_EQ(replied.value()["meta"]["revision"].as_uint(), 3u);
  EXPECT_EQ(replied.value()["meta"]["unread_reply_count"].as_uint(), 1u);
  // The same reply again is answered from the stored one; another text under its id conflicts.
  EXPECT_EQ(call("reply_app_comment", R"({"comment_id":"c1","text":"  고쳤습니다  ","reply_id":"r1"})").text, replied.text);
  EXPECT_EQ(call("reply_app_comment", R"({"comment_id":"c1","text":"다른 답","reply_id":"r1"})").error_id(),
            "COMMENT_REPLY_ID_CONFLICT");
  Outcome generated = call("reply_app_comment", R"({"comment_id":"c1","text":"하나 더"})");
  ASSERT_FALSE(generated.is_error) << generated.text;
  EXPECT_EQ(generated.value()["reply"]["id"].as_string().size(), 36u);

  struct Refusal {
    std::string arguments;
    const char* id;
  } refusals[] = {
      {R"({"comment_id":"c1","text":" \n "})", "COMMENT_REPLY_TEXT_EMPTY"},
      {R"({"comment_id":"c1","text":")" + std::string(20001, 'a') + R"("})", "COMMENT_REPLY_TEXT_TOO_LONG"},
      {R"({"comment_id":"c9","text":"x"})", "COMMENT_REPLY_THREAD_NOT_FOUND"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(call("reply_app_comment", r.arguments).error_id(), r.id);

  Outcome resolved = call("resolve_app_comment", R"({"comment_id":"c1","resolved":true,"fixed_app_version":2})");
  ASSERT_FALSE(resolved.is_error) << resolved.text;
  EXPECT_EQ(resolved.value()["thread"]["resolved_app_version"].as_uint(), 2u);
  EXPECT_EQ(resolved.value()["thread"]["replies"].items().size(), 2u);
  EXPECT_EQ(resolved.value()["meta"]["open_count"].as_uint(), 1u);
  Outcome reopened = call("resolve_app_comment", R"({"comment_id":"c1","resolved":false,"fixed_app_version":2})");
  EXPECT_EQ(reopened.value()["thread"].find("resolved_app_version"), nullptr) << reopened.text;
  EXPECT_EQ(reopened.value()["meta"]["revision"].as_uint(), resolved.value()["meta"]["revision"].as_uint() + 1);
  EXPECT_EQ(call("resolve_app_comment", R"({"comment_id":"c9","resolved":true})").error_id(), "COMMENT_RESOLVE_NOT_FOUND");
}

}  // namespace
}  // namespace qv::mcp_tools
