/*
 * Exercises the channel's contract: a bounded buffer fills and frees, closing refuses new messages
 * but leaves buffered ones readable, and waiting ends when the opposite side goes away. Tests
 * drive the ends directly with try_send and try_recv or hand them to coroutines run by block_on or
 * spawn. Which sender copies are still alive matters throughout, because a receive loop ends only
 * once the channel is closed or its last sender is released.
 */
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::rt {
namespace {

using namespace std::chrono_literals;

class ChannelTest : public ::testing::Test {
 protected:
  Runtime runtime{4};
};

TEST_F(ChannelTest, TrySendReportsFullThenClosed) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySend::Sent);
  EXPECT_EQ(tx.try_send(2), TrySend::Sent);
  // Capacity is 2, so 3 is refused and not stored; once 1 is taken out, 4 fits and the buffer
  // holds 2 and 4.
  EXPECT_EQ(tx.try_send(3), TrySend::Full);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(tx.try_send(4), TrySend::Sent);
  rx.close();
  EXPECT_EQ(tx.try_send(5), TrySend::Closed);
  EXPECT_TRUE(tx.is_closed());
  // Closing keeps what was buffered for the receiver.
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 4);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_TRUE(rx.is_finished());
}

TEST_F(ChannelTest, ReceiverDrainsBufferAfterLastSenderIsReleased) {
  auto [tx, rx] = make_channel<std::string>(4);
  auto got = runtime.block_on([](Sender<std::string> tx, Receiver<std::string> rx) -> Task<std::vector<std::string>> {
    co_await tx.send("a");
    co_await tx.send("b");
    { Sender<std::string> gone = std::move(tx); }
    std::vector<std::string> out;
    while (auto m = co_await rx.recv()) out.push_back(*m);
    co_return out;
  }(std::move(tx), std::move(rx)));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ChannelTest, SenderCloseEndsReceiverAfterDrainEvenWithOtherSendersAlive) {
  auto [tx, rx] = make_channel<int>(4);
  Sender<int> other = tx;
  auto got = runtime.block_on([](Sender<int> tx, Receiver<int> rx) -> Task<std::vector<int>> {
    co_await tx.send(7);
    tx.close();
    // The 7 sent before the close still arrives while 8 is refused, so the loop below ends with
    // just {7}.
    EXPECT_FALSE(co_await tx.send(8));
    std::vector<int> out;
    while (auto m = co_await rx.recv()) out.push_back(*m);
    co_return out;
  }(std::move(tx), std::move(rx)));
  EXPECT_EQ(got, std::vector<int>{7});
  // Closing through one sender closes the channel for its copies too.
  EXPECT_EQ(other.try_send(9), TrySend::Closed);
}

TEST_F(ChannelTest, SendFailsOnceReceiverIsGoneAlsoForAWaitingSender) {
  auto [tx, rx] = make_channel<int>(1);
  auto [done_tx, done_rx] = make_channel<bool>(1);
  ASSERT_EQ(tx.try_send(1), TrySend::Sent);
  // This sender waits for room that never comes; dropping the receiver must wake it.
  spawn(runtime.executor(), [](Sender<int> tx, Sender<bool> done) -> Task<void> {
    // The buffer already holds 1, so this send suspends; it yields false when the receiver goes,
    // and that result travels back over the second channel.
    bool ok = co_await tx.send(2);
    co_await done.send(ok);
  }(tx, done_tx));
  runtime.block_on(sleep_for(20ms));  // give the sender time to block (not a timing assertion)
  { Receiver<int> gone = std::move(rx); }
  auto ok = runtime.block_on([](Receiver<bool> r) -> Task<std::optional<bool>> { co_return co_await r.recv(); }(std::move(done_rx)));
  EXPECT_EQ(ok, std::optional<bool>(false));
}

TEST_F(ChannelTest, ManyProducersDeliverEverythingInPerProducerOrderThroughSmallBuffer) {
  constexpr int kProducers = 8, kEach = 500;
  auto [tx, rx] = make_channel<std::pair<int, int>>(4);
  for (int p = 0; p < kProducers; ++p) {
    spawn(runtime.executor(), [](Sender<std::pair<int, int>> tx, int p) -> Task<void> {
      for (int i = 0; i < kEach; ++i) co_await tx.send({p, i});
    }(tx, p));
  }
  { auto drop = std::move(tx); }
  auto next = runtime.block_on([](Receiver<std::pair<int, int>> rx) -> Task<std::map<int, int>> {
    std::map<int, int> next;
    // Ends only after every producer has finished and released its copy, as the test gave up its
    // own sender above.
    while (auto m = co_await rx.recv()) {
      // A new producer's entry starts at 0, matching its first i; a lost, repeated or swapped
      // message breaks the match.
      EXPECT_EQ(next[m->first], m->second) << "producer " << m->first << " out of order";
      next[m->first] = m->second + 1;
    }
    co_return next;
  }(std::move(rx)));
  ASSERT_EQ(next.size(), size_t(kProducers));
  for (auto [p, n] : next) EXPECT_EQ(n, kEach) << p;
}

TEST_F(ChannelTest, CancelledReceiveLosesNoMessage) {
  auto [tx, rx] = make_channel<int>(4);
  auto got = runtime.block_on([](Sender<int> tx, Receiver<int> rx) -> Task<std::vector<int>> {
    // The coroutine's own tx keeps the empty channel open, so this receive can only time out.
    auto first = co_await with_timeout(5ms, rx.recv());
    EXPECT_FALSE(first.has_value());
    co_await tx.send(42);
    auto second = co_await with_timeout(5s, rx.recv());
    std::vector<int> out;
    // The outer optional is empty on a timeout, the inner one when the channel has ended.
    if (second && *second) out.push_back(**second);
    co_return out;
  }(tx, std::move(rx)));
  EXPECT_EQ(got, std::vector<int>{42});
}

// A task is made in one place and may start later, or run on past a deadline after the
// sender or receiver it came from is gone: it holds the channel itself.
TEST_F(ChannelTest, SendAndReceiveTasksOutliveTheEndsThatMadeThem) {
  auto [tx, rx] = make_channel<int>(1);
  auto sender = std::make_unique<Sender<int>>(tx);
  auto send = sender->send(7);
  sender.reset();
  auto receiver = std::make_unique<Receiver<int>>(std::move(rx));
  auto receive = receiver->recv();
  // Keeps a live receiving end for the is_finished check after the object that made the task is
  // destroyed.
  Receiver<int> kept = std::move(*receiver);
  receiver.reset();

  EXPECT_TRUE(runtime.block_on(std::move(send)));
  EXPECT_EQ(runtime.block_on(std::move(receive)), std::optional<int>(7));
  EXPECT_FALSE(kept.is_finished());  // `tx` still holds the channel open
}

TEST_F(ChannelTest, UnboundedSendNeverWaits) {
  auto [tx, rx] = make_unbounded_channel<int>();
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(tx.try_send(i), TrySend::Sent);
  // No receive ran in between, so each of the 10000 messages had to be buffered.
  EXPECT_EQ(rx.buffered(), 10000u);
  EXPECT_EQ(rx.try_recv(), 0);
}

}  // namespace
}  // namespace corvane::rt
