// Versions: which tags are versions, and which of them are newer than 1.1.2.
#include <gtest/gtest.h>

#include "update/semver.hpp"
#include "update/update.hpp"

namespace corvane {
namespace {

// An accepted tag yields its version without the leading lower-case v's, so vv1.2.0 gives 1.2.0,
// while a capital V or another prefix is refused.
TEST(NewerReleaseTest, TagsAgainstTheRunningVersion) {
  struct Case {
    const char* tag;
    const char* latest;  // null: nothing is offered
  };
  // A null stands for two outcomes: a tag that is no version, or a version not above 1.1.2, such
  // as v1.1.2-rc.1, which ranks below its release. 18446744073709551615 is the largest unsigned
  // 64-bit value and is accepted; one more is refused. Leading zeros are refused in 01.2.0 and
  // rc.01 but kept in build metadata, as in +007.
  const Case cases[] = {
      {"v1.2.0", "1.2.0"},
      {"vv1.2.0", "1.2.0"},
      {"1.2.0", "1.2.0"},
      {"V1.2.0", nullptr},
      {"release-1.2.0", nullptr},
      {"1.2", nullptr},
      {"01.2.0", nullptr},
      {"1.02.0", nullptr},
      {" v1.2.0", nullptr},
      {"v1.2.0 ", nullptr},
      {"v", nullptr},
      {"", nullptr},
      {"v1.1.2", nullptr},
      {"1.1.2", nullptr},
      {"v1.1.1", nullptr},
      {"v1.0.9", nullptr},
      {"v0.99.99", nullptr},
      {"v1.1.2-rc.1", nullptr},
      {"v1.2.0-beta.1", "1.2.0-beta.1"},
      {"v1.1.2+build.7", "1.1.2+build.7"},
      {"v1.1.3", "1.1.3"},
      {"v2.0.0", "2.0.0"},
      {"v18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"v18446744073709551616.0.0", nullptr},
      {"v1.2.0-", nullptr},
      {"v1.2.0-rc..1", nullptr},
      {"v1.2.0-rc.01", nullptr},
      {"v1.2.0+", nullptr},
      {"v1.2.0+build_7", nullptr},
      {"v1.2.0+007", "1.2.0+007"},
      {"v1.2.0-x-y.z+a-b", "1.2.0-x-y.z+a-b"},
  };
  for (const auto& c : cases) {
    auto info = newer_release(c.tag, "1.1.2");
    if (!c.latest) {
      EXPECT_FALSE(info.has_value()) << c.tag;
      continue;
    }
    ASSERT_TRUE(info.has_value()) << c.tag;
    EXPECT_EQ(info->latest_version, c.latest) << c.tag;
    EXPECT_EQ(info->tag, c.tag);
    EXPECT_FALSE(info->can_self_update);
  }
}

TEST(NewerReleaseTest, ARunningVersionThatIsNoVersionOffersNothing) {
  // 1.1 lacks the third number, so there is nothing to compare with, and even a tag as high as
  // v9.0.0 is not offered.
  EXPECT_FALSE(newer_release("v9.0.0", "1.1").has_value());
  EXPECT_FALSE(newer_release("v9.0.0", "").has_value());
}

// Each version ranks strictly below the next one.
TEST(SemVerTest, TotalOrderIncludingBuildMetadata) {
  // Neighbouring pairs pin the rules: a list of identifiers ranks below its own extension (alpha,
  // alpha.1), numbers rank below words (alpha.1, alpha.beta) and compare by value (beta.2,
  // beta.11), and build metadata ranks above none. Where build numbers are equal, the one with the
  // leading zero is higher: +1, then +01. The long run of nines does not fit in 64 bits, yet must
  // still rank above 10.
  const char* ascending[] = {
      "1.0.0-alpha",       "1.0.0-alpha.1",     "1.0.0-alpha.beta", "1.0.0-beta",      "1.0.0-beta.2",
      "1.0.0-beta.11",     "1.0.0-rc.1",        "1.0.0-rc.1+b",     "1.0.0",           "1.0.0+1",
      "1.0.0+01",          "1.0.0+2",           "1.0.0+2.0",        "1.0.0+a",         "1.0.0+a.1",
      "1.0.0+b",           "1.0.1",             "1.1.0",            "1.9.0",           "1.10.0",
      "2.0.0-0",           "2.0.0-1",           "2.0.0-9",          "2.0.0-10",        "2.0.0-99999999999999999999999",
      "2.0.0-A",           "2.0.0-Z",           "2.0.0-a",          "2.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemVer::parse(ascending[i]);
    auto b = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_TRUE(*a < *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(*b > *a) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(*SemVer::parse("1.0.0-rc.1+x.7"), *SemVer::parse("1.0.0-rc.1+x.7"));
}

}  // namespace
}  // namespace corvane
