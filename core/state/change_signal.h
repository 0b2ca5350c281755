#pragma once
// A generation counter that lets the core's background threads sleep until something changed,
// without missing a change that happens between their look at the state and their sleep.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qv::core {

class ChangeSignal {
 public:
  // Adds one to the generation and wakes every waiter.
  void notify();
  std::uint64_t current() const;
  // Returns at once when the generation differs from `seen`; otherwise waits for a change or until
  // `timeout` has passed since the call began. On a time-out the result equals `seen`.
  std::uint64_t wait(std::uint64_t seen, std::chrono::nanoseconds timeout) const;
  // Waits without a time-out until the generation differs from `seen`.
  std::uint64_t wait_change(std::uint64_t seen) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::uint64_t generation_ = 0;
};

}  // namespace qv::core
