/*
 * Keeps per key a failure count and the time a block ends, in one map behind a mutex. Failures
 * create or extend a record, queries compare its end with the clock, and a success after the end
 * erases it, so the next failure starts again at 30 seconds. The clock runs while the mutex is
 * held, so a supplied clock function must not call back into a method that locks.
 */
#include "core/data_runtime/backoff_gates.h"

#include <algorithm>
#include <limits>

namespace qv::runtime {

namespace {
// Blocks are bounded to about a hundred years so that the time stays representable.
constexpr std::uint64_t kLongestBlockSecs = 100ull * 366 * 24 * 3600;
}  // namespace

std::uint64_t gate_backoff_secs(std::uint32_t failures) {
  // The exponent is capped before the shift, because shifting a 64-bit value by 64 or more is
  // undefined. Five failures give 30 << 4 = 480; six give 960, cut to 600.
  std::uint32_t exponent = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 5);
  return std::min<std::uint64_t>(30ull << exponent, 600);
}

BackoffGates::BackoffGates(NowFn now) : now_(std::move(now)) {}

WallTime BackoffGates::now() const {
  if (now_) return now_();
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(WallClock::now());
}

std::optional<WallTime> BackoffGates::check(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = gates_.find(key);
  if (it == gates_.end()) return std::nullopt;
  if (now() < it->second.blocked_until) return it->second.blocked_until;
  return std::nullopt;
}

WallTime BackoffGates::record_failure(std::string_view key, std::optional<std::uint64_t> retry_after) {
  std::lock_guard lock(mu_);
  WallTime t = now();
  auto it = gates_.find(key);
  std::uint32_t failures = 1;
  if (it != gates_.end()) {
    // The count stays at its maximum, since wrapping to 0 would restart the schedule at 30
    // seconds.
    failures = it->second.failures == std::numeric_limits<std::uint32_t>::max() ? it->second.failures
                                                                                  : it->second.failures + 1;
  }
  // A given wait replaces the schedule but still counts: after two such failures, a third without
  // one waits 120 seconds.
  std::uint64_t delay = retry_after ? std::min<std::uint64_t>(*retry_after, kLongestBlockSecs) : gate_backoff_secs(failures);
  WallTime until = t + std::chrono::seconds(static_cast<std::int64_t>(delay));
  GateRecord record{until, failures};
  if (it != gates_.end()) it->second = record;
  else gates_.emplace(std::string(key), record);
  return until;
}

void BackoffGates::record_success(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = gates_.find(key);
  if (it == gates_.end()) return;
  if (!(now() < it->second.blocked_until)) gates_.erase(it);
}

void BackoffGates::clear() {
  // Declared before the lock, so it is destroyed after the unlock and the old records are freed
  // without holding up other callers.
  std::map<std::string, GateRecord, std::less<>> dropped;
  std::lock_guard lock(mu_);
  dropped.swap(gates_);
}

std::optional<GateRecord> BackoffGates::record(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = gates_.find(key);
  if (it == gates_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qv::runtime
