#include "error.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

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

}  // namespace
}  // namespace corvane::rt
