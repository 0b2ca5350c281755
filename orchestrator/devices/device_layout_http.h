#pragma once
// The layout routes of the device block: PUT "/layout" (a shell's whole layout report) and POST
// "/layout/changes" (a batch of layout edits, answered with how the server now holds what it touched).

#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::devices {

inline constexpr std::size_t kLayoutReportLimit = 2u << 20;
inline constexpr std::size_t kLayoutChangesLimit = 16u << 20;

void add_device_layout_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::devices
