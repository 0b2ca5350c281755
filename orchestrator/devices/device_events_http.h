#pragma once
// GET "/events" of the device block: the device event stream of the shell whose token the request
// carries, as server-sent events; and the shell preference routes "/preferences",
// "/preferences/default" and "/preferences/answer".

#include "orchestrator/db/state.h"
#include "orchestrator/devices/event_stream.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/http/router.h"

namespace qv::devices {

inline constexpr std::size_t kPreferenceBodyLimit = 2u << 20;

void add_device_event_routes(http::Router& device, orch::StateHandle state, DeviceStreamSources sources = {});
void add_preference_routes(http::Router& device, orch::StateHandle state);

// The shell's supported record from "x-quorvellanta-supported": visible ASCII holding one JSON record
// (white space may follow); anything else is no record.
std::optional<orch::Supported> read_supported_header(std::optional<std::string_view> header);

}  // namespace qv::devices
