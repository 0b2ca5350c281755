/*
 * Calls the sinks on whichever thread is emitting, one thread at a time for the ordered events.
 * The thread that finds emitting_ clear sets it, sends its own event and then drains pending_; a
 * thread that finds it set queues its event and returns. No bus lock is held during a call, so a
 * sink may publish again: an ordered event from inside one waits its turn.
 */
#include "core/state/event_bus.h"

namespace qv::core {

void EventBus::add_event_sink(Sink sink) {
  std::lock_guard lock(sinks_mu_);
  sinks_.push_back(std::make_shared<Sink>(std::move(sink)));
}

void EventBus::add_reaction(Stage stage, Reaction reaction) {
  std::lock_guard lock(reactions_mu_);
  reactions_.emplace_back(stage, std::make_shared<Reaction>(std::move(reaction)));
}

void EventBus::send_to_sinks(const CoreEvent& e) {
  std::vector<std::shared_ptr<Sink>> copy;
  {
    std::lock_guard lock(sinks_mu_);
    copy = sinks_;
  }
  for (auto& s : copy) {
    (*s)(e);
    s.reset();
  }
}

void EventBus::run_reactions(Stage stage) {
  std::vector<std::shared_ptr<Reaction>> copy;
  {
    std::lock_guard lock(reactions_mu_);
    for (const auto& [st, r] : reactions_)
      if (st == stage) copy.push_back(r);
  }
  for (auto& r : copy) (*r)();
}

void EventBus::drain() {
  for (;;) {
    Pending item;
    {
      std::lock_guard lock(queue_mu_);
      // The empty check and the clearing share one lock, so no event can be queued after the last
      // look and stay there.
      if (pending_.empty()) {
        emitting_ = false;
        return;
      }
      item = std::move(pending_.front());
      pending_.pop_front();
    }
    send_to_sinks(*item.event);
  }
}

void EventBus::publish_state_changed(const CoreEventPtr& event) {
  run_reactions(Stage::BeforeQueue);
  signal_.notify();
  // A null event or one without state counts as 0, which is never newer: only the reactions and
  // the signal run.
  const std::uint64_t sequence = event && event->state ? event->state->sequence : 0;
  bool emit = false;
  {
    std::lock_guard lock(queue_mu_);
    if (event && sequence > last_sequence_) {
      last_sequence_ = sequence;
      if (emitting_) {
        // Only a snapshot at the back is replaced: 5 then 6 leaves 6, but 5, open, 6 keeps all
        // three.
        if (!pending_.empty() && pending_.back().snapshot) pending_.pop_back();
        pending_.push_back(Pending{event, true});
      } else {
        emitting_ = true;
        emit = true;
      }
    }
  }
  if (emit) {
    send_to_sinks(*event);
    drain();
  }
  run_reactions(Stage::AfterQueue);
}

void EventBus::raise_core_event(page_events::PageEvent page) {
  CoreEvent event = core_event(std::move(page));
  if (!std::holds_alternative<page_events::AppOpenRequested>(event.page)) {
    send_to_sinks(event);
    return;
  }
  {
    std::lock_guard lock(queue_mu_);
    if (emitting_) {
      pending_.push_back(Pending{std::make_shared<CoreEvent>(std::move(event)), false});
      return;
    }
    emitting_ = true;
  }
  send_to_sinks(event);
  drain();
}

std::uint64_t EventBus::last_published_sequence() const {
  std::lock_guard lock(queue_mu_);
  return last_sequence_;
}

}  // namespace qv::core
