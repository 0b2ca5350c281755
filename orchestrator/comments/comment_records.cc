#include "orchestrator/comments/comment_records.h"

#include "contract/codec/codec.h"

namespace qv::comments {

json::Value app_comments_changed_event(const AppCommentAppMeta& meta) {
  json::Value out = json::Value::object({{"event", "app_comments.changed"}});
  json::Value counters;
  codec::to_value(meta, counters);
  for (const auto& member : counters.members()) out.append_member(member.key(), member.value);
  return out;
}

}  // namespace qv::comments
