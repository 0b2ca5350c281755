/*
 * Builds events and writes them as a JSON value or as text. A set `state` pointer, not `kind`,
 * selects the "state.changed" form; without it the page record is written.
 */
#include "core/state/core_event.h"

#include "platform/json/writer.h"

namespace qv::core {

CoreEventPtr state_changed_event(StateChangedPtr state) {
  auto e = std::make_shared<CoreEvent>();
  e->kind = kStateChanged;
  e->state = std::move(state);
  return e;
}

CoreEvent core_event(page_events::PageEvent page) {
  CoreEvent e;
  // The name is taken from `page` before the next line moves it away.
  e.kind = page_events::page_event_name(page);
  e.page = std::move(page);
  return e;
}

namespace {
// The snapshot goes in as a member beside its sequence number.
json::Value state_changed_value(const StateChanged& state) {
  json::Value out = json::Value::object();
  out.append_member("event", json::Value(kStateChanged));
  out.append_member("snapshot", state.snapshot);
  out.append_member("sequence", json::Value::from_uint(state.sequence));
  return out;
}
}  // namespace

json::Value event_value(const CoreEvent& e) {
  return e.state ? state_changed_value(*e.state) : page_events::page_event_value(e.page);
}

std::string event_text(const CoreEvent& e) {
  return e.state ? json::to_string(state_changed_value(*e.state)) : page_events::page_event_text(e.page);
}

}  // namespace qv::core
