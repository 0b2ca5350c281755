#pragma once
// Channels between tasks: a one-shot channel (one value from one sender to one receiver, e.g. a device's
// answer to a waiting request) and a broadcast channel (every value to every current subscriber, e.g. the
// device event stream). Receiving is `co_await receiver.next(timeout)` inside a task on a runtime thread;
// the waiting task is resumed on that runtime. Senders never block.

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <deque>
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

namespace detail {

// A queue with at most one waiting coroutine.
template <class T>
class Mailbox : public std::enable_shared_from_this<Mailbox<T>> {
 public:
  explicit Mailbox(std::size_t capacity) : capacity_(capacity) {}

  // False when the mailbox is closed. A full mailbox closes as lagged.
  bool push(T v) {
    std::unique_lock lock(m_);
    if (closed_) return false;
    if (queue_.size() >= capacity_) {
      closed_ = lagged_ = true;
    } else {
      queue_.push_back(std::move(v));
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
      if (box_->timed_out_) {
        box_->timed_out_ = false;
        return {RecvStatus::timed_out, std::nullopt};
      }
      if (!box_->queue_.empty()) {
        Received<T> r{RecvStatus::value, std::move(box_->queue_.front())};
        box_->queue_.pop_front();
        return r;
      }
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
// values behind is closed as lagged instead of holding memory without bound.
template <class T>
class Broadcast {
 public:
  explicit Broadcast(std::size_t capacity = 1024) : capacity_(capacity) {}
  ~Broadcast() { close(); }

  Receiver<T> subscribe() {
    auto box = std::make_shared<detail::Mailbox<T>>(capacity_);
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
  std::mutex m_;
  bool closed_ = false;
  std::vector<std::weak_ptr<detail::Mailbox<T>>> subs_;
};

}  // namespace qv::http
