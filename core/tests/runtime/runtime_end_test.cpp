// What happens to tasks that are still waiting when their runtime ends: they are
// dropped (their frames destroyed, releasing what they hold), also when they wait on a
// channel that outlives the runtime, and later use of that channel touches nothing of
// the ended runtime.
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace corvane::rt {
namespace {

// Sets a flag when destroyed: shows that a dropped task released what it held.
struct Guard {
  std::shared_ptr<std::atomic<bool>> released;
  Guard(std::shared_ptr<std::atomic<bool>> flag) : released(std::move(flag)) {}
  Guard(Guard&& o) noexcept : released(std::move(o.released)) {}
  ~Guard() {
    if (released) *released = true;
  }
};

// Both ends of the channels the parked task uses; they outlive the runtime.
struct Channels {
  Sender<int> to_task;      // the task receives from this channel
  Receiver<int> from_task;  // the task sends into this one (bounded, 1)
};

struct Case {
  std::string name;
  // Parks the task: it reports "parked soon" on `ready`, then waits.
  std::function<Task<void>(Receiver<int> in, Sender<int> out, Sender<int> ready, Guard g)> task;
};

class RuntimeEnd : public ::testing::TestWithParam<Case> {};

TEST_P(RuntimeEnd, ATaskStillWaitingIsDroppedAndItsChannelStaysUsable) {
  auto [in_tx, in_rx] = make_channel<int>(1);
  auto [out_tx, out_rx] = make_channel<int>(1);
  auto [ready_tx, ready_rx] = make_unbounded_channel<int>();
  auto released = std::make_shared<std::atomic<bool>>(false);
  Channels kept{in_tx, std::move(out_rx)};
  {
    Runtime runtime(2);
    spawn(runtime.executor(), GetParam().task(std::move(in_rx), std::move(out_tx), std::move(ready_tx), Guard(released)));
    // The task reports and then parks within the same step, which the runtime's end
    // lets finish before its workers stop.
    auto ready = runtime.block_on([](Receiver<int>& r) -> Task<std::optional<int>> { co_return co_await r.recv(); }(ready_rx));
    ASSERT_EQ(ready, std::optional<int>(1));
  }
  EXPECT_TRUE(released->load()) << "the waiting task was kept alive past its runtime";
  // The channels lost their other ends with the task, and using or releasing them now
  // wakes nobody.
  EXPECT_EQ(kept.to_task.try_send(2), TrySend::Closed);
  EXPECT_EQ(kept.from_task.try_recv(), std::optional<int>(0));
  in_tx = {};
  kept = {};
}

INSTANTIATE_TEST_SUITE_P(
    Waits, RuntimeEnd,
    ::testing::Values(
        Case{"Receive",
             [](Receiver<int> in, Sender<int> out, Sender<int> ready, Guard g) -> Task<void> {
               out.try_send(0);
               ready.try_send(1);
               co_await in.recv();  // nothing ever comes
             }},
        Case{"SendIntoAFullChannel",
             [](Receiver<int> in, Sender<int> out, Sender<int> ready, Guard g) -> Task<void> {
               out.try_send(0);
               ready.try_send(1);
               co_await out.send(1);  // nobody takes the first message
             }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::rt
