// Event publishing: sequence order, stale snapshots, replacement of a waiting snapshot, the place of
// "app.open_requested" among snapshots, reactions on every publication, and the change signal.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/state/event_bus.h"

namespace qv::core {
namespace {

CoreEventPtr snap(std::uint64_t seq) {
  auto s = std::make_shared<StateChanged>();
  s->sequence = seq;
  return state_changed_event(s);
}

std::string name_of(const CoreEvent& e) {
  return e.state ? std::to_string(e.state->sequence) : std::string(e.kind);
}

// An event of the named kind with empty members.
page_events::PageEvent event_named(std::string_view kind) {
  if (kind == "app.open_requested") return page_events::AppOpenRequested{};
  return page_events::DataUpdate{};
}

// A sink that records deliveries and, with `hold` set, blocks its first delivery until released,
// so a test can queue behind a thread that is emitting.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> seen;
  bool hold = false, holding = false;
  void operator()(const CoreEvent& e) {
    std::unique_lock lock(mu);
    seen.push_back(name_of(e));
    if (hold && !holding) {
      holding = true;
      cv.notify_all();
      cv.wait(lock, [&] { return !hold; });
    }
  }
  void wait_holding() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return holding; });
  }
  void release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
};

TEST(EventBus, OrderAndStaleSnapshots) {
  EventBus bus;
  Recorder rec;
  int before = 0, after = 0;
  bus.add_event_sink([&](const CoreEvent& e) { rec(e); });
  bus.add_reaction(EventBus::Stage::BeforeQueue, [&] { ++before; });
  bus.add_reaction(EventBus::Stage::AfterQueue, [&] { ++after; });
  EXPECT_EQ(bus.last_published_sequence(), 0u);
  auto g = bus.change_signal().current();
  bus.publish_state_changed(snap(1));
  bus.publish_state_changed(snap(6));
  bus.publish_state_changed(snap(5));  // older than one already sent: dropped
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"1", "6"}));
  EXPECT_EQ(before, 3);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(bus.change_signal().current(), g + 3);
  EXPECT_EQ(bus.last_published_sequence(), 6u);
}

TEST(EventBus, QueueBehindAnEmitter) {
  struct Case {
    const char* name;
    std::vector<std::string> queued;  // published in order while the emitter holds "1"
    std::vector<std::string> delivered;
  };
  const Case cases[] = {
      {"newer snapshot replaces a waiting one", {"5", "6"}, {"1", "6"}},
      {"open request keeps its place", {"app.open_requested", "7", "8"}, {"1", "app.open_requested", "8"}},
      {"snapshot before the open request stays", {"6", "app.open_requested", "7"}, {"1", "6", "app.open_requested", "7"}},
      {"other kinds overtake waiting snapshots", {"6", "data.update"}, {"1", "data.update", "6"}},
  };
  for (const auto& c : cases) {
    EventBus bus;
    Recorder rec;
    rec.hold = true;
    bus.add_event_sink([&](const CoreEvent& e) { rec(e); });
    std::thread emitter([&] { bus.publish_state_changed(snap(1)); });
    rec.wait_holding();  // later deliveries pass; the first one stays blocked until released
    for (const auto& q : c.queued) {
      if (std::isdigit(static_cast<unsigned char>(q[0]))) bus.publish_state_changed(snap(std::stoull(q)));
      else bus.raise_core_event(event_named(q));
    }
    rec.release();
    emitter.join();
    EXPECT_EQ(rec.seen, c.delivered) << c.name;
  }
}

TEST(EventBus, EventValueIsTaggedByKind) {
  auto s = std::make_shared<StateChanged>();
  s->sequence = 3;
  s->snapshot = json::Value::object({{"theme", json::Value("dark")}});
  EXPECT_EQ(event_text(*state_changed_event(s)), R"({"event":"state.changed","snapshot":{"theme":"dark"},"sequence":3})");
  EXPECT_EQ(event_text(core_event(page_events::AppOpenRequested{"a", "w"})),
            R"({"event":"app.open_requested","app_id":"a","workspace_id":"w"})");
}

TEST(ChangeSignal, WaitsAndTimeouts) {
  ChangeSignal sig;
  auto seen = sig.current();
  EXPECT_EQ(sig.wait(seen, std::chrono::nanoseconds(0)), seen);  // zero time-out, no change
  sig.notify();
  sig.notify();
  EXPECT_EQ(sig.wait(seen, std::chrono::nanoseconds(0)), seen + 2);  // out of date: at once
  auto now = sig.current();
  std::vector<std::uint64_t> woke(3);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&, i] { woke[i] = sig.wait_change(now); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sig.notify();
  for (auto& t : waiters) t.join();
  for (auto g : woke) EXPECT_EQ(g, now + 1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(sig.wait(sig.current(), std::chrono::milliseconds(30)), now + 1);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace qv::core
