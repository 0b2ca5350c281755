/*
 * Runs jobs on two paths and puts their outputs back in line order. Queued jobs go through one
 * worker loop, while urgent ones get their own thread, and both paths report through `fulfil`,
 * which holds a result until its turn. `mu_` guards the queue, the flags and the list of answer
 * threads; `out_mu_` guards the output order, so a running job can report without touching the
 * queue's lock. Call `finish` once no more jobs will come.
 */
#include "tools/qv_core/request_lines.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

#include "platform/base/thread_start.h"

namespace qv::tool {

using core_request::CoreOp;

bool carries_an_answer(CoreOp op) {
  switch (op) {
    case CoreOp::WindowControlRespond:
    case CoreOp::WindowControlCapture:
    case CoreOp::WebControl:
    case CoreOp::StoreRespondServerPermission:
    case CoreOp::AppRespondInstallPermission:
    case CoreOp::ProcessRespondPermission:
      return true;
    default:
      return false;
  }
}

// `worker_` is declared after the locks, queue and flags, so they exist before `work` starts;
// `answers_` is built later, so `work` must not use it.
RequestLines::RequestLines(std::function<void(const std::string&, const std::string&)> output)
    : output_(std::move(output)), worker_([this] { work(); }) {}

Result<std::unique_ptr<RequestLines>, std::string> RequestLines::start(
    std::function<void(const std::string&, const std::string&)> output) {
  try {
    return std::make_unique<RequestLines>(std::move(output));
  } catch (const std::system_error& e) {
    return Err(std::string(e.what()));
  }
}

RequestLines::~RequestLines() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  for (auto& a : answers_)
    if (a.thread.joinable()) a.thread.join();
}

std::uint64_t RequestLines::reserve() {
  std::lock_guard lock(out_mu_);
  return next_place_++;
}

// With places 0 to 2 reserved, a result for 1 is held; when 0 arrives, both go out and `next_out_`
// becomes 2. A reserved place that is never fulfilled holds back every later one.
void RequestLines::fulfil(std::uint64_t place, std::string key, std::string value_text) {
  std::lock_guard lock(out_mu_);
  ready_.emplace(place, std::make_pair(std::move(key), std::move(value_text)));
  for (auto it = ready_.find(next_out_); it != ready_.end(); it = ready_.find(next_out_)) {
    // Runs under `out_mu_`, so `output_` must not call `reserve` or `fulfil`.
    output_(it->second.first, it->second.second);
    ready_.erase(it);
    ++next_out_;
  }
}

void RequestLines::queue(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void RequestLines::run_now(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    // Answers that have ended give their threads back before another starts.
    std::erase_if(answers_, [](Answer& a) {
      if (!a.ended->load()) return false;
      a.thread.join();
      return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // `job` is copied, not moved, so it can still run below if no thread starts.
    auto started = start_thread([job, ended] {
      job();
      ended->store(true);
    });
    if (started) {
      answers_.push_back(Answer{std::move(*started), std::move(ended)});
      return;
    }
  }
  job();
}

void RequestLines::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    // Closing alone does not end the loop: jobs already queued still run.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    cv_.notify_all();  // an end of input waiting for the queue to empty sees it taken
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

void RequestLines::finish(std::chrono::milliseconds patience, const std::function<void()>& give_up) {
  {
    std::unique_lock lock(mu_);
    closed_ = true;
    cv_.notify_all();
    bool gave_up = false;
    while (busy_ || !jobs_.empty()) {
      if (jobs_.empty() && !gave_up) {
        // Patience starts afresh for each job that leaves the queue empty.
        if (!cv_.wait_for(lock, patience, [&] { return !busy_ || !jobs_.empty(); })) {
          gave_up = true;
          // The worker needs `mu_` to clear `busy_`, so it is released while `give_up` runs.
          lock.unlock();
          give_up();
          lock.lock();
        }
        continue;
      }
      cv_.wait(lock);
    }
  }
  if (worker_.joinable()) worker_.join();
  std::vector<Answer> answers;
  {
    std::lock_guard lock(mu_);
    answers.swap(answers_);
  }
  for (auto& a : answers) a.thread.join();
}

}  // namespace qv::tool
