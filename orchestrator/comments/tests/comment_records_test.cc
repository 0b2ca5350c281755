/*
 * Pins the exact JSON text of the comments-changed event, key order included.
 */
#include <gtest/gtest.h>

#include "orchestrator/comments/comment_records.h"
#include "platform/json/writer.h"

namespace qv::comments {
namespace {

TEST(CommentRecords, ChangedEventCarriesTheTagThenTheCounters) {
  // The four numbers all differ, so swapping two fields would change the text.
  AppCommentAppMeta meta{"notes", 4, 3, 2, 1};
  EXPECT_EQ(json::to_string(app_comments_changed_event(meta)),
            R"({"event":"app_comments.changed","app_id":"notes","revision":4,"open_count":3,"unsent_count":2,)"
            R"("unread_reply_count":1})");
}

}  // namespace
}  // namespace qv::comments
