#pragma once
// The replies of the server's comment routes as the core reads them. The comments themselves pass
// through to the page as the server wrote them; the core reads the per-app counters it keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "platform/json/value.h"

namespace qv::runtime {

// An app's comment counters, kept in the shared state by app id.
struct AppCommentAppMeta {
  std::string app_id;
  std::uint64_t revision = 0;
  std::uint64_t open_count = 0;
  std::uint64_t unsent_count = 0;
  std::uint64_t unread_reply_count = 0;
  bool operator==(const AppCommentAppMeta&) const = default;
};
const codec::TypeDesc& qv_describe(const AppCommentAppMeta*);

struct CommentListReply {
  std::vector<json::Value> items;
  std::optional<std::string> next_cursor;
  std::uint64_t app_revision = 0;
};
const codec::TypeDesc& qv_describe(const CommentListReply*);

struct CommentThreadReply {
  json::Value thread;
};
const codec::TypeDesc& qv_describe(const CommentThreadReply*);

struct CommentThreadMetaReply {
  json::Value thread;
  AppCommentAppMeta meta;
};
const codec::TypeDesc& qv_describe(const CommentThreadMetaReply*);

struct CommentReplyMetaReply {
  json::Value reply;
  AppCommentAppMeta meta;
};
const codec::TypeDesc& qv_describe(const CommentReplyMetaReply*);

struct CommentMetaReply {
  AppCommentAppMeta meta;
};
const codec::TypeDesc& qv_describe(const CommentMetaReply*);

}  // namespace qv::runtime
