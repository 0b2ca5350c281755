#pragma once
// Starting a thread as a failure the caller answers: the system may have no thread to give (a process
// or thread limit, no memory for a stack), and std::thread then throws. `start_thread` answers the
// system's reason instead; the callable and what it holds are dropped when the thread does not start.
// Header only.

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/result.h"

namespace qv {

template <class F>
Result<std::thread, std::string> start_thread(F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    return Err(std::string(e.what()));
  }
}

}  // namespace qv
