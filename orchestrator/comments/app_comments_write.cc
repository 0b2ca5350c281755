/*
 * Changes stored comments: it creates, answers, resolves, marks and deletes them. An operation
 * passes its own steps to one shared frame, which runs them under the database lock in a
 * transaction and reports the app's counters. A change raises the app's revision in that same
 * transaction, and the comments it writes are stamped with the new number. Creating and replying
 * take ids from the client, so a repeated request is recognised and answered from the store
 * without a new revision or event. Both also refuse a comment that could not fit on a list page by
 * itself.
 */
#include "orchestrator/comments/app_comments_write.h"

#include <limits>

#include "contract/codec/codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/comments/app_comments.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/comment_support.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::comments {

using sql::DbError;

namespace {

using StorageError = CoreError (*)(std::string_view cause);

bool blank(std::string_view text) { return text::is_unicode_blank(text); }

// These texts are what the author column stores. The retry check and the unread rule in
// add_app_comment_reply compare against them, so changing one here means changing the SQL and the
// stored rows too.
std::string_view author_text(AppCommentAuthor author) { return author == AppCommentAuthor::Agent ? "agent" : "user"; }

// What an operation's own steps give the frame: its result, the app whose counters it reports, and
// whether it changed a row (only then is the transaction committed and the change announced).
template <class T>
struct Step {
  T value;
  std::string app_id;
  bool changed = false;
};

// The operation's value together with the counters read in its transaction. The frame creates it
// empty first, so T needs a default constructor.
template <class T>
struct Framed {
  T value;
  AppCommentAppMeta meta;
};

// The write frame: lock, transaction, the operation's steps, the counters, commit; after the lock is
// released, the event when something changed.
template <class T, class Body>
Result<Framed<T>, CoreError> write_frame(orch::OrchestratorState& state, std::string_view account_id,
                                         StorageError storage_error, Body&& body) {
  Framed<T> out;
  bool changed = false;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    // Declared after `db`, so it is destroyed before it, while the lock is still held. A return
    // before the commit below leaves the transaction uncommitted.
    auto tx = sql::Transaction::begin(*db);
    if (!tx) return Err(storage_error(tx.error().text));
    // The steps return finished operation errors such as "not found" or "conflict", so these pass
    // through without being wrapped as storage errors.
    Result<Step<T>, CoreError> step = body(*db);
    if (!step) return Err(std::move(step).error());
    // Read inside the transaction and before the commit, so the counters include this change, and
    // a failure to read them keeps the change from being committed.
    auto meta = read_comment_app_meta(*db, account_id, step->app_id);
    if (!meta) return Err(storage_error(meta.error().text));
    if (step->changed) {
      auto committed = tx->commit();
      if (!committed) return Err(storage_error(committed.error().text));
    }
    // `step` ends with this block, so what is needed after the lock is released moves out here.
    changed = step->changed;
    out.value = std::move(step->value);
    out.meta = std::move(*meta);
  }
  // Reached only after a successful commit when something changed, so listeners are not told of a
  // write that failed.
  if (changed) broadcast_comment_app_changed(state, account_id, out.meta);
  return out;
}

// A database result inside an operation: its value, or the operation's storage error.
#define QV_DB(var, expr, storage_error)              \
  auto var##_result = (expr);                         \
  if (!var##_result) return Err((storage_error)(var##_result.error().text)); \
  auto var = std::move(var##_result).value()

// Two absent values are equal, so a retry without a picture matches a comment stored without one.
bool meta_equal(const std::optional<AppCommentImageMeta>& a, const std::optional<AppCommentImageMeta>& b) {
  return a == b;
}

}  // namespace

// Raises the app's revision by one and returns it. The first call for an app creates its row with
// revision 1 and next_number 1; later calls leave next_number alone, so revision 7 becomes 8 and
// the numbering stays put. The write and the read are two statements, so the caller must hold the
// lock, and its transaction must cover both.
Result<std::uint64_t, DbError> bump_comment_app_revision(sql::Connection& db, std::string_view account_id,
                                                         std::string_view app_id) {
  QV_TRY(sql::execute(db,
                      "INSERT INTO app_comment_apps(account_id,app_id,revision,next_number) VALUES(?1,?2,1,1) ON "
                      "CONFLICT(account_id,app_id) DO UPDATE SET revision=revision+1",
                      {account_id, app_id}));
  QV_TRY_ASSIGN(std::int64_t revision,
                sql::query_row(db, "SELECT revision FROM app_comment_apps WHERE account_id=?1 AND app_id=?2",
                               {account_id, app_id}, sql::read_i64_0));
  return static_cast<std::uint64_t>(revision);
}

void broadcast_comment_app_changed(orch::OrchestratorState& state, std::string_view account_id,
                                   const AppCommentAppMeta& meta) {
  storage::broadcast_account_event(state, account_id, app_comments_changed_event(meta));
}

// Measures a page holding just this comment, with room reserved for values that later writes may
// fill in or raise. A count at its 64-bit maximum takes 20 digits (18446744073709551615) and the
// resolved version at its maximum takes 10 (4294967295). Without this room, a comment accepted at
// the limit could outgrow its page merely by being sent or by gaining a longer revision.
std::size_t largest_comment_page_length(const AppCommentSummary& summary) {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  AppCommentListReply page;
  AppCommentSummary largest = summary;
  // An unsent comment has no time yet, so created_at serves as a sample of a time's length.
  largest.sent_at = summary.created_at;
  largest.resolved_app_version = std::numeric_limits<std::uint32_t>::max();
  largest.reply_count = kMax64;
  largest.revision = kMax64;
  page.items.push_back(std::move(largest));
  // A cursor is included because the comment may be the last on its page with more to follow.
  page.next_cursor = comment_page_cursor(summary.created_at, summary.id);
  page.app_revision = kMax64;
  return codec::to_text(page).size();
}

// Stores a new comment under the id chosen by the client. If that id exists with the same content,
// the stored thread is returned unchanged; with other content the call is a conflict.
Result<CommentAndMeta, CoreError> create_app_comment(orch::OrchestratorState& state, std::string_view account_id,
                                                     std::string_view app_id, const AppCommentCreateRequest& request) {
  // Checks before the lock, in this order.
  if (blank(app_id)) return Err(err_comment_create_app_id_empty());
  if (blank(request.text)) return Err(err_comment_create_text_empty());
  // Counts characters, not bytes, so text in a multi-byte script gets the same allowance as ASCII.
  if (text::count_chars(request.text) > kCommentTextLimit) return Err(err_comment_create_text_too_long());
  if (request.anchor.schema_version != 1) return Err(err_comment_create_anchor_invalid());
  // These texts are written to the row as they are; the anchor's text also serves the size check
  // below.
  const std::string anchor_json = codec::to_text(request.anchor);
  const std::string origin_json = codec::to_text(request.origin);
  const std::string page_limit = format_byte_size(kCommentPageLimit);
  std::string quoted_text;
  json::write_escaped_string(quoted_text, request.text);
  // A cheap early refusal before the lock; the exact check follows once the row exists. The text
  // is measured in escaped form, since a newline takes more than one byte in JSON. With an anchor
  // of 600000 bytes, an escaped text of 448573 makes exactly 1048576 and passes, and one byte more
  // is refused.
  if (anchor_json.size() + quoted_text.size() + 3 > kCommentPageLimit) {
    return Err(err_comment_create_body_too_large(page_limit));
  }
  // Decoded before the lock is taken, so that a large picture does not hold up other database
  // users and a bad one is refused without touching the store.
  QV_TRY_ASSIGN(auto png, storage::decode_comment_image(request.image));
  std::optional<std::string> image_meta_json;
  if (request.image) image_meta_json = codec::to_text(request.image->meta);

  auto fail = &err_comment_create_storage_failed;
  auto written = write_frame<AppCommentThread>(
      state, account_id, fail, [&](sql::Connection& db) -> Result<Step<AppCommentThread>, CoreError> {
        // Looked up by account and id without the app, so an id already used in another app of the
        // account is found too and ends as a conflict.
        QV_DB(existing, load_comment_thread(db, account_id, request.id), fail);
        if (existing) {
          // The thread carries only the picture's metadata, so the bytes are fetched separately
          // for the comparison. A NULL column gives no value, which equals a request without a
          // picture.
          QV_DB(stored_png,
                sql::query_row(db, "SELECT image_png FROM app_comments WHERE account_id=?1 AND id=?2",
                               {account_id, request.id}, [](const sql::Row& r) { return r.opt_bytes(0); }),
                fail);
          const AppCommentSummary& s = existing->summary();
          // Compares what the client sent and leaves out what changes later, such as replies, sent
          // time and resolution. A late retry therefore still matches, and gets the thread in its
          // present state.
          bool replay = s.app_id == app_id && s.anchor == request.anchor && s.text == request.text &&
                        s.origin == request.origin && s.created_app_version == request.created_app_version &&
                        s.created_definition_digest == request.created_definition_digest &&
                        s.created_shell_version == request.created_shell_version &&
                        s.source_window_id == request.source_window_id &&
                        meta_equal(s.image, request.image ? std::optional(request.image->meta) : std::nullopt) &&
                        stored_png == png;
          if (!replay) return Err(err_comment_create_id_conflict());
          return Step<AppCommentThread>{std::move(*existing), std::string(app_id), false};
        }
        // Must come before next_number is read, because for an app's first comment this call
        // creates the row that holds it.
        QV_DB(revision, bump_comment_app_revision(db, account_id, app_id), fail);
        QV_DB(number,
              sql::query_row(db, "SELECT next_number FROM app_comment_apps WHERE account_id=?1 AND app_id=?2",
                             {account_id, app_id}, sql::read_i64_0),
              fail);
        // Takes the number and moves the counter on in one transaction. For a first comment the
        // row starts at 1, the comment gets number 1 and the counter becomes 2. delete_app_comment
        // does not lower the counter, so a deleted comment's number is not handed out again.
        QV_DB(bumped,
              sql::execute(db, "UPDATE app_comment_apps SET next_number=next_number+1 WHERE account_id=?1 AND app_id=?2",
                           {account_id, app_id}),
              fail);
        (void)bumped;
        // One reading of the clock serves both created_at and updated_at, so a new comment has
        // them equal.
        const std::string now = orch::now_rfc3339();
        QV_DB(inserted,
              sql::execute(db,
                           "INSERT INTO app_comments(account_id,id,app_id,number,created_app_version,"
                           "created_definition_digest,created_shell_version,origin_json,source_window_id,anchor_json,"
                           "text,resolved,resolved_app_version,sent_at,unread_reply,created_at,updated_at,revision,"
                           "image_meta_json,image_png) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,0,NULL,NULL,0,?12,"
                           "?12,?13,?14,?15)",
                           {account_id, request.id, app_id, number, request.created_app_version,
                            request.created_definition_digest, request.created_shell_version, origin_json,
                            request.source_window_id, anchor_json, request.text, now,
                            static_cast<std::int64_t>(revision), image_meta_json,
                            png ? sql::Param(*png) : sql::Param()}),
              fail);
        (void)inserted;
        // Read back through the same loader as other reads, so the reply and the size check below
        // see the comment as stored.
        QV_DB(thread, load_comment_thread(db, account_id, request.id), fail);
        if (!thread) return Err(fail("the new comment could not be read back"));
        // Checked after the insert because the summary needs the stored number and creation time.
        // Returning here skips the commit, so the row, the number and the revision are all given
        // up together.
        if (largest_comment_page_length(thread->summary()) > kCommentPageLimit) {
          return Err(err_comment_create_body_too_large(page_limit));
        }
        return Step<AppCommentThread>{std::move(*thread), std::string(app_id), true};
      });
  if (!written) return Err(std::move(written).error());
  return CommentAndMeta{std::move(written->value), std::move(written->meta)};
}

// Adds a reply and marks the comment as changed. Without an app_id the comment is found by account
// and id alone; with one, it must also belong to that app.
Result<ReplyAndMeta, CoreError> add_app_comment_reply(orch::OrchestratorState& state, std::string_view account_id,
                                                      std::optional<std::string_view> app_id,
                                                      std::string_view comment_id,
                                                      const AppCommentReplyRequest& request, AppCommentAuthor author) {
  if (blank(request.text)) return Err(err_comment_reply_text_empty());
  if (text::count_chars(request.text) > kCommentTextLimit) return Err(err_comment_reply_text_too_long());
  auto fail = &err_comment_reply_storage_failed;
  auto written = write_frame<AppCommentReply>(
      state, account_id, fail, [&](sql::Connection& db) -> Result<Step<AppCommentReply>, CoreError> {
        QV_DB(comment, load_comment_summary(db, account_id, comment_id), fail);
        // A comment of another app gives the same error as a missing one.
        if (!comment || (app_id && comment->app_id != *app_id)) {
          return Err(err_comment_reply_thread_not_found(comment_id));
        }
        // Looks for the reply id under this comment, to tell a repeated request from a new reply.
        QV_DB(stored,
              sql::query_optional(db,
                                  "SELECT author,text,created_at FROM app_comment_replies WHERE account_id=?1 AND "
                                  "comment_id=?2 AND id=?3",
                                  {account_id, comment_id, request.id}, orch::texts_from_row<3>),
              fail);
        if (stored) {
          // The same id with another author or text is not a retry, so it is refused and the
          // stored reply is kept.
          if ((*stored)[0] != author_text(author) || (*stored)[1] != request.text) {
            return Err(err_comment_reply_id_conflict());
          }
          // Returns the time stored with the first request, not the present time, so that a retry
          // gets the same reply.
          return Step<AppCommentReply>{AppCommentReply{request.id, author, request.text, (*stored)[2]},
                                       comment->app_id, false};
        }
        const std::string now = orch::now_rfc3339();
        QV_DB(inserted,
              sql::execute(db,
                           "INSERT INTO app_comment_replies(account_id,comment_id,id,author,text,created_at) "
                           "VALUES(?1,?2,?3,?4,?5,?6)",
                           {account_id, comment_id, request.id, author_text(author), request.text, now}),
              fail);
        (void)inserted;
        QV_DB(revision, bump_comment_app_revision(db, account_id, comment->app_id), fail);
        // An agent's reply sets the unread mark, and a user's reply keeps it as it was. If an
        // agent answers and the user then replies, the mark stays 1 until mark_app_comment_read
        // clears it.
        QV_DB(updated,
              sql::execute(db,
                           "UPDATE app_comments SET updated_at=?3, revision=?4, unread_reply=CASE WHEN ?5='agent' "
                           "THEN 1 ELSE unread_reply END WHERE account_id=?1 AND id=?2",
                           {account_id, comment_id, now, static_cast<std::int64_t>(revision), author_text(author)}),
              fail);
        (void)updated;
        // The comment must still fit on a list page by itself with this reply as its last one.
        QV_DB(after, load_comment_summary(db, account_id, comment_id), fail);
        // Needs the reply in place, since the summary is loaded from the tables. A refusal skips
        // the commit, which drops the reply, the unread mark and the new revision together.
        if (after && largest_comment_page_length(*after) > kCommentPageLimit) {
          return Err(err_comment_reply_body_too_large(format_byte_size(kCommentPageLimit)));
        }
        return Step<AppCommentReply>{AppCommentReply{request.id, author, request.text, now}, comment->app_id, true};
      });
  if (!written) return Err(std::move(written).error());
  return ReplyAndMeta{std::move(written->value), std::move(written->meta)};
}

// Sets the resolved flag either way. It does not test whether the flag already has that value, so
// a repeated call still raises the revision and announces a change.
Result<CommentAndMeta, CoreError> set_app_comment_resolved(orch::OrchestratorState& state,
                                                           std::string_view account_id,
                                                           std::optional<std::string_view> app_id,
                                                           std::string_view comment_id,
                                                           const AppCommentResolveRequest& request) {
  auto fail = &err_comment_resolve_storage_failed;
  auto written = write_frame<AppCommentThread>(
      state, account_id, fail, [&](sql::Connection& db) -> Result<Step<AppCommentThread>, CoreError> {
        QV_DB(comment, load_comment_summary(db, account_id, comment_id), fail);
        if (!comment || (app_id && comment->app_id != *app_id)) return Err(err_comment_resolve_not_found(comment_id));
        QV_DB(revision, bump_comment_app_revision(db, account_id, comment->app_id), fail);
        // A version is kept only while the comment is resolved. Reopening with version 12 in the
        // request stores NULL, so an open comment does not name a version that fixed it.
        std::optional<std::uint32_t> version = request.resolved ? request.fixed_app_version : std::nullopt;
        QV_DB(updated,
              sql::execute(db,
                           "UPDATE app_comments SET resolved=?3,resolved_app_version=?4,updated_at=?5,revision=?6 "
                           "WHERE account_id=?1 AND id=?2",
                           {account_id, comment_id, request.resolved, version, orch::now_rfc3339(),
                            static_cast<std::int64_t>(revision)}),
              fail);
        (void)updated;
        QV_DB(thread, load_comment_thread(db, account_id, comment_id), fail);
        if (!thread) return Err(fail("the comment could not be read back"));
        return Step<AppCommentThread>{std::move(*thread), comment->app_id, true};
      });
  if (!written) return Err(std::move(written).error());
  return CommentAndMeta{std::move(written->value), std::move(written->meta)};
}

Result<AppCommentAppMeta, CoreError> mark_app_comment_read(orch::OrchestratorState& state, std::string_view account_id,
                                                           std::string_view app_id, std::string_view comment_id) {
  auto fail = &err_comment_mark_read_storage_failed;
  auto written =
      write_frame<bool>(state, account_id, fail, [&](sql::Connection& db) -> Result<Step<bool>, CoreError> {
        QV_DB(comment, load_comment_summary(db, account_id, comment_id), fail);
        if (!comment || comment->app_id != app_id) return Err(err_comment_mark_read_not_found(comment_id));
        // With nothing unread, the call ends without a new revision or an event, and just reports
        // the counters.
        if (!comment->unread_reply) return Step<bool>{false, std::string(app_id), false};
        QV_DB(revision, bump_comment_app_revision(db, account_id, app_id), fail);
        QV_DB(updated,
              sql::execute(db,
                           "UPDATE app_comments SET unread_reply=0,updated_at=?3,revision=?4 WHERE account_id=?1 AND "
                           "id=?2",
                           {account_id, comment_id, orch::now_rfc3339(), static_cast<std::int64_t>(revision)}),
              fail);
        (void)updated;
        return Step<bool>{true, std::string(app_id), true};
      });
  if (!written) return Err(std::move(written).error());
  return std::move(written->meta);
}

// Marks the listed comments as sent. Unknown ids are passed over as long as at least one exists,
// and comments sent earlier keep their first time. The whole list costs at most one revision.
Result<AppCommentAppMeta, CoreError> mark_app_comments_sent(orch::OrchestratorState& state,
                                                            std::string_view account_id, std::string_view app_id,
                                                            const std::vector<std::string>& ids) {
  auto fail = &err_comment_mark_sent_storage_failed;
  auto written =
      write_frame<bool>(state, account_id, fail, [&](sql::Connection& db) -> Result<Step<bool>, CoreError> {
        // One time for the whole list; the second loop uses it to find the rows marked by the
        // first.
        const std::string now = orch::now_rfc3339();
        bool any_exists = false;
        bool any_changed = false;
        for (const auto& id : ids) {
          QV_DB(exists,
                sql::query_row(db,
                               "SELECT EXISTS(SELECT 1 FROM app_comments WHERE account_id=?1 AND app_id=?2 AND id=?3)",
                               {account_id, app_id, id}, sql::read_bool0),
                fail);
          // `sent_at IS NULL` keeps the first sent time. It also makes an id listed twice change
          // its row once: the second pass changes 0 rows, and any_changed keeps the earlier
          // result.
          QV_DB(changed,
                sql::execute(db,
                             "UPDATE app_comments SET sent_at=?4 WHERE account_id=?1 AND app_id=?2 AND id=?3 AND "
                             "sent_at IS NULL",
                             {account_id, app_id, id, now}),
                fail);
          any_exists = any_exists || exists;
          any_changed = any_changed || changed > 0;
        }
        // An empty list ends here too, as "not found" with an empty id.
        if (!any_exists) return Err(err_comment_mark_sent_not_found(ids.empty() ? std::string() : ids.front()));
        // The revision is raised after the loop because only then is it known whether anything
        // changed. With an unsent a, an already sent b and an unknown c at revision 4, the
        // revision becomes 5, a is stamped with 5 and b keeps its own.
        if (any_changed) {
          QV_DB(revision, bump_comment_app_revision(db, account_id, app_id), fail);
          for (const auto& id : ids) {
            // Matching sent_at against `now` leaves out listed comments that were sent at another
            // time.
            QV_DB(updated,
                  sql::execute(db,
                               "UPDATE app_comments SET revision=?4,updated_at=?5 WHERE account_id=?1 AND app_id=?2 "
                               "AND id=?3 AND sent_at=?5",
                               {account_id, app_id, id, static_cast<std::int64_t>(revision), now}),
                  fail);
            (void)updated;
          }
        }
        return Step<bool>{any_changed, std::string(app_id), any_changed};
      });
  if (!written) return Err(std::move(written).error());
  return std::move(written->meta);
}

// Deleting a comment that does not exist is no error: the caller gets the present counters, and
// nothing is committed or announced.
Result<AppCommentAppMeta, CoreError> delete_app_comment(orch::OrchestratorState& state, std::string_view account_id,
                                                        std::string_view app_id, std::string_view comment_id) {
  auto fail = &err_comment_delete_storage_failed;
  auto written =
      write_frame<bool>(state, account_id, fail, [&](sql::Connection& db) -> Result<Step<bool>, CoreError> {
        QV_DB(deleted,
              sql::execute(db, "DELETE FROM app_comments WHERE account_id=?1 AND app_id=?2 AND id=?3",
                           {account_id, app_id, comment_id}),
              fail);
        // The removed row can no longer carry a revision, so the app's own counter is what shows
        // clients that something changed.
        if (deleted > 0) {
          QV_DB(revision, bump_comment_app_revision(db, account_id, app_id), fail);
          (void)revision;
        }
        return Step<bool>{deleted > 0, std::string(app_id), deleted > 0};
      });
  if (!written) return Err(std::move(written).error());
  // The bool only records whether a row was removed, so it is dropped and the counters are
  // returned.
  return std::move(written->meta);
}

}  // namespace qv::comments
