#pragma once
// The comment store's writes: create, reply, resolve, mark read, mark sent and delete. Each runs its
// checks that need no database first, then holds the database lock around one transaction; a call
// that changed a row raises the app's comment revision exactly once, stores that revision on every
// comment it changed, and after the lock is released announces the app's new counters to every
// device of the account ("app_comments.changed"). A failed call leaves nothing behind and announces
// nothing. Repeating a create or a reply with the same id and the same content answers the stored
// record and writes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "orchestrator/comments/comment_records.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"

namespace qv::comments {

inline constexpr std::size_t kCommentTextLimit = 20000;  // characters (Unicode scalar values)

struct CommentAndMeta {
  AppCommentThread thread;
  AppCommentAppMeta meta;
};
struct ReplyAndMeta {
  AppCommentReply reply;
  AppCommentAppMeta meta;
};

Result<CommentAndMeta, CoreError> create_app_comment(orch::OrchestratorState& state, std::string_view account_id,
                                                     std::string_view app_id, const AppCommentCreateRequest& request);
// With an app id, a comment of another app counts as missing. An agent's reply sets the unread mark.
Result<ReplyAndMeta, CoreError> add_app_comment_reply(orch::OrchestratorState& state, std::string_view account_id,
                                                      std::optional<std::string_view> app_id,
                                                      std::string_view comment_id,
                                                      const AppCommentReplyRequest& request, AppCommentAuthor author);
Result<CommentAndMeta, CoreError> set_app_comment_resolved(orch::OrchestratorState& state,
                                                           std::string_view account_id,
                                                           std::optional<std::string_view> app_id,
                                                           std::string_view comment_id,
                                                           const AppCommentResolveRequest& request);
Result<AppCommentAppMeta, CoreError> mark_app_comment_read(orch::OrchestratorState& state, std::string_view account_id,
                                                           std::string_view app_id, std::string_view comment_id);
Result<AppCommentAppMeta, CoreError> mark_app_comments_sent(orch::OrchestratorState& state,
                                                            std::string_view account_id, std::string_view app_id,
                                                            const std::vector<std::string>& ids);
// A missing comment, or one of another app, is no error: the counters come back unchanged.
Result<AppCommentAppMeta, CoreError> delete_app_comment(orch::OrchestratorState& state, std::string_view account_id,
                                                        std::string_view app_id, std::string_view comment_id);

// Creates the app's row at revision 1 (next number 1) or raises its revision; the new revision.
Result<std::uint64_t, sql::DbError> bump_comment_app_revision(sql::Connection& db, std::string_view account_id,
                                                              std::string_view app_id);
void broadcast_comment_app_changed(orch::OrchestratorState& state, std::string_view account_id,
                                   const AppCommentAppMeta& meta);

// The compact length of the list page that would carry this comment alone at its largest: marked
// sent at its creation time, resolved with the highest version, the highest reply count and
// revisions, with its page cursor.
std::size_t largest_comment_page_length(const AppCommentSummary& summary);

}  // namespace qv::comments
