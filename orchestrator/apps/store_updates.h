#pragma once
// Store updates on a shell: an agent asks that an app be updated from (or installed out of) its store
// on one of the user's shells. The server picks the shell, sends it "store.update_requested", and
// waits at most 65 seconds for the answer the shell posts to "/store-updates/{request_id}", ending
// earlier when the shell goes away. Every request delivers at most one outcome.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "contract/declarations/store_update.h"
#include "contract/error/http_failure.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/db/state.h"
#include "orchestrator/sessions/device_summary.h"
#include "platform/base/result.h"
#include "platform/http/channel.h"
#include "platform/http/router.h"
#include "platform/http/task.h"

namespace qv::apps {

inline constexpr auto kStoreUpdateWait = std::chrono::seconds(65);
inline constexpr auto kStoreUpdateExpiry = std::chrono::seconds(60);
inline constexpr std::size_t kStoreUpdateReplyLimit = 1u << 20;
inline constexpr std::uint32_t kStoreUpdateRegistryVersion = 17;

// What a waiting store-update request receives: the shell's result, or an error from the reply
// route, a late answer or the device going away.
using StoreUpdateDelivery = std::variant<decl::StoreUpdateResult, CoreError>;

struct PendingStoreUpdate {
  std::optional<http::OneShotSender<StoreUpdateDelivery>> reply;  // empty once used
  std::string device_id;
  std::string device_name;
  std::chrono::steady_clock::time_point deadline;
};

// The waiting requests by request id, empty after a restart; reached through the server's state.
struct StoreUpdateTables {
  orch::PoisonLock<orch::IdMap<PendingStoreUpdate>> requests;
};
orch::PoisonLock<orch::IdMap<PendingStoreUpdate>>& pending_store_updates(orch::OrchestratorState& state);

// What a device that goes away drops of its store updates: each waiting one fails at once with
// MCP_STORE_UPDATE_DEVICE_OFFLINE.
void cancel_device_store_updates(orch::OrchestratorState& state, std::string_view device_id);

// The shell to ask: the requested device, else the caller's own device, else the connected device of
// the account (and of the workspace, when given) seen last.
Result<orch::DeviceSummary, CoreError> choose_store_update_device(orch::OrchestratorState& state,
                                                                  std::optional<std::string_view> principal_device,
                                                                  std::optional<std::string_view> requested_device,
                                                                  std::optional<std::string_view> workspace_id);

// One of the device's open streams announced a registry version that knows store updates.
bool device_supports_store_updates(orch::OrchestratorState& state, std::string_view device_id);

struct StoreUpdateAsk {
  std::optional<std::string> principal_device;
  std::optional<std::string> device_id;
  std::optional<std::string> workspace_id;  // the effective workspace
  std::string app_id;
  std::optional<std::string> store_url;
  bool replace = false;
};

// The whole exchange; the shell's "error" answer comes back as its own error. When the agent's request
// `from` loses its client while the call waits, the waiting entry goes at once (a later answer of the shell
// is then refused as unknown) and the call ends.
http::Task<Result<decl::UpdateAppFromStoreResult, CoreError>> request_store_update(
    orch::StateHandle state, StoreUpdateAsk ask, std::chrono::steady_clock::duration wait = kStoreUpdateWait,
    const http::Request* from = nullptr);

// The answer route's checks and hand-over; a refusal is the HTTP status with its error.
Result<void, HttpFailure> check_store_update_reply(orch::OrchestratorState& state, std::string_view request_id,
                                                          std::string_view device_id);
Result<void, HttpFailure> complete_store_update(orch::OrchestratorState& state, std::string_view request_id,
                                                       std::string_view device_id, StoreUpdateDelivery outcome);

// POST "/store-updates/{request_id}" in the device block (relative path).
void add_store_update_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::apps
