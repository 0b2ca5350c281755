#pragma once
// The comment rows as the comment service reads them on a connection whose lock the caller holds: the
// replies of a comment, one reply, a comment's picture and an app's next comment number (`no_rows` for a
// missing row).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/comments/comment_records.h"
#include "orchestrator/db/lookups.h"
#include "platform/sql/row.h"
#include "platform/sql/value.h"

namespace qv::orch {

using comments::AppCommentAuthor;
using comments::AppCommentReply;
inline constexpr std::string_view kCommentReplies =
    "SELECT id,author,text,created_at FROM app_comment_replies WHERE account_id=?1 AND comment_id=?2 ORDER BY rowid";
Result<AppCommentReply, sql::DbError> comment_reply_from_row(const sql::Row& row);

struct CommentReplyRow {
  std::string author, text, created_at;
  bool operator==(const CommentReplyRow&) const = default;
};
Lookup<CommentReplyRow> query_comment_reply(sql::Connection& db, std::string_view account_id,
                                            std::string_view comment_id, std::string_view reply_id);
Lookup<std::optional<sql::Bytes>> query_comment_image_png(sql::Connection& db, std::string_view account_id,
                                                          std::string_view comment_id);
Lookup<std::int64_t> query_comment_next_number(sql::Connection& db, std::string_view account_id,
                                               std::string_view app_id);

}  // namespace qv::orch
