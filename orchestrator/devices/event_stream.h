#pragma once
// The device event stream of one shell: it counts the device as connected and records what the shell
// announced (its supported record, its registry version and the capability sets derived from them),
// hands over the snapshot events, then every device event that concerns the device, with a keep-alive
// comment every 15 seconds at which a revoked device's stream ends. When the device's last stream
// ends, its entries are cleared and its pending requests fail.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/comments/comment_records.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "orchestrator/devices/event_routing.h"
#include "orchestrator/sessions/device_sessions.h"
#include "platform/base/result.h"
#include "platform/http/message.h"

namespace qv::devices {

inline constexpr std::size_t kDeviceEventBacklog = 64;

// What other services supply to the snapshots and the routing. Absent parts give empty lists.
struct DeviceStreamSources {
  // "app_comments.snapshot" `apps` of an account.
  std::function<Result<std::vector<comments::AppCommentAppMeta>, CoreError>(orch::OrchestratorState&,
                                                                           std::string_view account_id)>
      comment_apps;
  // The connections of the device's account.
  ConnectionSummary connections;
  std::chrono::steady_clock::duration ping_every = std::chrono::seconds(15);
};

Result<std::shared_ptr<http::ChunkStream>, CoreError> device_event_stream(orch::StateHandle state,
                                                                         std::string device_id,
                                                                         std::optional<orch::Supported> supported,
                                                                         std::uint32_t registry_version,
                                                                         DeviceStreamSources sources = {});

// The wire form of one event: "data: " + its compact JSON + an empty line.
std::string encode_device_event(const json::Value& event);

}  // namespace qv::devices
