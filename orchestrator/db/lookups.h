#pragma once
// One value from one row, in the middle of an operation that already holds the database lock. A
// lookup runs its statement on the connection it is given and returns the value or the database
// error; `no_rows` tells a missing row apart (sql::optional_row turns it into absent).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/sql/connection.h"
#include "platform/sql/error.h"
#include "platform/sql/value.h"

namespace qv::orch {

template <class T>
using Lookup = Result<T, sql::DbError>;

struct CommentReplyRow {
  std::string author, text, created_at;
  bool operator==(const CommentReplyRow&) const = default;
};
struct ActiveDevice {
  std::string name;
  std::optional<std::string> last_active_at;
  bool operator==(const ActiveDevice&) const = default;
};

Lookup<std::optional<sql::Bytes>> query_comment_image_png(sql::Connection& db, std::string_view account_id,
                                                          std::string_view comment_id);
Lookup<std::optional<std::string>> query_layout_active_workspace(sql::Connection& db, std::string_view device_id);
Lookup<std::string> query_window_account(sql::Connection& db, std::string_view window_id);
Lookup<std::string> query_desktop_workspace(sql::Connection& db, std::string_view desktop_id);
Lookup<std::string> query_device_layout(sql::Connection& db, std::string_view device_id);
Lookup<std::string> query_account_any_device(sql::Connection& db, std::string_view account_id);
Lookup<std::string> query_wallpaper_data(sql::Connection& db, std::string_view wallpaper_id, std::string_view account_id);
Lookup<std::string> query_window_data(sql::Connection& db, std::string_view window_id, std::string_view account_id);
Lookup<CommentReplyRow> query_comment_reply(sql::Connection& db, std::string_view account_id,
                                            std::string_view comment_id, std::string_view reply_id);
Lookup<ActiveDevice> query_active_device(sql::Connection& db, std::string_view device_id, std::string_view account_id);
Lookup<bool> query_workspace_in_account(sql::Connection& db, std::string_view workspace_id,
                                        std::string_view account_id);
Lookup<bool> query_desktop_in_account(sql::Connection& db, std::string_view desktop_id, std::string_view account_id);
Lookup<bool> query_asset_version_exists(sql::Connection& db, std::string_view account_id, std::string_view asset_id,
                                        std::uint32_t version);
Lookup<std::int64_t> count_account_workspaces(sql::Connection& db, std::string_view account_id);
Lookup<std::int64_t> query_comment_next_number(sql::Connection& db, std::string_view account_id,
                                               std::string_view app_id);

}  // namespace qv::orch
