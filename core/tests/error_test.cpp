/*
 * Checks that an error keeps its chain of messages, outermost first, whether built from a cause or
 * wrapped with context, and that Result and Status add context to the error they hold.
 */
#include "error.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Error, PlainFormIsOutermostMessageAndAlternateJoinsChain) {
  Error inner("connection refused");
  Error mid = inner.context("SSH connection failed");
  Error outer("connecting via 'bastion' failed", mid);
  EXPECT_EQ(fmt::format("{}", outer), "connecting via 'bastion' failed");
  EXPECT_EQ(fmt::format("{:#}", outer),
            "connecting via 'bastion' failed: SSH connection failed: connection refused");
  // The outermost message is not among the causes, so three messages give two entries.
  EXPECT_EQ(outer.causes(), (std::vector<std::string>{"SSH connection failed", "connection refused"}));
}

TEST(Result, ValueErrorAndContext) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);

  Result<int> bad = Error("boom");
  // context is called on an rvalue; bad is not read afterwards.
  Result<int> wrapped = std::move(bad).context("load key from /k");
  ASSERT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.error().full(), "load key from /k: boom");

  Status s;
  EXPECT_TRUE(s.ok());
  Status f = Error("x");
  EXPECT_EQ(std::move(f).context("y").error().full(), "y: x");
}

}  // namespace
}  // namespace corvane
