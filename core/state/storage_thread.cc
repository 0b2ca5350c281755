/*
 * Turns requests for a deferred save into delayed flushes of the store on one background thread.
 * schedule and stop set flags under mu_ and wake the loop in main, which waits out the delay,
 * clears the request and flushes with mu_ released. A failed flush sets the request again, so the
 * loop retries until a flush succeeds or a stop is asked for.
 */
#include "core/state/storage_thread.h"

#include <pthread.h>

#include <iostream>

#include "platform/base/thread_start.h"

namespace qv::core {

StorageThread::StorageThread(StateStore& store, Report report, std::chrono::milliseconds delay,
                             std::chrono::seconds report_every)
    : store_(store), report_(std::move(report)), delay_(delay), report_every_(report_every) {
  if (!report_) report_ = [](const std::string& line) { std::cerr << line << '\n'; };
}

StorageThread::~StorageThread() { stop(); }

Result<void, std::string> StorageThread::start() {
  std::lock_guard lock(handle_mu_);
  if (thread_.joinable()) return Ok();
  QV_TRY_ASSIGN(thread_, start_thread([this] { main(); }));
  pthread_setname_np(thread_.native_handle(), "qv-storage");
  return Ok();
}

void StorageThread::schedule() {
  std::lock_guard lock(mu_);
  scheduled_ = true;
  cv_.notify_one();
}

// Uses atomics and not mu_, because it is called with the store's lock held while main takes the
// two locks in the opposite order.
void StorageThread::count_save(bool coalesced) {
  debounced_.fetch_add(1, std::memory_order_relaxed);
  if (coalesced) coalesced_.fetch_add(1, std::memory_order_relaxed);
}

void StorageThread::stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    cv_.notify_one();
  }
  std::lock_guard lock(handle_mu_);
  // The join waits without mu_, which main needs in order to see stop_ and return.
  if (thread_.joinable()) thread_.join();
}

std::uint64_t StorageThread::debounced_saves() const { return debounced_.load(std::memory_order_relaxed); }

std::uint64_t StorageThread::coalesced_writes() const { return coalesced_.load(std::memory_order_relaxed); }

void StorageThread::report_failure(const CoreError& e) {
  auto now = std::chrono::steady_clock::now();
  // The first failure after a success is reported at once; later ones are only counted until
  // report_every_ has passed since the last line.
  if (failing_ && now - last_report_ < report_every_) {
    ++suppressed_;
    return;
  }
  std::string line = "상태를 저장할 수 없습니다: " + e.message;
  if (suppressed_ > 0) line += " (" + std::to_string(suppressed_) + " more failed attempts)";
  report_(line);
  failing_ = true;
  last_report_ = now;
  suppressed_ = 0;
}

void StorageThread::main() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // Marks whose schedule call has not arrived yet are still written before the thread ends.
      if (stop_ && !scheduled_ && !store_.pending().any()) return;
      if (!scheduled_ && !stop_) {
        cv_.wait(lock, [&] { return scheduled_ || stop_; });
        continue;
      }
      // Only a stop cuts this wait short; further requests during it share the coming flush.
      if (!stop_) cv_.wait_for(lock, delay_, [&] { return stop_; });
      // Cleared before the flush, so a request made while it runs causes another round.
      scheduled_ = false;
    }
    auto r = store_.flush_pending();
    if (!r) {
      report_failure(r.error());
      std::lock_guard lock(mu_);
      if (stop_) return;  // one last attempt was made; the close hand-shake reports its own failure
      scheduled_ = true;  // retried after the delay, as the marks are still pending
    } else if (failing_) {
      failing_ = false;
      suppressed_ = 0;
    }
  }
}

}  // namespace qv::core
