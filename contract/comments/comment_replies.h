#pragma once
// The answers of the server's comment routes: one comment with its replies, a new reply, the app's
// counters after a change, and one page of a listing. Written by the local server, read by the core.
// The four answers around a thread, a reply or counters skip members they do not declare; a listing
// page refuses them (the summaries inside it skip theirs).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/comments/comment_records.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::comments {

// One comment (a read).
struct ThreadReply {
  AppCommentThread thread;
  bool operator==(const ThreadReply&) const = default;
};

// A new reply and the counters after it.
struct ReplyMetaReply {
  AppCommentReply reply;
  AppCommentAppMeta meta;
  bool operator==(const ReplyMetaReply&) const = default;
};

// A created or resolved comment and the counters after it.
struct ThreadMetaReply {
  AppCommentThread thread;
  AppCommentAppMeta meta;
  bool operator==(const ThreadMetaReply&) const = default;
};

// The counters after a deletion or a marking.
struct MetaReply {
  AppCommentAppMeta meta;
  bool operator==(const MetaReply&) const = default;
};

// One page of an app's comments, oldest first; `next_cursor` only when more follow. In the array
// form a missing `next_cursor` is none, but `app_revision` must follow it.
struct AppCommentListReply {
  std::vector<AppCommentSummary> items;
  std::optional<std::string> next_cursor;
  std::uint64_t app_revision = 0;
  bool operator==(const AppCommentListReply&) const = default;
};

const codec::TypeDesc& qv_describe(const ThreadReply*);
const codec::TypeDesc& qv_describe(const ReplyMetaReply*);
const codec::TypeDesc& qv_describe(const ThreadMetaReply*);
const codec::TypeDesc& qv_describe(const MetaReply*);
const codec::TypeDesc& qv_describe(const AppCommentListReply*);

}  // namespace qv::comments
