/*
 * Queued functions run on a fixed set of threads and on callers that wait for a task, both taking
 * from the front of one deque. A task goes from submit through take_locked, which needs mu_ held,
 * to run, which must be called without it because it locks mu_ itself. Workers and waiters sleep
 * on the same condition variable, so queueing a task, finishing one and stopping each wake all of
 * them.
 */
#include "core/data_runtime/task_pool.h"

#include "platform/base/thread_start.h"

namespace qv::runtime {

struct TaskPool::Task {
  std::function<void()> fn;
  bool done = false;  // under the pool's lock
};

TaskPool::TaskPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    auto started = start_thread([this] { worker(); });
    if (!started) {
      start_failure_ = std::move(started).error();
      break;
    }
    threads_.push_back(std::move(*started));
  }
}

TaskPool::~TaskPool() { stop(); }

void TaskPool::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

TaskPool::Handle TaskPool::submit(std::function<void()> fn) {
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  {
    std::lock_guard lock(mu_);
    queue_.push_back(task);
  }
  cv_.notify_all();
  return task;
}

TaskPool::Handle TaskPool::take_locked() {
  if (queue_.empty()) return nullptr;
  Handle task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

void TaskPool::run(const Handle& task) {
  try {
    task->fn();
  } catch (...) {
    // A task that failed ends alone; whoever waits for it goes on.
  }
  // Dropped before done is set and outside the lock, so what the function captured is released by
  // the time a waiter returns.
  task->fn = nullptr;
  {
    std::lock_guard lock(mu_);
    task->done = true;
  }
  cv_.notify_all();
}

void TaskPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    Handle task = take_locked();
    // Stopping ends a worker only when it finds the queue empty, so tasks already queued still
    // run.
    if (!task) {
      if (stopping_) return;
      continue;
    }
    lock.unlock();
    run(task);
    lock.lock();
  }
}

void TaskPool::wait(const Handle& task) {
  if (!task) return;
  std::unique_lock lock(mu_);
  while (!task->done) {
    Handle other = take_locked();
    if (other) {
      lock.unlock();
      run(other);
      lock.lock();
      continue;
    }
    cv_.wait(lock, [&] { return task->done || !queue_.empty(); });
  }
}

void TaskPool::wait_all(const std::vector<Handle>& tasks) {
  for (const auto& t : tasks) wait(t);
}

std::size_t TaskPool::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace qv::runtime
