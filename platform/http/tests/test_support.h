#pragma once
// Runs a task on a runtime and waits for its outcome on the calling (test) thread.

#include <future>

#include "platform/http/runtime.h"
#include "platform/http/task.h"

namespace qv::http::testing {

template <class T>
T run_on(Runtime& rt, Task<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto holder = std::make_shared<Task<T>>(std::move(task));
  rt.post([holder, promise] {
    spawn(std::move(*holder), [promise](std::optional<T> v, std::exception_ptr e) {
      if (e) promise->set_exception(e);
      else promise->set_value(std::move(*v));
    });
  });
  return future.get();
}

}  // namespace qv::http::testing
