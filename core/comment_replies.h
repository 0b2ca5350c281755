#pragma once
// Reading the reply body of a comment call into the record the comment operation expects. A body
// that does not read as that record becomes COMMENT_CLIENT_RESPONSE_READ_FAILED, whose one detail is
// the reader's error text (the device token masked).

#include <string>
#include <string_view>

#include "contract/codec/codec.h"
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

}  // namespace qv::core
