#pragma once
// How qv-core runs the request lines it reads: every request runs on one worker thread in the order
// read, except the answers a person gives to a question the core asked (permissions, window control),
// which run at once on their own thread, so a request that waits for such an answer never holds up
// the line that carries it. Whatever finishes first, the outputs of the requests go out in the order
// of their lines.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/core_request/operations_gen.h"
#include "platform/base/result.h"

namespace qv::tool {

// The answers that may not wait behind the request that asked the question.
bool carries_an_answer(core_request::CoreOp op);

class RequestLines {
 public:
  // `write(place)`-ordered outputs: `output` is called with each request's output, in line order, never
  // from two threads at once.
  // Throws std::system_error when the worker thread cannot be started; `start` answers that instead.
  explicit RequestLines(std::function<void(const std::string& key, const std::string& value_text)> output);
  static Result<std::unique_ptr<RequestLines>, std::string> start(
      std::function<void(const std::string& key, const std::string& value_text)> output);
  ~RequestLines();
  RequestLines(const RequestLines&) = delete;
  RequestLines& operator=(const RequestLines&) = delete;

  // The next line's place in the output order.
  std::uint64_t reserve();
  // The output of the line at `place` (a reply, an error); written as soon as every earlier one is.
  void fulfil(std::uint64_t place, std::string key, std::string value_text);
  // Runs `job` after every earlier queued job, on the worker thread.
  void queue(std::function<void()> job);
  // Runs `job` at once on a thread of its own; on the caller's thread when no thread can be started (an
  // answer only hands a decision over, it does not wait for one).
  void run_now(std::function<void()> job);

  // End of input: waits until every job has finished. When the queue is empty but a job is still
  // running after `patience` (it waits for something no line can bring any more), `give_up` runs once
  // (it makes such waits end) and the wait goes on.
  void finish(std::chrono::milliseconds patience, const std::function<void()>& give_up);

 private:
  void work();

  std::function<void(const std::string&, const std::string&)> output_;
  std::mutex out_mu_;
  std::uint64_t next_place_ = 0;
  std::uint64_t next_out_ = 0;
  std::map<std::uint64_t, std::pair<std::string, std::string>> ready_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool closed_ = false;
  std::thread worker_;
  struct Answer {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Answer> answers_;
};

}  // namespace qv::tool
