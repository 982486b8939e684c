/*
 * Checks that run_blocking moves a job off the awaiting coroutine's thread, brings the coroutine
 * back to its strand, and turns an exception into an error value. The first test gathers its
 * observations inside the coroutine and hands them to the test thread through a promise; the
 * second reads results straight from block_on.
 */
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace corvane::rt {
namespace {

TEST(Blocking, RunsOffTheRuntimeAndResumesOnTheCallersStrand) {
  Runtime runtime(2);
  auto strand = runtime.make_strand();
  struct Seen {
    std::thread::id job, caller_before, caller_after;
    bool on_strand_after = false;
    int value = 0;
  };
  std::promise<Seen> p;
  asio::co_spawn(
      strand,
      [](std::promise<Seen>* p) -> Task<void> {
        Seen s;
        s.caller_before = std::this_thread::get_id();
        auto r = co_await run_blocking([&s] {
          s.job = std::this_thread::get_id();
          return 7;
        });
        auto ex = co_await asio::this_coro::executor;
        // Asks the strand instead of comparing thread ids, since a strand may resume its work on
        // another pool thread.
        s.on_strand_after = ex.target<asio::strand<asio::thread_pool::executor_type>>()->running_in_this_thread();
        s.value = r.ok() ? *r : -1;
        p->set_value(s);
      }(&p),
      [](std::exception_ptr) {});
  Seen s = p.get_future().get();
  EXPECT_NE(s.job, s.caller_before);
  EXPECT_TRUE(s.on_strand_after);
  EXPECT_EQ(s.value, 7);
}

TEST(Blocking, ThrowingJobBecomesAnErrorValue) {
  Runtime runtime(2);
  auto r = runtime.block_on(run_blocking([]() -> int { throw std::runtime_error("disk on fire"); }));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "blocking task failed: disk on fire");
  auto v = runtime.block_on(run_blocking([] {}));
  EXPECT_TRUE(v.ok());
}

}  // namespace
}  // namespace corvane::rt
