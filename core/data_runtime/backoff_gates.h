#pragma once
// Retry gates: one per remote party (a host, a connection, a store server). A gate is closed only by a
// rate-limit answer, for the wait the party asked for or for 30, 60, 120, 240, 480 and then 600
// seconds, and cleared by a success once its block has run out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::runtime {

using WallClock = std::chrono::system_clock;
using WallTime = std::chrono::time_point<WallClock, std::chrono::nanoseconds>;

struct GateRecord {
  WallTime blocked_until;
  std::uint32_t failures = 0;
};

class BackoffGates {
 public:
  using NowFn = std::function<WallTime()>;
  explicit BackoffGates(NowFn now = {});

  // The end of the key's block while it lasts; nothing when the gate is open.
  std::optional<WallTime> check(std::string_view key) const;
  // One more failure; `retry_after` seconds when the party gave them. Returns the new end of the block.
  WallTime record_failure(std::string_view key, std::optional<std::uint64_t> retry_after);
  // Removes the key's record once its block has run out; a closed gate stays closed.
  void record_success(std::string_view key);
  void clear();

  std::optional<GateRecord> record(std::string_view key) const;
  // The gates' clock (UTC).
  WallTime now() const;

 private:
  NowFn now_;
  mutable std::mutex mu_;
  std::map<std::string, GateRecord, std::less<>> gates_;
};

// The delay of a failure without a retry-after: 30 × 2^min(failures − 1, 5) seconds, at most 600.
std::uint64_t gate_backoff_secs(std::uint32_t failures);

}  // namespace qv::runtime
