#include "core/state/core_event.h"

#include "platform/json/writer.h"

namespace qv::core {

CoreEventPtr state_changed_event(StateChangedPtr state) {
  auto e = std::make_shared<CoreEvent>();
  e->kind = std::string(kStateChanged);
  e->state = std::move(state);
  return e;
}

CoreEvent make_event(std::string kind, json::Value members) {
  CoreEvent e;
  e.kind = std::move(kind);
  e.members = std::move(members);
  return e;
}

json::Value event_value(const CoreEvent& e) {
  json::Value out = json::Value::object();
  out.append_member("event", json::Value(e.kind));
  if (e.state) {
    out.append_member("snapshot", e.state->snapshot);
    out.append_member("sequence", json::Value::from_uint(e.state->sequence));
    return out;
  }
  if (e.members.is_object())
    for (const auto& m : e.members.members()) out.append_member(m.key(), m.value);
  return out;
}

std::string event_text(const CoreEvent& e) { return json::to_string(event_value(e)); }

}  // namespace qv::core
