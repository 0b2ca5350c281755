#include "core/data_runtime/feature/comment_replies.h"

namespace qv::runtime {
namespace {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

FieldOpts always() { return FieldOpts{.presence = Presence::Required}; }
FieldOpts left_out() { return FieldOpts{.presence = Presence::Optional, .omit = Omit::IfNone}; }

}  // namespace

const TypeDesc& qv_describe(const AppCommentAppMeta*) {
  static const TypeDesc d = Record<AppCommentAppMeta>("AppCommentAppMeta")
                                .field<&AppCommentAppMeta::app_id>("app_id", always())
                                .field<&AppCommentAppMeta::revision>("revision", always())
                                .field<&AppCommentAppMeta::open_count>("open_count", always())
                                .field<&AppCommentAppMeta::unsent_count>("unsent_count", always())
                                .field<&AppCommentAppMeta::unread_reply_count>("unread_reply_count", always())
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CommentListReply*) {
  static const TypeDesc d = Record<CommentListReply>("AppCommentListReply")
                                .field<&CommentListReply::items>("items", always())
                                .field<&CommentListReply::next_cursor>("next_cursor", left_out())
                                .field<&CommentListReply::app_revision>("app_revision", always())
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CommentThreadReply*) {
  static const TypeDesc d =
      Record<CommentThreadReply>("ThreadReply").field<&CommentThreadReply::thread>("thread", always()).lenient().build();
  return d;
}

const TypeDesc& qv_describe(const CommentThreadMetaReply*) {
  static const TypeDesc d = Record<CommentThreadMetaReply>("ThreadMetaReply")
                                .field<&CommentThreadMetaReply::thread>("thread", always())
                                .field<&CommentThreadMetaReply::meta>("meta", always())
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CommentReplyMetaReply*) {
  static const TypeDesc d = Record<CommentReplyMetaReply>("ReplyMetaReply")
                                .field<&CommentReplyMetaReply::reply>("reply", always())
                                .field<&CommentReplyMetaReply::meta>("meta", always())
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CommentMetaReply*) {
  static const TypeDesc d =
      Record<CommentMetaReply>("MetaReply").field<&CommentMetaReply::meta>("meta", always()).lenient().build();
  return d;
}

}  // namespace qv::runtime
