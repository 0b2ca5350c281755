/*
 * Passes a conversations cue straight to its hook on the calling thread, and drops it when none is
 * attached.
 */
#include "core/state/device_event_hooks.h"

namespace qv::core {

void cue_conversations(const DeviceEventHooks& hooks, ConversationCue cue, const std::string& app_id,
                       const std::optional<std::string>& entry) {
  if (hooks.conversations) hooks.conversations(cue, app_id, entry);
}

}  // namespace qv::core
