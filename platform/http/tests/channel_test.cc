#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace
}  // namespace qv::http
