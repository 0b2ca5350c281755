#pragma once
// The asynchronous runtime the server and its tasks run on: a pool of threads sharing one event loop.
// Code outside platform/http sees only this small interface: post work, resume a coroutine later, run a
// function after a delay, and `co_await sleep_for(d)` inside a task.

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace qv::http {

// A delayed call that can still be cancelled; cancelling after it ran does nothing.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
  virtual void cancel() = 0;
};

class Runtime {
 public:
  // Starts `threads` worker threads (at least one), named `name` when it is not empty (the system keeps
  // its first 15 bytes). Throws std::system_error when a thread cannot be started.
  explicit Runtime(unsigned threads = 2, std::string_view name = {});
  // The same start as a failure the caller answers: the system's reason when the event loop or a thread
  // cannot be made (no descriptor or no thread to spare); nothing is left running then.
  static Result<std::unique_ptr<Runtime>, std::string> start(unsigned threads = 2, std::string_view name = {});
  ~Runtime();  // stops the loop and joins the threads; work still queued is dropped
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void post(std::function<void()> fn);
  void resume_later(std::coroutine_handle<> h);
  std::shared_ptr<TimerHandle> call_after(std::chrono::steady_clock::duration delay, std::function<void()> fn);

  // The event loop, for platform/http's own sources only (an asio::io_context).
  void* native() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The runtime whose worker thread is running the caller, or null on any other thread.
Runtime* current_runtime() noexcept;

// `co_await sleep_for(d)` in a task running on a runtime thread: resumes after `d` on that runtime.
struct sleep_for {
  std::chrono::steady_clock::duration delay;
  explicit sleep_for(std::chrono::steady_clock::duration d) : delay(d) {}
  bool await_ready() const noexcept { return delay.count() <= 0; }
  void await_suspend(std::coroutine_handle<> h) const {
    Runtime* rt = current_runtime();
    rt->call_after(delay, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace qv::http
