#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace corvane::rt {
namespace {

using namespace std::chrono_literals;

// Sets a flag when destroyed: shows that an aborted task released what it held.
struct Guard {
  std::shared_ptr<std::atomic<bool>> released;
  ~Guard() {
    if (released) *released = true;
  }
};

TEST(Spawn, AbortStopsATaskWaitingOnAChannelAndReleasesItsState) {
  Runtime runtime(2);
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = make_channel<int>(4);
  auto [seen_tx, seen_rx] = make_unbounded_channel<int>();
  AbortHandle h = spawn_abortable(runtime.executor(), [](Receiver<int> rx, Sender<int> seen, std::shared_ptr<std::atomic<bool>> flag) -> Task<void> {
    Guard g{flag};
    while (auto v = co_await rx.recv()) seen.try_send(*v);
  }(std::move(rx), seen_tx, released));
  { auto drop = std::move(seen_tx); }
  runtime.block_on([](Sender<int>& tx) -> Task<void> { co_await tx.send(1); }(tx));
  // The task handled the message and waits again.
  auto first = runtime.block_on([](Receiver<int>& r) -> Task<std::optional<int>> { co_return co_await r.recv(); }(seen_rx));
  EXPECT_EQ(first, std::optional<int>(1));
  EXPECT_FALSE(h.is_finished());
  h.abort();
  // When the task has unwound its `seen` sender is gone, so the receiver ends.
  auto after = runtime.block_on([](Receiver<int>& r) -> Task<std::optional<int>> { co_return co_await r.recv(); }(seen_rx));
  EXPECT_EQ(after, std::nullopt);
  EXPECT_TRUE(released->load());
  h.abort();  // harmless after the end
}

TEST(Spawn, AbortBeforeTheFirstWaitStillStopsTheTask) {
  Runtime runtime(2);
  auto [tx, rx] = make_channel<int>(1);
  auto [seen_tx, seen_rx] = make_unbounded_channel<int>();
  // `seen` is the first parameter so that it is released last, after `rx`.
  AbortHandle h = spawn_abortable(runtime.executor(), [](Sender<int> seen, Receiver<int> rx) -> Task<void> {
    co_await rx.recv();
    seen.try_send(1);
  }(std::move(seen_tx), std::move(rx)));
  h.abort();
  auto after = runtime.block_on([](Receiver<int>& r) -> Task<std::optional<int>> { co_return co_await r.recv(); }(seen_rx));
  EXPECT_EQ(after, std::nullopt);
  EXPECT_EQ(tx.try_send(5), TrySend::Closed);
}

TEST(Spawn, DetachedTaskRunsToItsEnd) {
  Runtime runtime(2);
  auto [tx, rx] = make_channel<int>(1);
  spawn(runtime.executor(), [](Sender<int> tx) -> Task<void> { co_await tx.send(3); }(std::move(tx)));
  auto v = runtime.block_on([](Receiver<int>& r) -> Task<std::optional<int>> { co_return co_await r.recv(); }(rx));
  EXPECT_EQ(v, std::optional<int>(3));
}

}  // namespace
}  // namespace corvane::rt
