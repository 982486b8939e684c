// The monitor's waits and the refresh channel: a refresh ends an interval wait at
// once, a back-off wait takes refresh requests and ignores them.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "monitor/pool.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class WaitTest : public ::testing::Test {
 protected:
  rt::Runtime runtime{2};
  std::pair<RefreshSender, RefreshReceiver> channel = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  RefreshSender& tx = channel.first;
  RefreshReceiver& rx = channel.second;

  // Whether `wait` ended within a guard far longer than any wait below needs.
  bool ends(rt::Task<void> wait) { return runtime.block_on(rt::with_timeout(60s, std::move(wait))); }
};

TEST_F(WaitTest, RefreshEndsTheIntervalWaitAtOnce) {
  ASSERT_EQ(tx.try_send({}), rt::TrySend::Sent);
  ASSERT_EQ(tx.try_send({}), rt::TrySend::Sent);
  EXPECT_TRUE(ends(wait_interval(1h, rx)));
  // One request was taken; the other stays queued and ends the next wait too.
  EXPECT_EQ(rx.buffered(), 1u);
  EXPECT_TRUE(ends(wait_interval(1h, rx)));
  EXPECT_EQ(rx.buffered(), 0u);
}

TEST_F(WaitTest, RefreshArrivingDuringTheIntervalWaitEndsIt) {
  rt::spawn(runtime.executor(), [](RefreshSender tx) -> rt::Task<void> {
    co_await rt::sleep_for(20ms);
    tx.try_send({});
  }(tx));
  EXPECT_TRUE(ends(wait_interval(1h, rx)));
}

TEST_F(WaitTest, IntervalWaitEndsWithItsTimer) {
  const auto start = rt::Clock::now();
  EXPECT_TRUE(ends(wait_interval(30ms, rx)));
  EXPECT_GE(rt::Clock::now() - start, 30ms);
}

TEST_F(WaitTest, ClosedRefreshChannelLeavesTheTimer) {
  { auto gone = std::move(tx); }  // every sender dropped
  const auto start = rt::Clock::now();
  EXPECT_TRUE(ends(wait_interval(40ms, rx)));
  EXPECT_GE(rt::Clock::now() - start, 40ms);
  const auto again = rt::Clock::now();
  EXPECT_TRUE(ends(wait_backoff(40ms, rx)));
  EXPECT_GE(rt::Clock::now() - again, 40ms);
}

TEST_F(WaitTest, BackoffTakesRefreshRequestsAndWaitsItsWholeTime) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(tx.try_send({}), rt::TrySend::Sent);
  EXPECT_EQ(tx.try_send({}), rt::TrySend::Full);
  rt::spawn(runtime.executor(), [](RefreshSender tx) -> rt::Task<void> {
    co_await rt::sleep_for(30ms);
    tx.try_send({});
  }(tx));
  const auto start = rt::Clock::now();
  EXPECT_TRUE(ends(wait_backoff(120ms, rx)));
  EXPECT_GE(rt::Clock::now() - start, 120ms);
  EXPECT_EQ(rx.buffered(), 0u);
}

TEST(Backoff, TableAndIndex) {
  EXPECT_EQ(BACKOFF_SECS, (std::array<std::uint64_t, 4>{30, 60, 120, 300}));
  std::size_t i = 0;
  std::vector<std::uint64_t> waits;
  for (int n = 0; n < 6; ++n) {
    waits.push_back(BACKOFF_SECS[i]);
    i = next_backoff_index(i);
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{30, 60, 120, 300, 300, 300}));
  EXPECT_EQ(MonitorTimings{}.backoff(3), std::chrono::seconds(300));
  EXPECT_EQ((MonitorTimings{.backoff_second = 2ms}).backoff(1), 120ms);
}

TEST(PollersTest, RefreshAllOffersOneRequestPerMonitorWithoutWaiting) {
  Pollers p;
  auto [a_tx, a_rx] = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  auto [b_tx, b_rx] = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  auto [c_tx, c_rx] = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  p.refresh.emplace("a", a_tx);
  p.refresh.emplace("b", b_tx);
  p.refresh.emplace("c", c_tx);
  { auto closed = std::move(c_rx); }  // a monitor that has ended
  for (int i = 0; i < 6; ++i) p.refresh_all();  // a full channel is passed over
  EXPECT_EQ(a_rx.buffered(), kRefreshChannelCapacity);
  EXPECT_EQ(b_rx.buffered(), kRefreshChannelCapacity);
}

}  // namespace
}  // namespace corvane
