/*
 * Reads comment rows on a connection the caller has already locked. The queries bind the account
 * id together with the comment or app id, so the same id under another account is not found. A
 * column that cannot be read ends the conversion and hands its error to the caller.
 */
#include "orchestrator/comments/comment_rows.h"

#include "platform/sql/statement.h"

namespace qv::orch {

// Column indexes follow the select list of kCommentReplies: 0 id, 1 author, 2 text, 3 created_at.
// Change both together.
Result<AppCommentReply, sql::DbError> comment_reply_from_row(const sql::Row& row) {
  AppCommentReply out;
  QV_TRY_ASSIGN(std::string author, row.text(1));
  // An author other than these two spellings fails the read instead of falling back to a default.
  if (author == "user") out.author = AppCommentAuthor::User;
  else if (author == "agent") out.author = AppCommentAuthor::Agent;
  else return Err(sql::invalid_query_error());
  QV_TRY_ASSIGN(out.id, row.text(0));
  QV_TRY_ASSIGN(out.text, row.text(2));
  QV_TRY_ASSIGN(out.created_at, row.text(3));
  return out;
}

// A missing comment is a lookup error; a comment whose picture is NULL is an empty optional.
Lookup<std::optional<sql::Bytes>> query_comment_image_png(sql::Connection& db, std::string_view account_id,
                                                          std::string_view comment_id) {
  return sql::query_row(db, "SELECT image_png FROM app_comments WHERE account_id=?1 AND id=?2",
                        {account_id, comment_id}, [](const sql::Row& r) { return r.opt_bytes(0); });
}

// The id is not selected, so author is column 0 here, not 1.
Lookup<CommentReplyRow> query_comment_reply(sql::Connection& db, std::string_view account_id,
                                            std::string_view comment_id, std::string_view reply_id) {
  return sql::query_row(
      db, "SELECT author,text,created_at FROM app_comment_replies WHERE account_id=?1 AND comment_id=?2 AND id=?3",
      {account_id, comment_id, reply_id}, [](const sql::Row& r) -> Lookup<CommentReplyRow> {
        CommentReplyRow out;
        QV_TRY_ASSIGN(out.author, r.text(0));
        QV_TRY_ASSIGN(out.text, r.text(1));
        QV_TRY_ASSIGN(out.created_at, r.text(2));
        return out;
      });
}

Lookup<std::int64_t> query_comment_next_number(sql::Connection& db, std::string_view account_id,
                                               std::string_view app_id) {
  return sql::query_row(db, "SELECT next_number FROM app_comment_apps WHERE account_id=?1 AND app_id=?2",
                        {account_id, app_id}, sql::read_i64_0);
}

}  // namespace qv::orch
