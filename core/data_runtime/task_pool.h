#pragma once
// A bounded pool of threads for source loads. A thread that waits for a task it started runs queued
// tasks meanwhile, so a task may start and wait for further tasks without holding a pool thread idle
// and without a thread per task. Tasks that throw end alone; their waiters carry on.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::runtime {

class TaskPool {
 public:
  struct Task;
  using Handle = std::shared_ptr<Task>;

  // Starts up to `threads` threads (at least one is asked for); those the system does not give are
  // missing, and `start_failure` says why (a waiting caller still runs the queued tasks itself).
  explicit TaskPool(std::size_t threads);
  const std::optional<std::string>& start_failure() const { return start_failure_; }
  ~TaskPool();  // stop()
  // Runs what is queued (tasks may still submit and wait meanwhile), then joins every thread. The pool
  // stays usable for the tasks that run until then; later calls do nothing.
  void stop();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  Handle submit(std::function<void()> fn);
  // Returns once the task has ended, running queued tasks while it waits.
  void wait(const Handle& task);
  void wait_all(const std::vector<Handle>& tasks);

  std::size_t thread_count() const { return threads_.size(); }
  // How many tasks are queued and not yet taken by a thread.
  std::size_t queued() const;

 private:
  Handle take_locked();
  void run(const Handle& task);
  void worker();

  mutable std::mutex mu_;
  std::condition_variable cv_;  // a task queued, a task ended, or the pool stopping
  std::deque<Handle> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::optional<std::string> start_failure_;
};

}  // namespace qv::runtime
