#pragma once
// A broadcast channel of fixed capacity: every receiver gets every item sent after it subscribed;
// a receiver that falls more than `capacity` items behind loses the oldest ones. Sending with no
// receiver is not an error. A sink subscription hands every item to a function instead (an event
// stream forwards it to its own waiting task); it ends when its handle is dropped or the function
// answers false. Items reach every receiver and sink in the order they were sent.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::orch {

template <class T>
class EventHub {
 public:
  class Receiver {
   public:
    // The next item, absent when none is waiting.
    std::optional<T> try_receive() {
      std::lock_guard<std::mutex> l(queue_->mutex);
      if (queue_->items.empty()) return std::nullopt;
      T v = std::move(queue_->items.front());
      queue_->items.pop_front();
      return v;
    }
    std::size_t lagged() const { return queue_->lagged; }

   private:
    friend class EventHub;
    struct Queue {
      std::mutex mutex;
      std::deque<T> items;
      std::size_t lagged = 0;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  };

  explicit EventHub(std::size_t capacity) : capacity_(capacity) {}

  std::shared_ptr<Receiver> subscribe() {
    auto r = std::make_shared<Receiver>();
    std::lock_guard<std::mutex> l(mutex_);
    receivers_.push_back(r);
    return r;
  }

  using Sink = std::function<bool(const T&)>;
  // The handle keeps the subscription; drop it to end it.
  std::shared_ptr<Sink> subscribe_sink(Sink sink) {
    auto s = std::make_shared<Sink>(std::move(sink));
    std::lock_guard<std::mutex> l(mutex_);
    sinks_.push_back(s);
    return s;
  }

  // The number of receivers and sinks that took the item.
  std::size_t send(const T& item) {
    std::lock_guard<std::mutex> l(mutex_);
    std::size_t n = 0;
    for (auto it = sinks_.begin(); it != sinks_.end();) {
      auto s = it->lock();
      if (!s || !(*s)(item)) {
        it = sinks_.erase(it);
        continue;
      }
      ++n;
      ++it;
    }
    for (auto it = receivers_.begin(); it != receivers_.end();) {
      auto r = it->lock();
      if (!r) {
        it = receivers_.erase(it);
        continue;
      }
      std::lock_guard<std::mutex> q(r->queue_->mutex);
      r->queue_->items.push_back(item);
      if (r->queue_->items.size() > capacity_) {
        r->queue_->items.pop_front();
        ++r->queue_->lagged;
      }
      ++n;
      ++it;
    }
    return n;
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<Receiver>> receivers_;
  std::vector<std::weak_ptr<Sink>> sinks_;
};

}  // namespace qv::orch
