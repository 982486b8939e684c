// The kept buffers of the byte channels' fetch answers.
#include "shell/body_pool.hpp"

#include <gtest/gtest.h>

namespace corvane::shell::detail {
namespace {

// Comparing the data pointers shows that the pool hands back the very allocation it was given,
// emptied but with its capacity; a copy would have another address.
TEST(BodyPool, AReleasedAnswerLendsItsStorageToTheNext) {
  BodyPool pool;
  EXPECT_EQ(pool.take().capacity(), 0u);  // nothing kept yet

  std::vector<std::uint8_t> answer(1u << 20, 'x');
  const auto* storage = answer.data();
  pool.give(std::move(answer));
  auto next = pool.take();
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(next.data(), storage);
  EXPECT_GE(next.capacity(), 1u << 20);
  EXPECT_EQ(pool.take().capacity(), 0u);  // lent once only
}

TEST(BodyPool, KeepsAFewBuffersOfBoundedSize) {
  BodyPool pool;
  for (std::size_t i = 0; i < BodyPool::kKept + 3; ++i) pool.give(std::vector<std::uint8_t>(1024));
  pool.give(std::vector<std::uint8_t>(BodyPool::kLargestKept + 1));
  std::size_t kept = 0;
  // A buffer of zero capacity is the pool's sign that it holds nothing, so the loop drains it. The
  // three surplus buffers and the one a byte too large must not be counted.
  for (auto b = pool.take(); b.capacity() != 0; b = pool.take()) {
    EXPECT_LE(b.capacity(), BodyPool::kLargestKept);
    ++kept;
  }
  EXPECT_EQ(kept, BodyPool::kKept);
}

}  // namespace
}  // namespace corvane::shell::detail
