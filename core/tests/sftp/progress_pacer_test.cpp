// When a transfer reports its progress.
#include "sftp/progress_pacer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(ProgressPacerTest, TheFirstCountAtOnceThenOncePerIntervalAndTheLastAlways) {
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t done;
    bool due;
  };
  // Chunks every 10 ms for a second, then a stall and two more.
  std::vector<Step> steps;
  for (int i = 0; i <= 100; ++i) {
    const int at = 10 * i;
    steps.push_back({std::chrono::milliseconds(at), 65536u * (i + 1), at % 250 == 0});
  }
  steps.push_back({1900ms, 65536u * 102, true});   // after a stall: at once
  steps.push_back({1950ms, 65536u * 103, false});  // the last: left to unreported()
  ProgressPacer pacer(250ms);
  const ProgressPacer::TimePoint start{};
  for (const auto& s : steps) EXPECT_EQ(pacer.due(s.done, start + s.at), s.due) << s.at.count() << " ms";
  EXPECT_TRUE(pacer.unreported(65536u * 103));
  EXPECT_FALSE(pacer.unreported(65536u * 102));
}

TEST(ProgressPacerTest, NothingIsUnreportedBeforeTheFirstByte) {
  ProgressPacer pacer;
  EXPECT_FALSE(pacer.unreported(0));  // an empty file sends no progress
  EXPECT_TRUE(pacer.due(1, ProgressPacer::TimePoint{} + 5s));
  EXPECT_FALSE(pacer.unreported(1));
}

}  // namespace
}  // namespace corvane
