#pragma once
// Threads for work that blocks (the core's requests), so that the HTTP event loop never waits for it.
// The pool grows by a thread whenever work arrives and every thread is busy (a request may wait for a
// person's answer, which arrives as another request), and a thread idle for a while ends. When the system
// gives no further thread, work that waits only briefly runs on the caller's thread (an event loop thread,
// one of few), and work that may wait for a person is refused: it would hold that thread for as long as
// the person takes, and the loop would answer nothing else meanwhile.
// `auto job = pool.run(fn); co_await job;` inside a task runs fn on a pool thread and resumes the task on its
// runtime. The job is named rather than awaited as a temporary: with g++ 12, a callable with captures that
// is a temporary of the awaiting expression has its captures released again, from freed memory, after the
// task resumes (heap corruption once another thread reused that memory).

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/runtime.h"

namespace qv::shell {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::steady_clock::duration idle = std::chrono::seconds(20));
  ~BlockingPool();  // runs what is queued, then joins every thread
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  enum class Waits { briefly, for_a_person };

  // Runs `job` on a pool thread. When every thread is busy and the system gives no further one, a brief
  // job runs on the caller's thread; one that may wait for a person is dropped unrun, and the system's
  // reason is given back.
  std::optional<std::string> post(std::function<void()> job, Waits waits = Waits::briefly);

  // What a task that awaits a job refused for want of a thread catches.
  struct NoThread : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // The awaitable of `run`: the result, or the exception the function threw (rethrown in the task).
  template <class R>
  struct Awaiter {
    BlockingPool* pool;
    std::function<R()> fn;
    Waits waits = Waits::briefly;
    std::optional<R> value;
    std::exception_ptr error;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      http::Runtime* rt = http::current_runtime();
      auto refused = pool->post(
          [this, h, rt] {
            try {
              value.emplace(fn());
            } catch (...) {
              error = std::current_exception();
            }
            if (rt) rt->resume_later(h);
            else h.resume();
          },
          waits);
      if (!refused) return true;
      error = std::make_exception_ptr(NoThread("no thread to spare for a request that waits for a person: " + *refused));
      return false;  // the task goes on at once, with the refusal
    }
    R await_resume() {
      if (error) std::rethrow_exception(error);
      return std::move(*value);
    }
  };
  template <class F>
  auto run(F fn, Waits waits = Waits::briefly) -> Awaiter<decltype(fn())> {
    return Awaiter<decltype(fn())>{this, std::function<decltype(fn())()>(std::move(fn)), waits, std::nullopt, nullptr};
  }

  std::size_t thread_count();

 private:
  void work();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  std::size_t max_;
  std::chrono::steady_clock::duration idle_for_;
  bool stopping_ = false;
};

}  // namespace qv::shell
