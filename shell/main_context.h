#pragma once
// Work for the window's thread, the one that runs the default main context and owns the window and its web
// views. Called there, the work runs at once; called from any other thread it is queued for that thread, in
// order. A plain g_main_context_invoke would run it on the calling thread whenever that thread can take the
// context for a moment (between two iterations of a loop, before the loop starts, after it ended), and GTK and
// WebKit must only be called on the window's thread.
//
// `dispatch` hands work over without waiting; `ask` hands it over and waits, for a limited time, for its
// answer. Every wait for the window's thread goes through `ask`: a loop that has ended (or never turns again)
// costs the asker its time limit, never its thread.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/base/result.h"

namespace qv::shell {

// Runs `fn` on the window's thread, without waiting for it.
void dispatch(std::function<void()> fn);

// Whether the calling thread owns the main context (runs the window's loop).
bool on_main_context_thread();

// Why `ask` has no answer: none came within the time limit, or the work let go of its reply without one.
struct NoAnswer {
  enum class Why { TimedOut, Dropped } why;
  // "timed out waiting on channel" or "channel is empty and sending half is closed".
  std::string_view text() const;
};

// What becomes of work that has not started on the window's thread when the wait for it ends: it still runs
// (`Run`), or it no longer starts, and work already under way then is waited for, its value the answer
// (`Skip`, for work whose caller answers from it alone: what it would make, the caller was told was not made).
enum class Late { Run, Skip };

namespace detail {

template <class R>
struct Slot {
  std::mutex mu;
  std::condition_variable changed;
  std::optional<R> value;
  bool dropped = false;
  bool running = false;
  bool abandoned = false;
};

}  // namespace detail

// The answer of work handed to `ask`, for work that answers later (from a WebKit callback): the first value
// set is the answer; the last copy let go of without one tells the asker at once that none will come.
template <class R>
class Reply {
 public:
  explicit Reply(std::shared_ptr<detail::Slot<R>> slot) : slot_(std::move(slot)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    std::lock_guard lock(slot_->mu);
    if (!slot_->value) slot_->dropped = true;
    slot_->changed.notify_all();
  }
  void set(R value) {
    std::lock_guard lock(slot_->mu);
    if (!slot_->value && !slot_->dropped) slot_->value = std::move(value);
    slot_->changed.notify_all();
  }

 private:
  std::shared_ptr<detail::Slot<R>> slot_;
};

// Runs `work` on the window's thread and waits at most `timeout` for its answer. `work` either returns the
// answer (`R work()`) or sets it later through its reply (`void work(std::shared_ptr<Reply<R>>)`). On the
// window's thread the work runs at once; an answer that needs the loop to turn (a WebKit callback) cannot come
// while this call waits there, so such work is only asked from other threads.
template <class R, class Work>
Result<R, NoAnswer> ask(Work work, std::chrono::milliseconds timeout, Late late = Late::Run) {
  auto slot = std::make_shared<detail::Slot<R>>();
  auto reply = std::make_shared<Reply<R>>(slot);
  auto run = [slot, reply, work = std::move(work), late]() mutable {
    if (late == Late::Skip) {
      std::lock_guard lock(slot->mu);
      if (slot->abandoned) return;
      slot->running = true;
    }
    if constexpr (std::is_invocable_v<Work&, std::shared_ptr<Reply<R>>>) {
      work(std::move(reply));
    } else {
      reply->set(work());
      reply.reset();
    }
    std::lock_guard lock(slot->mu);
    slot->running = false;
    slot->changed.notify_all();
  };
  if (on_main_context_thread()) run();
  else dispatch(std::move(run));
  reply.reset();  // the work holds the reply now; dropped there without an answer, it says so
  std::unique_lock lock(slot->mu);
  const auto answered = [&] { return slot->value.has_value() || slot->dropped; };
  if (!slot->changed.wait_for(lock, timeout, answered)) {
    if (late == Late::Run) return Err(NoAnswer{NoAnswer::Why::TimedOut});
    slot->abandoned = true;
    slot->changed.wait(lock, [&] { return !slot->running || answered(); });
    if (!answered()) return Err(NoAnswer{NoAnswer::Why::TimedOut});
  }
  if (!slot->value) return Err(NoAnswer{NoAnswer::Why::Dropped});
  return std::move(*slot->value);
}

}  // namespace qv::shell
