#include "shell/blocking_pool.h"

#include "platform/base/thread_start.h"

namespace qv::shell {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::steady_clock::duration idle)
    : max_(max_threads ? max_threads : 1), idle_for_(idle) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

std::optional<std::string> BlockingPool::post(std::function<void()> job, Waits waits) {
  std::unique_lock lock(m_);
  queue_.push_back(std::move(job));
  if (idle_ >= queue_.size() || live_ >= max_) {
    lock.unlock();
    cv_.notify_one();
    return std::nullopt;
  }
  ++live_;
  // Threads that ended on their own are joined here, so the list stays short.
  std::erase_if(threads_, [](std::thread& t) { return !t.joinable(); });
  auto started = start_thread([this] { work(); });
  if (started) {
    threads_.push_back(std::move(*started));
    return std::nullopt;
  }
  --live_;
  std::function<void()> mine = std::move(queue_.back());
  queue_.pop_back();
  lock.unlock();
  // No thread to spare: a job that may wait for a person is not run here, where it would hold the
  // caller's thread for as long as the person takes.
  if (waits == Waits::for_a_person) return started.error();
  // A brief one the caller runs itself (the busy threads may all wait for it, an answer).
  mine();
  return std::nullopt;
}

std::size_t BlockingPool::thread_count() {
  std::lock_guard lock(m_);
  return live_;
}

void BlockingPool::work() {
  std::unique_lock lock(m_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = cv_.wait_for(lock, idle_for_, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --live_;
  // A thread that retires while the pool lives detaches itself; the pool's destructor joins the rest.
  if (!stopping_) {
    for (auto& t : threads_)
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
        break;
      }
  }
}

}  // namespace qv::shell
