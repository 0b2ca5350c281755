// The five readers of the comment routes' answers: any body that is not the expected answer, the empty
// one included, is COMMENT_CLIENT_RESPONSE_READ_FAILED with the reader's text as its one detail.

#include <gtest/gtest.h>

#include "core/comments/comment_replies.h"

namespace qv::core {
namespace {

// Flattens a reader's result into one string, so that the id and the details are compared
// together. Success gives "ok" and drops the value that was read. A failure gives the id, a colon,
// then each detail after a space: id X with details a and b becomes "X: a b", and without details
// "X:".
template <class Reply>
std::string outcome(Result<Reply, CoreError> r) {
  if (r) return "ok";
  std::string out = r.error().id.value_or("") + ":";
  for (const auto& d : r.error().details) out += " " + d;
  return out;
}

TEST(CommentReplyReaders, AnswersThatDoNotReadAreReadFailures) {
  const CommentCallContext context{"secret-token"};
  const std::string meta = R"({"app_id":"notes","revision":4,"open_count":3,"unsent_count":2,"unread_reply_count":1})";
  // Runs one body through the five readers; the expected vectors below rely on this order.
  auto all = [&](std::string_view body) {
    return std::vector<std::string>{outcome(read_thread_reply(context, body)),
                                    outcome(read_reply_meta_reply(context, body)),
                                    outcome(read_thread_meta_reply(context, body)), outcome(read_meta_reply(context, body)),
                                    outcome(read_comment_list_reply(context, body))};
  };
  const std::string eof = "COMMENT_CLIENT_RESPONSE_READ_FAILED: EOF while parsing a value at line 1 column 0";
  EXPECT_EQ(all(""), std::vector<std::string>(5, eof));
  const std::string null = "COMMENT_CLIENT_RESPONSE_READ_FAILED: invalid type: null, expected struct ";
  // Column 4 is the last letter of null, and the type name in the text tells which reader
  // answered.
  EXPECT_EQ(all("null"), (std::vector<std::string>{null + "ThreadReply at line 1 column 4",
                                                   null + "ReplyMetaReply at line 1 column 4",
                                                   null + "ThreadMetaReply at line 1 column 4",
                                                   null + "MetaReply at line 1 column 4",
                                                   null + "AppCommentListReply at line 1 column 4"}));
  EXPECT_EQ(outcome(read_meta_reply(context, R"({"meta":)" + meta + "}")), "ok");
  // Column 46 is the last character of -1. The body repeats the context's text as its app_id, and
  // the expected detail does not contain it.
  EXPECT_EQ(outcome(read_meta_reply(context, R"({"meta":{"app_id":"secret-token","revision":-1}})")),
            "COMMENT_CLIENT_RESPONSE_READ_FAILED: invalid value: integer `-1`, expected u64 at line 1 column 46");
  // A listing page refuses members it does not declare; the answers around a thread skip them.
  EXPECT_EQ(outcome(read_comment_list_reply(context, R"({"items":[],"app_revision":3,"limit":50})")),
            "COMMENT_CLIENT_RESPONSE_READ_FAILED: unknown field `limit`, expected one of `items`, `next_cursor`, "
            "`app_revision` at line 1 column 36");
  // The page still reads without next_cursor, so that member may be left out.
  EXPECT_EQ(outcome(read_comment_list_reply(context, R"({"items":[],"app_revision":3})")), "ok");
  EXPECT_EQ(outcome(read_meta_reply(context, R"({"meta":)" + meta + R"(,"limit":50})")), "ok");
}

}  // namespace
}  // namespace qv::core
