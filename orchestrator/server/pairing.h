#pragma once
// Pairing a further shell: POST "/api/pair/start" hands out a device code (the shell's secret) and a
// six-digit user code; once an agent approves the user code, POST "/api/pair/poll" hands the new device
// its identifier and token exactly once. Pending pairings live in memory and lapse 600 seconds after their
// start.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "contract/codec/describe.h"
#include "orchestrator/db/state.h"
#include "platform/http/message.h"
#include "platform/http/task.h"

namespace qv::orch {

inline constexpr std::int64_t kPairingLifetimeSecs = 600;
inline constexpr std::uint32_t kPairingPollIntervalSecs = 3;
inline constexpr std::size_t kPairingsAwaitingApprovalMax = 20;

struct PairStartRequest {
  std::string device_name;
};
struct PairStartReply {
  std::string device_code;
  std::string user_code;
  std::string expires_at;
  std::uint32_t interval_secs = kPairingPollIntervalSecs;
};
struct PairPollRequest {
  std::string device_code;
};
struct PairPending {};
struct PairApproved {
  std::string device_id;
  std::string token;
};
struct PairPollReply : std::variant<PairPending, PairApproved> {
  using variant::variant;
};

// One entry of the state's pairing table (kept there as its JSON value, keyed by the device code).
struct PairingApproval {
  std::string device_id;
  std::string token;
};
struct PendingPairing {
  std::string device_name;
  std::string user_code;
  std::optional<PairingApproval> approval;
  std::int64_t expires_at = 0;  // Unix seconds
};

const codec::TypeDesc& qv_describe(const PairStartRequest*);
const codec::TypeDesc& qv_describe(const PairStartReply*);
const codec::TypeDesc& qv_describe(const PairPollRequest*);
const codec::TypeDesc& qv_describe(const PairPending*);
const codec::TypeDesc& qv_describe(const PairApproved*);
const codec::TypeDesc& qv_describe(const PairPollReply*);
const codec::TypeDesc& qv_describe(const PairingApproval*);
const codec::TypeDesc& qv_describe(const PendingPairing*);

// Removes every pairing whose expiry is at or before `now` (Unix seconds).
void prune_pairings(OrchestratorState& state, std::int64_t now);
// The same with the current time.
void pairings_lock_pruned(OrchestratorState& state);

http::Task<http::Response> http_pair_start(http::Request& req, StateHandle state);
http::Task<http::Response> http_pair_poll(http::Request& req, StateHandle state);

}  // namespace qv::orch
