#pragma once
// The storage thread: writes the parts that deferred commits marked, 25 ms after it noticed the
// first mark, so a burst of window moves costs one write. A failing save is reported once and then
// at most once every ten seconds (with the count of failures in between), not on every retry.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/state/state_store.h"

#include "platform/base/result.h"

namespace qv::core {

class StorageThread {
 public:
  using Report = std::function<void(const std::string& line)>;
  // `report` receives each failure line; the default prints it on the standard error stream.
  explicit StorageThread(StateStore& store, Report report = {},
                         std::chrono::milliseconds delay = std::chrono::milliseconds(25),
                         std::chrono::seconds report_every = std::chrono::seconds(10));
  ~StorageThread();
  StorageThread(const StorageThread&) = delete;
  StorageThread& operator=(const StorageThread&) = delete;

  // The system's reason when the thread cannot be started (saving then happens only at the flushes).
  Result<void, std::string> start();
  // Wakes the thread after a deferred commit marked parts pending.
  void schedule();
  // Asks the thread to end; a wait in progress ends early and its write still happens.
  void stop();

  // Counts one deferred save, told by the commit that marked its parts (under the state's lock, so
  // the count does not depend on whether this thread wrote the marks before the commit's caller
  // woke it): `coalesced` when it joined a write already pending.
  void count_save(bool coalesced);
  // Counters: deferred saves asked for, and those that joined a write already pending.
  std::uint64_t debounced_saves() const;
  std::uint64_t coalesced_writes() const;

 private:
  void main();
  void report_failure(const CoreError& e);

  StateStore& store_;
  Report report_;
  std::chrono::milliseconds delay_;
  std::chrono::seconds report_every_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool scheduled_ = false;
  bool stop_ = false;
  std::atomic<std::uint64_t> debounced_{0};
  std::atomic<std::uint64_t> coalesced_{0};

  // Failure reports (the thread's own).
  bool failing_ = false;
  std::chrono::steady_clock::time_point last_report_{};
  std::uint64_t suppressed_ = 0;

  std::mutex handle_mu_;
  std::thread thread_;
};

}  // namespace qv::core
