/*
 * Wraps an app's counters in the AppCommentsChanged device event and has the shared event code
 * build its JSON value.
 */
#include "orchestrator/comments/comment_records.h"

#include "contract/device_events/device_events.h"
#include "contract/codec/codec.h"

namespace qv::comments {

json::Value app_comments_changed_event(const AppCommentAppMeta& meta) {
  return events::device_event_value(events::AppCommentsChanged{meta});
}

}  // namespace qv::comments
