#pragma once
// An event of the core as the page receives it: an object tagged by "event" with the kind's name.
// "state.changed" carries the shared snapshot and its sequence number; every other kind carries
// its own members as a JSON object.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/state/state_store.h"
#include "platform/json/value.h"

namespace qv::core {

inline constexpr std::string_view kStateChanged = "state.changed";
inline constexpr std::string_view kAppOpenRequested = "app.open_requested";

struct CoreEvent {
  std::string kind;
  StateChangedPtr state;  // "state.changed" only: the snapshot and its sequence, shared
  json::Value members = json::Value::object();  // every other kind: its members after "event"
};
using CoreEventPtr = std::shared_ptr<const CoreEvent>;

CoreEventPtr state_changed_event(StateChangedPtr state);
CoreEvent make_event(std::string kind, json::Value members = json::Value::object());

// The event as the page receives it: "event" first, then the kind's members.
json::Value event_value(const CoreEvent& e);
std::string event_text(const CoreEvent& e);

}  // namespace qv::core
