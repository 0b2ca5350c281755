#pragma once
// The comment store's reads: one comment with its replies, a comment's picture, one page of an app's
// comments, and the counters of every app of an account that has comments. The first four take the
// database lock themselves; the connection steps below them expect their caller to hold it and
// return the database error unchanged.
//
// Pages are cut by size: a page holds as many comments as fit in a compact reply of at most 1 MiB;
// its cursor names the last comment, and the next page starts strictly after it in (created_at, id)
// order. The size of a page is counted as comments are added, so a page costs its own size once.

#include <cstddef>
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
#include "platform/sql/row.h"
#include "platform/sql/value.h"

namespace qv::comments {

inline constexpr std::size_t kCommentPageLimit = 1048576;

// The 20 columns of a summary over `app_comments c`, in the summary's member order.
extern const std::string_view kCommentSummaryColumns;

Result<AppCommentThread, CoreError> read_app_comment(orch::OrchestratorState& state, std::string_view account_id,
                                                     std::string_view comment_id,
                                                     std::optional<std::string_view> app_id);
Result<sql::Bytes, CoreError> read_app_comment_image(orch::OrchestratorState& state, std::string_view account_id,
                                                     std::string_view comment_id,
                                                     std::optional<std::string_view> app_id);
Result<AppCommentListReply, CoreError> read_app_comment_list(orch::OrchestratorState& state,
                                                             std::string_view account_id, std::string_view app_id,
                                                             std::optional<bool> resolved,
                                                             std::optional<std::string_view> cursor);
Result<std::vector<AppCommentAppMeta>, CoreError> list_comment_app_ids(orch::OrchestratorState& state,
                                                                      std::string_view account_id);

// Connection steps (the caller holds the lock).
Result<AppCommentAppMeta, sql::DbError> read_comment_app_meta(sql::Connection& db, std::string_view account_id,
                                                             std::string_view app_id);
Result<std::optional<AppCommentSummary>, sql::DbError> load_comment_summary(sql::Connection& db,
                                                                           std::string_view account_id,
                                                                           std::string_view comment_id);
Result<std::optional<AppCommentThread>, sql::DbError> load_comment_thread(sql::Connection& db,
                                                                         std::string_view account_id,
                                                                         std::string_view comment_id);
Result<AppCommentSummary, sql::DbError> comment_summary_from_row(const sql::Row& row);

// The cursor after a comment: the compact JSON array [created_at, id] in URL-safe base64 without "=".
std::string comment_page_cursor(std::string_view created_at, std::string_view id);
// The (created_at, id) a cursor names; none when it is not such a text.
std::optional<std::pair<std::string, std::string>> read_comment_page_cursor(std::string_view cursor);

// The length of a page's compact reply holding items of the given compact lengths, with the cursor
// (when any) and the revision; equal to the length of the written reply.
std::size_t comment_page_length(std::size_t item_count, std::size_t items_bytes,
                                std::optional<std::size_t> cursor_length, std::uint64_t app_revision);

}  // namespace qv::comments
