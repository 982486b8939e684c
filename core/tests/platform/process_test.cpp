// Facts about the running process: the open-file limit raised to what the system allows.
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace corvane::platform {
namespace {

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max == RLIM_INFINITY || before.rlim_max <= 256) GTEST_SKIP() << "needs a finite hard limit above 256";
  struct rlimit lowered = before;
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  auto raised = raise_open_file_limit();
  struct rlimit after {};
  ::getrlimit(RLIMIT_NOFILE, &after);
  auto again = raise_open_file_limit();  // already at the hard limit: nothing to change
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(raised.ok()) << raised.error().message();
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(*raised, before.rlim_max);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, before.rlim_max);
}

}  // namespace
}  // namespace corvane::platform
