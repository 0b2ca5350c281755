#pragma once
// The road from the code that changes state or raises an event to the registered sinks: the list of
// sinks, the ordered emission of "state.changed" snapshots together with "app.open_requested", the
// direct emission of every other event, the reactions that follow each publication, and the change
// signal.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/state/change_signal.h"
#include "core/state/core_event.h"

namespace qv::core {

class EventBus {
 public:
  using Sink = std::function<void(const CoreEvent&)>;
  using Reaction = std::function<void()>;
  enum class Stage : std::uint8_t { BeforeQueue, AfterQueue };

  // Sinks are never removed; they are called with no core lock held, possibly on several threads.
  void add_event_sink(Sink sink);
  // A feature's reaction to every state publication, run on the publishing thread in order of
  // registration within its stage (before the queue: shares, window control; after: the rest).
  void add_reaction(Stage stage, Reaction reaction);

  // Publishes a snapshot built by a commit, after the state lock is released. A snapshot not newer
  // than one already accepted is dropped; the reactions run either way.
  void publish_state_changed(const CoreEventPtr& event);
  // Raises any other event: "app.open_requested" keeps its place among the snapshots, every other
  // kind goes to the sinks at once.
  void raise_core_event(page_events::PageEvent event);
  // The highest snapshot sequence accepted for emission (0 before the first).
  std::uint64_t last_published_sequence() const;

  ChangeSignal& change_signal() { return signal_; }

 private:
  struct Pending {
    CoreEventPtr event;
    bool snapshot = false;
  };
  void send_to_sinks(const CoreEvent& e);
  void drain();  // called by the emitter with emitting_ set
  void run_reactions(Stage stage);

  std::mutex sinks_mu_;
  std::vector<std::shared_ptr<Sink>> sinks_;
  std::mutex reactions_mu_;
  std::vector<std::pair<Stage, std::shared_ptr<Reaction>>> reactions_;

  mutable std::mutex queue_mu_;
  std::deque<Pending> pending_;
  std::uint64_t last_sequence_ = 0;
  bool emitting_ = false;

  ChangeSignal signal_;
};

}  // namespace qv::core
