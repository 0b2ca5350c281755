/*
 * Reads an account's app comments and shapes them into summaries, threads, images, per-app
 * counters and size-limited list pages. Summary queries share one column list and one row reader,
 * which have to change together. Functions that take the orchestrator state lock the database and
 * turn its errors into comment errors; those that take a connection work under the caller's lock
 * and return the database error as it is. Lists are paged by creation time and id: the last
 * comment of a full page becomes the cursor from which the next request goes on.
 */
#include "orchestrator/comments/app_comments.h"

#include <sodium.h>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/comments/comment_rows.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/storage/comment_support.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/text/base64.h"

namespace qv::comments {

using sql::DbError;

// The order is a contract with comment_summary_from_row, which reads columns 0 to 19 by position,
// so a column added in the middle shifts the indexes after it. The statement around it must name
// app_comments `c`, as both subqueries refer to that alias. The last column is the reply with the
// highest rowid as JSON, or NULL when there is none, while the count is then 0.
const std::string_view kCommentSummaryColumns =
    "c.id,c.app_id,c.number,c.created_app_version,c.created_definition_digest,c.created_shell_version,"
    "c.origin_json,c.source_window_id,c.anchor_json,c.text,"
    "(SELECT count(*) FROM app_comment_replies r WHERE r.account_id=c.account_id AND r.comment_id=c.id),"
    "c.image_meta_json,c.resolved,c.resolved_app_version,c.sent_at,c.unread_reply,c.created_at,c.updated_at,"
    "c.revision,"
    "(SELECT json_object('id',r.id,'author',r.author,'text',r.text,'created_at',r.created_at) FROM "
    "app_comment_replies r WHERE r.account_id=c.account_id AND r.comment_id=c.id ORDER BY r.rowid DESC LIMIT 1)";

namespace {

// A stored JSON text read as its record; a text that does not read fails the column.
template <class T>
Result<T, DbError> json_column(const sql::Row& row, int index) {
  QV_TRY_ASSIGN(std::string text, row.text(index));
  auto value = codec::from_text<T>(text);
  if (!value) return Err(sql::conversion_failed_error("Text", index, value.error().text()));
  return std::move(value).value();
}

std::string display(const DbError& e) { return e.text; }

}  // namespace

// Reads by position in the order of kCommentSummaryColumns. The first column that fails to read or
// parse fails the whole row, so no partly filled summary gets out.
Result<AppCommentSummary, DbError> comment_summary_from_row(const sql::Row& row) {
  AppCommentSummary s;
  QV_TRY_ASSIGN(s.id, row.text(0));
  QV_TRY_ASSIGN(s.app_id, row.text(1));
  QV_TRY_ASSIGN(std::int64_t number, row.i64(2));
  // SQLite integers are signed 64-bit, so the unsigned fields of the record go through an i64 and
  // a cast.
  s.number = static_cast<std::uint64_t>(number);
  QV_TRY_ASSIGN(s.created_app_version, row.u32(3));
  QV_TRY_ASSIGN(s.created_definition_digest, row.text(4));
  QV_TRY_ASSIGN(s.created_shell_version, row.text(5));
  QV_TRY_ASSIGN(s.origin, json_column<AppCommentOrigin>(row, 6));
  QV_TRY_ASSIGN(s.source_window_id, row.text(7));
  QV_TRY_ASSIGN(s.anchor, json_column<AppCommentAnchor>(row, 8));
  QV_TRY_ASSIGN(s.text, row.text(9));
  QV_TRY_ASSIGN(std::int64_t replies, row.i64(10));
  s.reply_count = static_cast<std::uint64_t>(replies);
  QV_TRY_ASSIGN(std::optional<std::string> image, row.opt_text(11));
  // NULL means a comment without an image and leaves the field unset. json_column does not fit
  // here because it insists on a text.
  if (image) {
    auto meta = codec::from_text<AppCommentImageMeta>(*image);
    if (!meta) return Err(sql::conversion_failed_error("Text", 11, meta.error().text()));
    s.image = std::move(meta).value();
  }
  QV_TRY_ASSIGN(s.resolved, row.boolean(12));
  QV_TRY_ASSIGN(s.resolved_app_version, row.opt_u32(13));
  QV_TRY_ASSIGN(s.sent_at, row.opt_text(14));
  QV_TRY_ASSIGN(s.unread_reply, row.boolean(15));
  QV_TRY_ASSIGN(s.created_at, row.text(16));
  QV_TRY_ASSIGN(s.updated_at, row.text(17));
  QV_TRY_ASSIGN(std::int64_t revision, row.i64(18));
  s.revision = static_cast<std::uint64_t>(revision);
  QV_TRY_ASSIGN(std::optional<std::string> last, row.opt_text(19));
  // NULL when the comment has no replies; last_reply then stays unset.
  if (last) {
    QV_TRY_ASSIGN(s.last_reply, storage::parse_comment_last_reply(std::move(*last)));
  }
  return s;
}

Result<AppCommentAppMeta, DbError> read_comment_app_meta(sql::Connection& db, std::string_view account_id,
                                                        std::string_view app_id) {
  AppCommentAppMeta meta;
  meta.app_id = std::string(app_id);
  // An app without a row in app_comment_apps is no error and reads as revision 0.
  QV_TRY_ASSIGN(auto revision,
                sql::query_optional(db, "SELECT revision FROM app_comment_apps WHERE account_id=?1 AND app_id=?2",
                                    {account_id, app_id}, sql::read_i64_0));
  meta.revision = static_cast<std::uint64_t>(revision.value_or(0));
  struct Counts {
    std::int64_t open, unsent, unread;
  };
  // An aggregate without GROUP BY gives one row even when nothing matches, so an app without
  // comments yields three zeros. With one open unsent comment, one open sent one and one resolved
  // one with an unread reply, the counts are 2 open, 1 unsent and 1 unread: unread replies count
  // on resolved comments too.
  QV_TRY_ASSIGN(Counts counts,
                sql::query_row(db,
                               "SELECT count(*) FILTER (WHERE resolved=0), count(*) FILTER (WHERE resolved=0 AND "
                               "sent_at IS NULL), count(*) FILTER (WHERE unread_reply=1) FROM app_comments WHERE "
                               "account_id=?1 AND app_id=?2",
                               {account_id, app_id}, [](const sql::Row& r) -> Result<Counts, DbError> {
                                 QV_TRY_ASSIGN(std::int64_t a, r.i64(0));
                                 QV_TRY_ASSIGN(std::int64_t b, r.i64(1));
                                 QV_TRY_ASSIGN(std::int64_t c, r.i64(2));
                                 return Counts{a, b, c};
                               }));
  meta.open_count = static_cast<std::uint64_t>(counts.open);
  meta.unsent_count = static_cast<std::uint64_t>(counts.unsent);
  meta.unread_reply_count = static_cast<std::uint64_t>(counts.unread);
  return meta;
}

Result<std::optional<AppCommentSummary>, DbError> load_comment_summary(sql::Connection& db,
                                                                      std::string_view account_id,
                                                                      std::string_view comment_id) {
  // The account is part of the condition, so the id of another account's comment reads as absent,
  // not as an error.
  std::string statement = "SELECT ";
  statement += kCommentSummaryColumns;
  statement += " FROM app_comments c WHERE c.account_id=?1 AND c.id=?2";
  return sql::query_optional(db, statement, {account_id, comment_id}, comment_summary_from_row);
}

Result<std::optional<AppCommentThread>, DbError> load_comment_thread(sql::Connection& db,
                                                                    std::string_view account_id,
                                                                    std::string_view comment_id) {
  using Out = std::optional<AppCommentThread>;
  // Summary and replies are two queries on one connection. The caller keeps the database locked
  // across both, so that they describe the same state.
  QV_TRY_ASSIGN(auto summary, load_comment_summary(db, account_id, comment_id));
  if (!summary) return Out();
  QV_TRY_ASSIGN(auto replies,
                sql::collect_rows(db, orch::kCommentReplies, {account_id, comment_id}, orch::comment_reply_from_row));
  return Out(AppCommentThread{std::move(*summary), std::move(replies)});
}

Result<AppCommentThread, CoreError> read_app_comment(orch::OrchestratorState& state, std::string_view account_id,
                                                     std::string_view comment_id,
                                                     std::optional<std::string_view> app_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto thread = load_comment_thread(*db, account_id, comment_id);
  if (!thread) return Err(err_comment_get_storage_failed(display(thread.error())));
  // A comment of another app gets the same answer as one that does not exist.
  if (!*thread || (app_id && (*thread)->summary().app_id != *app_id)) return Err(err_comment_get_not_found(comment_id));
  // One step through the result and one through the optional, both checked above.
  return std::move(**thread);
}

Result<sql::Bytes, CoreError> read_app_comment_image(orch::OrchestratorState& state, std::string_view account_id,
                                                     std::string_view comment_id,
                                                     std::optional<std::string_view> app_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  // A NULL parameter switches the app condition off in the query; otherwise the comment has to
  // belong to that app.
  sql::Param app = app_id ? sql::Param(*app_id) : sql::Param();
  auto png = sql::query_optional(
      *db, "SELECT image_png FROM app_comments WHERE account_id=?1 AND id=?2 AND (?3 IS NULL OR app_id=?3)",
      {account_id, comment_id, app}, [](const sql::Row& r) { return r.opt_bytes(0); });
  if (!png) return Err(err_comment_image_storage_failed(display(png.error())));
  // The outer optional is empty when no comment matches, the inner one when the comment has no
  // image. Both are answered as not found.
  if (!*png || !**png) return Err(err_comment_image_not_found());
  return std::move(***png);
}

Result<std::vector<AppCommentAppMeta>, CoreError> list_comment_app_ids(orch::OrchestratorState& state,
                                                                      std::string_view account_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  // The apps come from app_comment_apps, not from the comments themselves, so an app with a row
  // there is listed even when its counts are all zero. The ids are collected first, and the same
  // lock then covers the counters of each app.
  auto ids = sql::collect_rows(*db, "SELECT app_id FROM app_comment_apps WHERE account_id=?1 ORDER BY app_id",
                               {account_id}, sql::read_text0);
  if (!ids) return Err(err_comment_list_storage_failed(display(ids.error())));
  std::vector<AppCommentAppMeta> out;
  out.reserve(ids->size());
  for (const auto& id : *ids) {
    auto meta = read_comment_app_meta(*db, account_id, id);
    if (!meta) return Err(err_comment_list_storage_failed(display(meta.error())));
    out.push_back(std::move(*meta));
  }
  return out;
}

// A JSON array keeps the two strings apart whatever characters they contain, and base64url lets
// the result stand in a URL or a JSON string without escaping.
std::string comment_page_cursor(std::string_view created_at, std::string_view id) {
  json::Value pair = json::Value::array({json::Value(created_at), json::Value(id)});
  return text::base64url_encode(json::to_string(pair));
}

// The reverse of comment_page_cursor. Anything but the unpadded base64url text of an array of
// exactly two strings gives nullopt, which the list turns into its cursor error.
std::optional<std::pair<std::string, std::string>> read_comment_page_cursor(std::string_view cursor) {
  if (cursor.empty()) return std::nullopt;
  // Decoding turns four characters into three bytes, so a buffer as long as the cursor is always
  // enough; it is cut to the real length afterwards.
  std::string bytes(cursor.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium stops at the first character it does not know and still reports
  // success. Comparing `end` with the end of the cursor is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), cursor.data(), cursor.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != cursor.data() + cursor.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  auto value = json::parse(bytes);
  if (!value || !value->is_array() || value->size() != 2) return std::nullopt;
  const auto items = value->items();
  if (!items[0].is_string() || !items[1].is_string()) return std::nullopt;
  return std::pair{std::string(items[0].as_string()), std::string(items[1].as_string())};
}

// Computes the byte length of the list reply without writing it, so its literals must match the
// JSON form of AppCommentListReply. For two items of 100 bytes together, a 40-character cursor and
// revision 7: 10 for the opening, 100 for the items, 1 comma and 1 bracket make 112; the cursor
// adds 16 + 40 + 1, the revision 16 + 1 + 1, in all 187.
std::size_t comment_page_length(std::size_t item_count, std::size_t items_bytes,
                                std::optional<std::size_t> cursor_length, std::uint64_t app_revision) {
  constexpr std::string_view kOpen = R"({"items":[)";
  constexpr std::string_view kCursor = R"(],"next_cursor":")";
  constexpr std::string_view kRevision = R"(,"app_revision":)";
  // The closing 1 is the bracket after the items. kCursor starts with that bracket as well, which
  // is why one is taken off again when a cursor is added.
  std::size_t length = kOpen.size() + items_bytes + (item_count > 0 ? item_count - 1 : 0) + 1;
  // A cursor is base64url: written without escapes, between quotes.
  if (cursor_length) length += kCursor.size() - 1 + *cursor_length + 1;
  length += kRevision.size() + std::to_string(app_revision).size() + 1;
  return length;
}

Result<AppCommentListReply, CoreError> read_app_comment_list(orch::OrchestratorState& state,
                                                             std::string_view account_id, std::string_view app_id,
                                                             std::optional<bool> resolved,
                                                             std::optional<std::string_view> cursor) {
  std::optional<std::pair<std::string, std::string>> after;
  if (cursor) {
    // Decoded before the database is locked, so a malformed cursor costs no query.
    after = read_comment_page_cursor(*cursor);
    if (!after) return Err(err_comment_list_cursor_invalid());
  }
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto failed = [](const DbError& e) { return err_comment_list_storage_failed(display(e)); };
  // Read under the same lock as the rows below, so the revision in the reply belongs to the
  // comments listed with it.
  auto meta = read_comment_app_meta(*db, account_id, app_id);
  if (!meta) return Err(failed(meta.error()));

  AppCommentListReply reply;
  reply.app_revision = meta->revision;
  std::string statement = "SELECT ";
  statement += kCommentSummaryColumns;
  // The pair comparison must match the ORDER BY, or pages would repeat or lose comments. The id
  // separates comments created at the same time: after a cursor (t1,a) the list goes on with
  // (t1,b) and then (t2,a).
  statement +=
      " FROM app_comments c WHERE c.account_id=?1 AND c.app_id=?2 AND (?3 IS NULL OR c.resolved=?3) AND (?4 IS "
      "NULL OR (c.created_at,c.id)>(?4,?5)) ORDER BY c.created_at,c.id";
  auto prepared = sql::prepare(*db, statement);
  if (!prepared) return Err(failed(prepared.error()));
  // An unset parameter binds NULL, which turns its condition off: no filter lists open and
  // resolved comments alike, no cursor starts at the first one.
  sql::Param filter = resolved ? sql::Param(*resolved) : sql::Param();
  sql::Param after_at = after ? sql::Param(after->first) : sql::Param();
  sql::Param after_id = after ? sql::Param(after->second) : sql::Param();
  auto rows = sql::query_rows(*prepared, {account_id, app_id, filter, after_at, after_id});
  if (!rows) return Err(failed(rows.error()));

  std::size_t items_bytes = 0;
  // Runs parallel to reply.items, one cursor for each item taken in.
  std::vector<std::string> cursors;
  for (;;) {
    auto row = rows->next();
    if (!row) return Err(failed(row.error()));
    if (!*row) break;
    auto summary = comment_summary_from_row(**row);
    if (!summary) return Err(failed(summary.error()));
    std::string row_cursor = comment_page_cursor(summary->created_at, summary->id);
    std::size_t item_bytes = codec::to_text(*summary).size();
    // Measures the page as if this comment were its last one, its own cursor included. The page
    // can therefore be cut after an accepted comment without measuring again, and it only gets
    // shorter when no cursor is needed.
    std::size_t length =
        comment_page_length(reply.items.size() + 1, items_bytes + item_bytes, row_cursor.size(), reply.app_revision);
    // The comment that does not fit is left for the next page. If A and B fit and C does not, the
    // reply holds A and B with the cursor of B, and the next request starts at C.
    if (length > kCommentPageLimit) {
      // A single comment over the limit is an error: there is no previous cursor to return, and no
      // later request could get past it.
      if (reply.items.empty()) {
        return Err(err_comment_list_storage_failed("저장된 커멘트 한 건이 목록 크기 한도를 넘었습니다"));
      }
      reply.next_cursor = std::move(cursors.back());
      return reply;
    }
    items_bytes += item_bytes;
    reply.items.push_back(std::move(*summary));
    cursors.push_back(std::move(row_cursor));
  }
  // All rows fitted; the unset next_cursor tells the caller that this is the last page.
  return reply;
}

}  // namespace qv::comments
