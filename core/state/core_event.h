#pragma once
// An event of the core as the page receives it: an object tagged by "event" with the kind's name.
// "state.changed" carries the shared snapshot and its sequence number; every other kind is one of
// the page event records and is written through its description.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "contract/page_events/page_events.h"
#include "core/state/state_store.h"
#include "platform/json/value.h"

namespace qv::core {

inline constexpr std::string_view kStateChanged = "state.changed";

struct CoreEvent {
  std::string_view kind;  // the kind's name ("state.changed", "files.changed", ...)
  StateChangedPtr state;  // "state.changed" only: the snapshot and its sequence, shared
  page_events::PageEvent page;  // every other kind: its record
};
using CoreEventPtr = std::shared_ptr<const CoreEvent>;

CoreEventPtr state_changed_event(StateChangedPtr state);
CoreEvent core_event(page_events::PageEvent page);

// The event as the page receives it: "event" first, then the kind's members.
json::Value event_value(const CoreEvent& e);
std::string event_text(const CoreEvent& e);

}  // namespace qv::core
