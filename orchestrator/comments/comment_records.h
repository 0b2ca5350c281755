#pragma once
// The comment records as the local server uses them: the shared records of contract/comments, the
// body of a reply (a core request's record) and the device event announcing new counters.

#include "contract/comments/comment_replies.h"
#include "contract/core_request/request_records.h"
#include "platform/json/value.h"

namespace qv::comments {

// A reply's body: its id, chosen by the caller, and its text.
using AppCommentReplyRequest = core_request::AppCommentReplyRequest;

// The device event "app_comments.changed": the tag, then the five counters.
json::Value app_comments_changed_event(const AppCommentAppMeta& meta);

}  // namespace qv::comments
