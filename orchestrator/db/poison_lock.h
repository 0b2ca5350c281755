#pragma once
// A mutual-exclusion lock around a value that becomes unusable ("poisoned") when its holder fails:
// a guard dropped while an exception leaves its scope, or one whose holder calls `poison()`,
// marks the lock, and every later `lock()` reports the failure until the process restarts.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace qv::orch {

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(o.owner_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {
      o.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // The holder failed in a way that leaves the value in doubt.
    void poison() { owner_->poisoned_.store(true); }

   private:
    friend class PoisonLock;
    Guard(PoisonLock* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}

  // Blocks until the lock is free; absent when it is poisoned (the lock is released at once).
  std::optional<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load()) return std::nullopt;
    return Guard(this, std::move(l));
  }
  // Blocks until the lock is free, poisoned or not: for tables whose every entry stands on its own, where
  // a failed holder leaves nothing that a later one could misread.
  Guard lock_even_if_poisoned() { return Guard(this, std::unique_lock<std::mutex>(mutex_)); }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace qv::orch
