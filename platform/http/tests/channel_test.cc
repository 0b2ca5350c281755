#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "platform/http/channel.h"
#include "platform/http/tests/test_support.h"

namespace qv::http {
namespace {

using namespace std::chrono_literals;
using testing::run_on;

Task<std::string> receive_text(Receiver<std::string>& rx, std::chrono::milliseconds timeout) {
  auto got = co_await rx.next(timeout);
  switch (got.status) {
    case RecvStatus::value: co_return "value:" + *got.value;
    case RecvStatus::timed_out: co_return "timed_out";
    case RecvStatus::closed: co_return "closed";
    case RecvStatus::lagged: co_return "lagged";
  }
  co_return "?";
}

TEST(OneShot, DeliversOneValueAcrossThreads) {
  Runtime rt(2);
  auto [tx, rx] = one_shot<std::string>();
  std::thread sender([&, tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(tx.send("answer"));
  });
  EXPECT_EQ(run_on(rt, receive_text(rx, 10s)), "value:answer");
  sender.join();
  // The channel is spent: the receiver now sees it closed.
  EXPECT_EQ(run_on(rt, receive_text(rx, 10s)), "closed");
}

TEST(OneShot, EndsByTimeoutOrByTheSenderGoingAway) {
  Runtime rt(2);
  {
    auto [tx, rx] = one_shot<std::string>();
    EXPECT_EQ(run_on(rt, receive_text(rx, 30ms)), "timed_out");
    // A value sent after a time-out is still there for the next wait.
    EXPECT_TRUE(tx.send("late"));
    EXPECT_EQ(run_on(rt, receive_text(rx, 10s)), "value:late");
  }
  {
    auto pair = one_shot<std::string>();
    auto rx = std::move(pair.second);
    { auto tx = std::move(pair.first); }
    EXPECT_EQ(run_on(rt, receive_text(rx, 10s)), "closed");
  }
  {
    auto pair = one_shot<std::string>();
    { auto rx = std::move(pair.second); }
    EXPECT_FALSE(pair.first.send("nobody"));
  }
}

// An answer handed over as the time runs out: the timer's wake-up and the answer both reach the waiting task
// before it runs again, and the answer counts. The runtime's one thread is held busy while the wait's timer
// and the sender's (set just after it) come due, so the timer fires first and the answer lands before the
// waiting task is resumed.
TEST(OneShot, AValueThatArrivesAsTheTimeRunsOutStillCounts) {
  Runtime rt(1);
  auto pair = one_shot<std::string>();
  std::promise<std::string> outcome;
  rt.post([&] {
    spawn(receive_text(pair.second, 5ms),
          [&](std::optional<std::string> v, std::exception_ptr) { outcome.set_value(v.value_or("?")); });
    rt.call_after(5ms, [&] { pair.first.send("answer"); });
    std::this_thread::sleep_for(50ms);
  });
  EXPECT_EQ(outcome.get_future().get(), "value:answer");
}

TEST(Broadcast, EverySubscriberGetsEveryValueInOrder) {
  Runtime rt(2);
  Broadcast<std::string> channel(8);
  auto a = channel.subscribe();
  auto b = channel.subscribe();
  EXPECT_EQ(channel.send("one"), 2u);
  EXPECT_EQ(channel.send("two"), 2u);
  EXPECT_EQ(run_on(rt, receive_text(a, 10s)), "value:one");
  EXPECT_EQ(run_on(rt, receive_text(a, 10s)), "value:two");
  EXPECT_EQ(run_on(rt, receive_text(b, 10s)), "value:one");
  // A subscriber that went away no longer counts.
  { auto gone = std::move(b); }
  EXPECT_EQ(channel.subscriber_count(), 1u);
  EXPECT_EQ(channel.send("three"), 1u);
  // A late subscriber sees only what comes after it.
  auto c = channel.subscribe();
  EXPECT_EQ(run_on(rt, receive_text(c, 30ms)), "timed_out");
  channel.close();
  EXPECT_EQ(run_on(rt, receive_text(a, 10s)), "value:three");
  EXPECT_EQ(run_on(rt, receive_text(a, 10s)), "closed");
}

TEST(Broadcast, ASubscriberTooFarBehindIsClosedAsLagged) {
  Runtime rt(1);
  Broadcast<std::string> channel(2);
  auto slow = channel.subscribe();
  EXPECT_EQ(channel.send("1"), 1u);
  EXPECT_EQ(channel.send("2"), 1u);
  EXPECT_EQ(channel.send("3"), 0u);
  EXPECT_EQ(run_on(rt, receive_text(slow, 10s)), "value:1");
  EXPECT_EQ(run_on(rt, receive_text(slow, 10s)), "value:2");
  EXPECT_EQ(run_on(rt, receive_text(slow, 10s)), "lagged");
  EXPECT_EQ(channel.subscriber_count(), 0u);
}

// Snapshots ("s…") of which only the newest matters, among events ("e…") that all count.
QueueRules<std::string> snapshot_rules(std::size_t max_bytes = 0, bool drop_on_lag = false) {
  QueueRules<std::string> rules;
  rules.max_bytes = max_bytes;
  rules.weight = [](const std::string& v) { return v.size(); };
  rules.latest_only = [](const std::string& v) { return v.starts_with("s"); };
  rules.drop_on_lag = drop_on_lag;
  return rules;
}

TEST(Broadcast, AReaderBehindFindsOneSnapshotWaitingWithTheNewestInThePlaceOfTheOldest) {
  Runtime rt(1);
  Broadcast<std::string> channel(4, snapshot_rules());
  auto slow = channel.subscribe();
  for (const char* v : {"s1", "e1", "s2", "e2", "s3", "s4"}) EXPECT_EQ(channel.send(v), 1u) << v;
  EXPECT_EQ(run_on(rt, receive_text(slow, 10s)), "value:s4");
  // Once taken, the next snapshot queues behind what is still waiting.
  EXPECT_EQ(channel.send("s5"), 1u);
  EXPECT_EQ(channel.send("s6"), 1u);
  for (const char* want : {"value:e1", "value:e2", "value:s6", "timed_out"})
    EXPECT_EQ(run_on(rt, receive_text(slow, 30ms)), want);
  // The count still bounds the events that all count: four queued, the fifth closes the reader as lagged.
  for (const char* v : {"e3", "e4", "e5", "e6"}) EXPECT_EQ(channel.send(v), 1u) << v;
  EXPECT_EQ(channel.send("e7"), 0u);
}

TEST(Broadcast, TheBoundInBytesClosesAReaderAndDropOnLagEndsItAtOnce) {
  Runtime rt(1);
  struct Case {
    bool drop_on_lag;
    std::vector<std::string> after;
  };
  for (const Case& c : {Case{false, {"value:e-123", "value:e-456", "lagged"}}, Case{true, {"lagged"}}}) {
    Broadcast<std::string> channel(100, snapshot_rules(10, c.drop_on_lag));
    auto slow = channel.subscribe();
    auto quick = channel.subscribe();
    EXPECT_EQ(channel.send("e-123"), 2u);
    EXPECT_EQ(run_on(rt, receive_text(quick, 10s)), "value:e-123");
    EXPECT_EQ(channel.send("e-456"), 2u);
    EXPECT_EQ(run_on(rt, receive_text(quick, 10s)), "value:e-456");
    // ten bytes queued for the slow reader; one more is over the bound
    EXPECT_EQ(channel.send("e"), 1u);
    EXPECT_EQ(run_on(rt, receive_text(quick, 10s)), "value:e");
    for (const auto& want : c.after) EXPECT_EQ(run_on(rt, receive_text(slow, 10s)), want) << c.drop_on_lag;
    // a snapshot that replaces one still queued weighs only itself
    auto fresh = channel.subscribe();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(channel.send("s-" + std::to_string(i)), 2u) << i;
    EXPECT_EQ(run_on(rt, receive_text(fresh, 10s)), "value:s-19");
  }
}

}  // namespace
}  // namespace qv::http
