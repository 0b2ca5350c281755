/*
 * Turns connections into the forms in which they enter or leave the orchestrator: the info without
 * headers, the codec description by which an agent's settings are read, and the snapshot event
 * built from a list of infos.
 */
#include "orchestrator/connections/connection_records.h"

#include "contract/codec/field_opts.h"
#include "contract/device_events/device_events.h"
#include "contract/codec/codec.h"

namespace qv::connections {

namespace {

using codec::FieldOpts;
using codec::Omit;
using codec::Presence;

// Shared by the seven std::optional settings below; name, kind and base_url are declared without
// it.
constexpr FieldOpts kMayBeAbsent = codec::opts::kTrailing;

}  // namespace

// Members are filled by position, so the order here must follow the declaration of ConnectionInfo.
ConnectionInfo connection_info(const ConnectionRecord& r) {
  return ConnectionInfo{r.name, r.kind, r.base_url, r.writable, r.paths, r.issuer, r.scopes, r.resource};
}

const codec::TypeDesc& qv_describe(const SetConnectionArgs*) {
  using A = SetConnectionArgs;
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid.
  static const auto d = codec::Record<A>("SetConnectionArgs")
                            .field<&A::name>("name")
                            .field<&A::kind>("kind")
                            .field<&A::base_url>("base_url")
                            .field<&A::description>("description", kMayBeAbsent)
                            .field<&A::writable>("writable", kMayBeAbsent)
                            .field<&A::paths>("paths", kMayBeAbsent)
                            .field<&A::headers>("headers", kMayBeAbsent)
                            .field<&A::issuer>("issuer", kMayBeAbsent)
                            .field<&A::scopes>("scopes", kMayBeAbsent)
                            .field<&A::resource>("resource", kMayBeAbsent)
                            .lenient()
                            .build();
  return d;
}

json::Value connections_snapshot_event(const std::vector<ConnectionInfo>& connections) {
  events::ConnectionsSnapshot event;
  // Keeps the caller's order; an empty list gives an event with no connections.
  for (const ConnectionInfo& c : connections) {
    json::Value v;
    codec::to_value(c, v);
    event.connections.push_back(std::move(v));
  }
  return events::device_event_value(event);
}

}  // namespace qv::connections
