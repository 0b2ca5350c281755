#include <gtest/gtest.h>

#include "orchestrator/comments/comment_rows.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class CommentRows : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    // Rows as the readers meet them, written raw: a bare window, an empty picture and (below) an author
    // in capitals are rows no writer makes.
    sql_run("INSERT INTO workspaces VALUES('w1',?1,'{\"name\":\"one\"}','t')", {account});
    sql_run("INSERT INTO desktops VALUES('k1','w1','{}','t')");
    sql_run("INSERT INTO windows VALUES('v1','k1','notes','{\"id\":\"v1\"}','t')");
    sql_run("INSERT INTO app_comments(account_id,id,app_id,number,created_app_version,created_definition_digest,"
            "created_shell_version,origin_json,source_window_id,anchor_json,text,resolved,unread_reply,created_at,"
            "updated_at,revision,image_png) VALUES(?1,'c1','notes',1,1,'x','1','{}','v1','{}','hi',0,0,'t','t',1,NULL),"
            "(?1,'c2','notes',2,1,'x','1','{}','v1','{}','hi',0,0,'t','t',1,X'')",
            {account});
  }
};

TEST_F(CommentRows, PicturesAndReplies) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  // A comment without an image is absent, an empty image is an empty byte string.
  EXPECT_FALSE(query_comment_image_png(c, account, "c1")->has_value());
  EXPECT_TRUE(query_comment_image_png(c, account, "c2")->value().empty());
  testing::exec(c, "INSERT INTO app_comment_replies VALUES(?1,'c1','r1','agent','a','t'),(?1,'c1','r2','user','b','t')",
                {account});
  auto replies = sql::collect_rows(c, kCommentReplies, {account, "c1"}, comment_reply_from_row);
  ASSERT_TRUE(replies.ok());
  EXPECT_EQ((*replies)[0].author, AppCommentAuthor::Agent);
  testing::exec(c, "INSERT INTO app_comment_replies VALUES(?1,'c1','r3','User','c','t')", {account});
  EXPECT_EQ(sql::collect_rows(c, kCommentReplies, {account, "c1"}, comment_reply_from_row).error().text,
            "Query is not read-only");
}

}  // namespace
}  // namespace qv::orch
