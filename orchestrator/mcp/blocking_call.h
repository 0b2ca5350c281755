#pragma once
// `co_await` a function that blocks its thread (a worker run): it runs on a thread of its own and the
// task resumes on its runtime when the function returns, so the runtime's threads keep serving.

#include <coroutine>
#include <functional>
#include <optional>
#include <thread>

#include "platform/base/thread_start.h"
#include "platform/http/runtime.h"

namespace qv::mcp_tools {

template <class T>
struct BlockingJob {
  std::function<T()> fn;
  std::optional<T> result;
};

// Holds a plain pointer to the job, which lives in the awaiting coroutine's frame.
template <class T>
struct RunBlocking {
  BlockingJob<T>* job;
  bool await_ready() const noexcept { return false; }
  // False (the task goes on at once) when no thread could be started: the function then ran here, on
  // the runtime's thread, which it holds meanwhile.
  bool await_suspend(std::coroutine_handle<> h) const {
    http::Runtime* runtime = http::current_runtime();
    auto thread = start_thread([job = job, h, runtime] {
      job->result.emplace(job->fn());
      if (runtime) runtime->resume_later(h);
      else h.resume();
    });
    if (!thread) {
      job->result.emplace(job->fn());
      return false;
    }
    thread->detach();
    return true;
  }
  T await_resume() const { return std::move(*job->result); }
};

}  // namespace qv::mcp_tools
