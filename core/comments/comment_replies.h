#pragma once
// Reading the reply body of a comment call into the record the comment operation expects. A body
// that does not read as that record becomes COMMENT_CLIENT_RESPONSE_READ_FAILED, whose one detail is
// the reader's error text (the device token masked).

#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "contract/comments/comment_replies.h"
#include "contract/error/comment.h"
#include "platform/base/result.h"

namespace qv::core {

// What a comment handler hands to the failure builder.
struct CommentCallContext {
  std::string device_token;
};

template <class Reply>
Result<Reply, CoreError> read_comment_reply(const CommentCallContext& context, std::string_view body) {
  auto reply = codec::from_text<Reply>(body);
  if (reply) return std::move(reply).value();
  return Err(comment_client_error(StagedFailure{CallStage::Read, reply.error().text()}, context.device_token));
}

// The answers of the comment routes: a read comment, a new reply, a created or resolved comment, the
// counters after a deletion or a marking, one page of a listing.
inline Result<comments::ThreadReply, CoreError> read_thread_reply(const CommentCallContext& context,
                                                                  std::string_view body) {
  return read_comment_reply<comments::ThreadReply>(context, body);
}
inline Result<comments::ReplyMetaReply, CoreError> read_reply_meta_reply(const CommentCallContext& context,
                                                                         std::string_view body) {
  return read_comment_reply<comments::ReplyMetaReply>(context, body);
}
inline Result<comments::ThreadMetaReply, CoreError> read_thread_meta_reply(const CommentCallContext& context,
                                                                           std::string_view body) {
  return read_comment_reply<comments::ThreadMetaReply>(context, body);
}
inline Result<comments::MetaReply, CoreError> read_meta_reply(const CommentCallContext& context, std::string_view body) {
  return read_comment_reply<comments::MetaReply>(context, body);
}
inline Result<comments::AppCommentListReply, CoreError> read_comment_list_reply(const CommentCallContext& context,
                                                                                std::string_view body) {
  return read_comment_reply<comments::AppCommentListReply>(context, body);
}

}  // namespace qv::core
