#include "contract/comments/comment_replies.h"

#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::comments {

using codec::Record;
using codec::TypeDesc;
using codec::opts::kTrailing;

const TypeDesc& qv_describe(const ThreadReply*) {
  static const TypeDesc d = Record<ThreadReply>("ThreadReply").field<&ThreadReply::thread>("thread").lenient().build();
  return d;
}

const TypeDesc& qv_describe(const ReplyMetaReply*) {
  static const TypeDesc d = Record<ReplyMetaReply>("ReplyMetaReply")
                                .field<&ReplyMetaReply::reply>("reply")
                                .field<&ReplyMetaReply::meta>("meta")
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ThreadMetaReply*) {
  static const TypeDesc d = Record<ThreadMetaReply>("ThreadMetaReply")
                                .field<&ThreadMetaReply::thread>("thread")
                                .field<&ThreadMetaReply::meta>("meta")
                                .lenient()
                                .build();
  return d;
}

const TypeDesc& qv_describe(const MetaReply*) {
  static const TypeDesc d = Record<MetaReply>("MetaReply").field<&MetaReply::meta>("meta").lenient().build();
  return d;
}

const TypeDesc& qv_describe(const AppCommentListReply*) {
  using L = AppCommentListReply;
  static const TypeDesc d = Record<L>("AppCommentListReply")
                                .field<&L::items>("items")
                                .field<&L::next_cursor>("next_cursor", kTrailing)
                                .field<&L::app_revision>("app_revision")
                                .build();
  return d;
}

}  // namespace qv::comments
