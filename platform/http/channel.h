#pragma once
// Channels between tasks: a one-shot channel (one value from one sender to one receiver, e.g. a device's
// answer to a waiting request) and a broadcast channel (every value to every current subscriber, e.g. the
// device event stream). Receiving is `co_await receiver.next(timeout)` inside a task on a runtime thread;
// the waiting task is resumed on that runtime. Senders never block.

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/http/runtime.h"

namespace qv::http {

enum class RecvStatus {
  value,      // a value arrived
  timed_out,  // the time-out passed first
  closed,     // every sender is gone (or the channel was closed) and nothing is left
  lagged,     // the receiver fell more than its capacity behind; it is closed
};

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> value;
  explicit operator bool() const noexcept { return status == RecvStatus::value; }
};

// What a subscriber's queue may hold beyond its count of values, for a broadcast whose readers may fall far
// behind: a bound in bytes (each value weighed by `weight`); values of which only the newest matters
// (`latest_only`, such as whole snapshots): a new one takes the place of the one still queued, so a reader
// that falls behind finds one of them waiting, in the place of the oldest, holding the newest; and whether a
// receiver that overflows loses what it has queued (closed as lagged at once, for a reader that starts over
// from the current state) instead of taking the queued values first.
template <class T>
struct QueueRules {
  std::size_t max_bytes = 0;  // 0: bounded by count only
  std::function<std::size_t(const T&)> weight;
  std::function<bool(const T&)> latest_only;
  bool drop_on_lag = false;
};

namespace detail {

// A queue with at most one waiting coroutine.
template <class T>
class Mailbox : public std::enable_shared_from_this<Mailbox<T>> {
 public:
  explicit Mailbox(std::size_t capacity, std::shared_ptr<const QueueRules<T>> rules = nullptr)
      : capacity_(capacity), rules_(std::move(rules)) {}

  // False when the mailbox is closed. A full mailbox closes as lagged.
  bool push(T v) {
    std::unique_lock lock(m_);
    if (closed_) return false;
    const QueueRules<T>* rules = rules_.get();
    auto weigh = [rules](const T& x) -> std::size_t { return rules && rules->weight ? rules->weight(x) : 0; };
    const bool latest_only = rules && rules->latest_only && rules->latest_only(v);
    T* replaced = latest_only && latest_at_ && *latest_at_ >= taken_ ? &queue_[*latest_at_ - taken_] : nullptr;
    const std::size_t bytes = bytes_ - (replaced ? weigh(*replaced) : 0) + weigh(v);
    if ((!replaced && queue_.size() >= capacity_) || (rules && rules->max_bytes && bytes > rules->max_bytes)) {
      // The value that does not fit is not taken, and the reader is closed as lagged.
      closed_ = lagged_ = true;
    } else if (replaced) {
      *replaced = std::move(v);
      bytes_ = bytes;
    } else {
      if (latest_only) latest_at_ = taken_ + queue_.size();
      queue_.push_back(std::move(v));
      bytes_ = bytes;
    }
    if (lagged_ && rules && rules->drop_on_lag) {
      taken_ += queue_.size();
      queue_.clear();
      bytes_ = 0;
    }
    wake(lock);
    return !lagged_;
  }

  void close() {
    std::unique_lock lock(m_);
    if (closed_) return;
    closed_ = true;
    wake(lock);
  }
  bool closed() const {
    std::lock_guard lock(m_);
    return closed_;
  }

  class Awaiter {
   public:
    // The receiver that made the awaiter keeps the mailbox alive; the awaiter holds a plain pointer so that
    // a compiler that destroys a temporary awaiter twice does no harm.
    Awaiter(Mailbox* box, std::optional<std::chrono::steady_clock::duration> timeout)
        : box_(box), timeout_(timeout) {}
    Awaiter(const Awaiter&) = delete;
    ~Awaiter() {
      // A coroutine destroyed while it waits must never be resumed.
      if (suspended_) {
        std::lock_guard lock(box_->m_);
        if (box_->waiter_ == me_) box_->waiter_ = {};
      }
    }
    bool await_ready() {
      std::lock_guard lock(box_->m_);
      return !box_->queue_.empty() || box_->closed_;
    }
    bool await_suspend(std::coroutine_handle<> h) {
      auto box = box_->shared_from_this();  // keeps the mailbox alive until the lock is released
      std::lock_guard lock(box->m_);
      if (!box->queue_.empty() || box->closed_) return false;
      Runtime* rt = current_runtime();
      box->waiter_ = h;
      box->runtime_ = rt;
      box->timed_out_ = false;
      std::uint64_t gen = ++box->generation_;
      suspended_ = true;
      me_ = h;
      if (timeout_ && rt) {
        std::weak_ptr<Mailbox> weak = box;
        box->timer_ = rt->call_after(*timeout_, [weak, gen] {
          if (auto b = weak.lock()) b->expire(gen);
        });
      }
      return true;
    }
    Received<T> await_resume() {
      suspended_ = false;
      std::lock_guard lock(box_->m_);
      if (box_->timer_) {
        box_->timer_->cancel();
        box_->timer_.reset();
      }
      // The channel first, the timer second: a value that is there when the time runs out still counts.
      const bool timed_out = std::exchange(box_->timed_out_, false);
      if (!box_->queue_.empty()) {
        Received<T> r{RecvStatus::value, std::move(box_->queue_.front())};
        box_->queue_.pop_front();
        ++box_->taken_;
        if (box_->rules_ && box_->rules_->weight) box_->bytes_ -= box_->rules_->weight(*r.value);
        return r;
      }
      if (timed_out && !box_->closed_) return {RecvStatus::timed_out, std::nullopt};
      return {box_->lagged_ ? RecvStatus::lagged : RecvStatus::closed, std::nullopt};
    }

   private:
    Mailbox* box_;
    std::optional<std::chrono::steady_clock::duration> timeout_;
    bool suspended_ = false;
    std::coroutine_handle<> me_;
  };

 private:
  void wake(std::unique_lock<std::mutex>& lock) {
    auto h = std::exchange(waiter_, {});
    Runtime* rt = runtime_;
    lock.unlock();
    if (h) {
      if (rt) rt->resume_later(h);
      else h.resume();
    }
  }
  void expire(std::uint64_t gen) {
    std::unique_lock lock(m_);
    if (!waiter_ || gen != generation_) return;
    timed_out_ = true;
    wake(lock);
  }

  mutable std::mutex m_;
  std::deque<T> queue_;
  std::size_t capacity_;
  std::shared_ptr<const QueueRules<T>> rules_;
  std::size_t bytes_ = 0;
  std::uint64_t taken_ = 0;                  // values taken off the front so far
  std::optional<std::uint64_t> latest_at_;  // where the queued `latest_only` value stands, counted from the first
  bool closed_ = false;
  bool lagged_ = false;
  bool timed_out_ = false;
  std::coroutine_handle<> waiter_;
  Runtime* runtime_ = nullptr;
  std::uint64_t generation_ = 0;
  std::shared_ptr<TimerHandle> timer_;
};

}  // namespace detail

// The receiving end of a channel. `co_await next()` waits without limit; `next(d)` at most `d`.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::Mailbox<T>> box) : box_(std::move(box)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (box_) box_->close();
  }
  auto next(std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt) {
    return typename detail::Mailbox<T>::Awaiter(box_.get(), timeout);
  }
  bool valid() const noexcept { return static_cast<bool>(box_); }
  // Closes the channel from this end: a pending `next()` ends as closed at once, later ones once the values
  // already queued are taken. Safe from any thread while the receiver itself is not being moved.
  void close() {
    if (box_) box_->close();
  }

 private:
  std::shared_ptr<detail::Mailbox<T>> box_;
};

// One value from one sender. Dropping the sender unsent closes the receiver.
template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::Mailbox<T>> box) : box_(std::move(box)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept = default;
  ~OneShotSender() {
    if (box_) box_->close();
  }
  // False when the receiver is gone or a value was already sent.
  bool send(T v) {
    if (!box_) return false;
    bool ok = box_->push(std::move(v));
    box_->close();
    box_.reset();
    return ok;
  }

 private:
  std::shared_ptr<detail::Mailbox<T>> box_;
};

template <class T>
std::pair<OneShotSender<T>, Receiver<T>> one_shot() {
  auto box = std::make_shared<detail::Mailbox<T>>(1);
  return {OneShotSender<T>(box), Receiver<T>(box)};
}

// Every value sent reaches every receiver subscribed at that moment. A receiver that falls `capacity`
// values behind (or past the rules' bound in bytes) is closed as lagged instead of holding memory without
// bound.
template <class T>
class Broadcast {
 public:
  explicit Broadcast(std::size_t capacity = 1024, QueueRules<T> rules = {})
      : capacity_(capacity),
        rules_(rules.max_bytes || rules.latest_only || rules.drop_on_lag
                   ? std::make_shared<const QueueRules<T>>(std::move(rules))
                   : nullptr) {}
  ~Broadcast() { close(); }

  Receiver<T> subscribe() {
    auto box = std::make_shared<detail::Mailbox<T>>(capacity_, rules_);
    std::lock_guard lock(m_);
    if (closed_) box->close();
    else subs_.push_back(box);
    return Receiver<T>(box);
  }
  // Sends to every live subscriber; gives how many took the value.
  std::size_t send(const T& v) {
    std::vector<std::shared_ptr<detail::Mailbox<T>>> live;
    {
      std::lock_guard lock(m_);
      std::erase_if(subs_, [&](const std::weak_ptr<detail::Mailbox<T>>& w) {
        auto s = w.lock();
        if (!s || s->closed()) return true;
        live.push_back(std::move(s));
        return false;
      });
    }
    std::size_t n = 0;
    for (auto& s : live) n += s->push(v) ? 1 : 0;
    return n;
  }
  std::size_t subscriber_count() {
    std::lock_guard lock(m_);
    std::erase_if(subs_, [](const std::weak_ptr<detail::Mailbox<T>>& w) {
      auto s = w.lock();
      return !s || s->closed();
    });
    return subs_.size();
  }
  void close() {
    std::vector<std::weak_ptr<detail::Mailbox<T>>> subs;
    {
      std::lock_guard lock(m_);
      closed_ = true;
      subs.swap(subs_);
    }
    for (auto& w : subs)
      if (auto s = w.lock()) s->close();
  }

 private:
  std::size_t capacity_;
  std::shared_ptr<const QueueRules<T>> rules_;
  std::mutex m_;
  bool closed_ = false;
  std::vector<std::weak_ptr<detail::Mailbox<T>>> subs_;
};

}  // namespace qv::http
