/*
 * A thread reads the generation, inspects its state, then passes that number to a wait; the mutex
 * orders each increment against the waiters' comparison, so no notify slips between check and
 * sleep.
 */
#include "core/state/change_signal.h"

namespace qv::core {

void ChangeSignal::notify() {
  std::lock_guard lock(mu_);
  ++generation_;
  cv_.notify_all();
}

std::uint64_t ChangeSignal::current() const {
  std::lock_guard lock(mu_);
  return generation_;
}

std::uint64_t ChangeSignal::wait(std::uint64_t seen, std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mu_);
  if (generation_ != seen) return generation_;
  // Fixed once, so spurious wake-ups cannot prolong the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (generation_ == seen) {
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  return generation_;
}

std::uint64_t ChangeSignal::wait_change(std::uint64_t seen) const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return generation_ != seen; });
  return generation_;
}

}  // namespace qv::core
