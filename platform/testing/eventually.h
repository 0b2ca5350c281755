#pragma once
// Waiting in a test for something another thread or program brings about: the condition is asked
// again until it holds or a generous limit has passed, so a busy machine only makes the test slower.
// Header only.

#include <chrono>
#include <thread>

namespace qv::test_support {

// Asks `holds()` every `step` until it answers true (true) or `limit` has passed (false; the
// condition was asked once more at the end).
template <class F>
bool eventually(F&& holds, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const bool past = std::chrono::steady_clock::now() >= deadline;
    if (holds()) return true;
    if (past) return false;
    std::this_thread::sleep_for(step);
  }
}

}  // namespace qv::test_support
