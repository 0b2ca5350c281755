/*
 * Tells the codec how the JSON replies of the comment routes map onto the structs of the header.
 * Each overload is chosen by its pointer parameter, which is unnamed and never read, so a null
 * pointer of the right type is enough. A descriptor is built on the first call, kept in a
 * function-local static and returned by reference after that, so the reference stays good while
 * the program runs.
 */
#include "core/data_runtime/feature/comment_replies.h"

#include "contract/codec/field_opts.h"

namespace qv::runtime {

using codec::Record;
using codec::TypeDesc;
using namespace codec::opts;

// The counters have zero defaults in the struct, but every field is required here, so a missing
// counter is a read failure and not a silent zero.
const TypeDesc& qv_describe(const AppCommentAppMeta*) {
  static const TypeDesc d = Record<AppCommentAppMeta>("AppCommentAppMeta")
                                .field<&AppCommentAppMeta::app_id>("app_id", kRequired)
                                .field<&AppCommentAppMeta::revision>("revision", kRequired)
                                .field<&AppCommentAppMeta::open_count>("open_count", kRequired)
                                .field<&AppCommentAppMeta::unsent_count>("unsent_count", kRequired)
                                .field<&AppCommentAppMeta::unread_reply_count>("unread_reply_count", kRequired)
                                .lenient()
                                .build();
  return d;
}

// Only the cursor may be missing; the optional then stays empty. The record name given to the
// codec differs from the struct's name.
const TypeDesc& qv_describe(const CommentListReply*) {
  static const TypeDesc d = Record<CommentListReply>("AppCommentListReply")
                                .field<&CommentListReply::items>("items", kRequired)
                                .field<&CommentListReply::next_cursor>("next_cursor", kLeftOut)
                                .field<&CommentListReply::app_revision>("app_revision", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CommentThreadReply*) {
  static const TypeDesc d =
      Record<CommentThreadReply>("ThreadReply").field<&CommentThreadReply::thread>("thread", kRequired).lenient().build();
  return d;
}

const TypeDesc& qv_describe(const CommentThreadMetaReply*) {
  static const TypeDesc d = Record<CommentThreadMetaReply>("ThreadMetaReply")
                                .field<&CommentThreadMetaReply::thread>("thread", kRequired)
                                .field<&CommentThreadMetaReply::meta>("meta", kRequired)
                                .lenient()
                                .build();
  return d;
}

// Same shape as the thread reply with counters, but the first key is `reply`.
const TypeDesc& qv_describe(const CommentReplyMetaReply*) {
  static const TypeDesc d = Record<CommentReplyMetaReply>("ReplyMetaReply")
                                .field<&CommentReplyMetaReply::reply>("reply", kRequired)
                                .field<&CommentReplyMetaReply::meta>("meta", kRequired)
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CommentMetaReply*) {
  static const TypeDesc d =
      Record<CommentMetaReply>("MetaReply").field<&CommentMetaReply::meta>("meta", kRequired).lenient().build();
  return d;
}

}  // namespace qv::runtime
