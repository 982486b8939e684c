#include "error.hpp"
#include "runtime/blocking.hpp"
#include "runtime/channel.hpp"
#include "runtime/run_on.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::rt {
namespace {

using namespace std::chrono_literals;

Task<int> answer() { co_return 42; }
Task<void> forever() {
  auto [tx, rx] = make_channel<int>(1);
  co_await rx.recv();  // tx is alive: never completes unless cancelled
}
Task<Result<int>> throws() {
  throw std::runtime_error("boom");
  co_return 1;
}

TEST(Time, WithTimeoutGivesTheValueOrNothing) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.block_on(with_timeout(10s, answer())), std::optional<int>(42));
  EXPECT_FALSE(runtime.block_on(with_timeout(1ms, forever())));
  EXPECT_TRUE(runtime.block_on(with_timeout(10s, sleep_for(1ms))));
}

TEST(Time, WithTimeoutRethrowsTheTasksException) {
  Runtime runtime(2);
  EXPECT_THROW(runtime.block_on(with_timeout(10s, throws())), std::runtime_error);
}

TEST(Time, DeadlineInThePastCancelsAPendingTask) {
  Runtime runtime(2);
  EXPECT_FALSE(runtime.block_on(with_deadline(Clock::now() - 1s, forever())));
}

// A task that cannot be cancelled (here a blocking job) does not hold the caller past
// the deadline: the job is left to end in the background and its result is dropped.
TEST(Time, DeadlineReturnsWhileABlockingJobStillRuns) {
  Runtime runtime(2);
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  auto ended = std::make_shared<std::promise<bool>>();
  auto job_end = ended->get_future();
  auto job = [opened, ended] {
    // True when the caller opened the gate, false when the job's own guard ran out.
    ended->set_value(opened.wait_for(60s) == std::future_status::ready);
    return 7;
  };
  auto outer = [](auto job) -> Task<std::optional<Result<int>>> {
    co_return co_await with_timeout(20ms, run_blocking(std::move(job)));
  };
  EXPECT_EQ(runtime.block_on(outer(job)), std::nullopt);
  gate->set_value();  // the caller is back: the job may end now
  ASSERT_EQ(job_end.wait_for(60s), std::future_status::ready) << "the blocking job never ended";
  EXPECT_TRUE(job_end.get()) << "the deadline waited for the blocking job instead of returning";
}

// Races where the task and the deadline end at about the same moment, on several
// workers at once: the loser of each race must never outlive what it points into.
TEST(Time, RacesEndingTogetherOnManyWorkersStaySound) {
  Runtime runtime(4);
  constexpr int kTasks = 16;
  constexpr int kRounds = 200;
  auto [done_tx, done_rx] = make_unbounded_channel<int>();
  std::atomic<int> wrong{0};
  for (int t = 0; t < kTasks; ++t) {
    asio::co_spawn(
        runtime.executor(),
        [](Sender<int> done, std::atomic<int>& wrong) -> Task<void> {
          for (int i = 0; i < kRounds; ++i) {
            auto quick = co_await with_deadline(Clock::now(), answer());
            if (quick && *quick != 42) ++wrong;
            if (co_await with_deadline(Clock::now(), forever())) ++wrong;
            if (co_await with_timeout(10s, answer()) != std::optional<int>(42)) ++wrong;
          }
          done.try_send(1);
        }(done_tx, wrong),
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
  }
  { auto drop = std::move(done_tx); }
  int finished = runtime.block_on([](Receiver<int>& rx) -> Task<int> {
    int n = 0;
    while (co_await rx.recv()) ++n;
    co_return n;
  }(done_rx));
  EXPECT_EQ(finished, kTasks);
  EXPECT_EQ(wrong.load(), 0);
}

// The raced task keeps the caller's strand: it never runs beside other work of that strand.
TEST(Time, TheTaskRunsOnTheCallersStrand) {
  Runtime runtime(2);
  auto strand = runtime.make_strand();
  auto on_strand = [](Executor ex) -> Task<bool> {
    (void)co_await with_timeout(1ms, sleep_for(0ms));  // one suspension inside the race
    co_return ex.target<asio::strand<asio::thread_pool::executor_type>>()->running_in_this_thread();
  };
  auto seen = runtime.block_on(run_on(strand, with_timeout(10s, on_strand(strand))));
  EXPECT_EQ(seen, std::optional<bool>(true));
}

// Cancelling the caller (an abort) cancels the task it is racing, which unwinds before
// the caller does.
TEST(Time, AbortingTheCallerCancelsTheRacedTask) {
  Runtime runtime(2);
  auto [seen_tx, seen_rx] = make_unbounded_channel<int>();
  AbortHandle h = spawn_abortable(runtime.executor(), [](Sender<int> seen) -> Task<void> {
    struct Unwound {
      Sender<int>& seen;
      ~Unwound() { seen.try_send(1); }
    };
    auto inner = [](Sender<int>& seen) -> Task<void> {
      Unwound u{seen};
      seen.try_send(0);  // the task is running
      co_await forever();
    };
    (void)co_await with_timeout(1h, inner(seen));
    seen.try_send(2);  // never reached: the caller is aborted too
  }(seen_tx));
  { auto drop = std::move(seen_tx); }
  auto next = [&] {
    return runtime.block_on([](Receiver<int>& r) -> Task<std::optional<int>> { co_return co_await r.recv(); }(seen_rx));
  };
  EXPECT_EQ(next(), std::optional<int>(0));
  h.abort();
  EXPECT_EQ(next(), std::optional<int>(1));
  EXPECT_EQ(next(), std::nullopt);
}

}  // namespace
}  // namespace corvane::rt
