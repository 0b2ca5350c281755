#pragma once
// Pairing a further shell: POST "/api/pair/start" hands out a device code (the shell's secret) and a
// six-digit user code; once an agent approves the user code, POST "/api/pair/poll" hands the new device
// its identifier and token exactly once. Pending pairings live in memory and lapse 600 seconds after their
// start.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "contract/codec/describe.h"
#include "contract/registry/pairing_records.h"
#include "orchestrator/db/state.h"
#include "platform/http/message.h"
#include "platform/http/task.h"

namespace qv::orch {

inline constexpr std::int64_t kPairingLifetimeSecs = 600;
inline constexpr std::uint32_t kPairingPollIntervalSecs = registry::kPairingPollIntervalSecs;

using registry::PairApproved;
using registry::PairPending;
using registry::PairPollReply;
using registry::PairPollRequest;
using registry::PairStartReply;
using registry::PairStartRequest;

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

const codec::TypeDesc& qv_describe(const PairingApproval*);
const codec::TypeDesc& qv_describe(const PendingPairing*);

// Appends `count` decimal digits to `out`, each drawn uniformly from 0 to 9 with bytes of `random_byte`,
// which must be a secure source (bytes at or above 250 are drawn again, so that no digit is favoured).
void push_random_digits(const std::function<std::uint8_t()>& random_byte, std::size_t count, std::string& out);
// One byte of the system's secure random source.
std::uint8_t secure_random_byte();

// The pending pairings by device code, empty after a restart; reached through the server's state.
struct PendingPairings {
  PoisonLock<IdMap<json::Value>> table;
};
PoisonLock<IdMap<json::Value>>& pairings(OrchestratorState& state);

// The held lock of the pending-pairing table, keyed by device code.
using PairingTable = PoisonLock<IdMap<json::Value>>::Guard;

// Locks the pending-pairing table and, still holding it, removes every pairing (approved or not) whose
// expiry is at or before `now` in Unix seconds: the current second, taken before the lock is awaited,
// when not given. Every reader and writer of the table goes through here, so none sees an expired
// pairing. Absent only when a holder of the lock failed (the lock is poisoned).
std::optional<PairingTable> pairings_lock_pruned(OrchestratorState& state,
                                                 std::optional<std::int64_t> now = std::nullopt);

http::Task<http::Response> http_pair_start(http::Request& req, StateHandle state);
http::Task<http::Response> http_pair_poll(http::Request& req, StateHandle state);

}  // namespace qv::orch
