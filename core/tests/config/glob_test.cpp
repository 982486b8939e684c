#include "config/glob.hpp"
#include "config/temp_env.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class Glob : public ::testing::Test {
 protected:
  Glob() {
    for (const char* f : {"b/x.conf", "b/y.txt", "a/x.conf", "a-b/x.conf", "a/.dot.conf", "A/x.conf",
                          "a/sub/deep.conf", "caf\xC3\xA9/x.conf", "]odd", "q?mark"}) {
      write_file(dir / f, "");
    }
  }
  // Matches relative to the temporary folder.
  std::vector<std::string> glob(std::string_view pattern) {
    std::vector<std::string> out;
    for (const auto& p : glob_paths(dir.path().string() + "/" + std::string(pattern))) {
      out.push_back(p.lexically_relative(dir.path()).string());
    }
    return out;
  }
  TempDir dir;
};

TEST_F(Glob, MatchesInCodePointOrderDepthFirst) {
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"*/x.conf", {"A/x.conf", "a/x.conf", "a-b/x.conf", "b/x.conf", "caf\xC3\xA9/x.conf"}},
      {"a/*", {"a/.dot.conf", "a/sub", "a/x.conf"}},  // dot files match, folders are matches too
      {"a/*.conf", {"a/.dot.conf", "a/x.conf"}},
      {"?/x.conf", {"A/x.conf", "a/x.conf", "b/x.conf"}},
      {"caf?/x.conf", {"caf\xC3\xA9/x.conf"}},  // "?" is one character, not one byte
      {"[ab]/*.txt", {"b/y.txt"}},
      {"[!a]/x.conf", {"A/x.conf", "b/x.conf"}},
      {"[a-b]/x.conf", {"a/x.conf", "b/x.conf"}},
      {"[]]odd", {"]odd"}},
      {"q[?]mark", {"q?mark"}},
      {"q[*]mark", {}},
      {"a/**/*.conf", {"a/.dot.conf", "a/x.conf", "a/sub/deep.conf"}},
      {"b/x.conf", {"b/x.conf"}},
      {"b/none", {}},
      {"x.conf", {}},
      {"[a", {}},          // unclosed set: malformed
      {"a**/x.conf", {}},  // "**" inside a component: malformed
  };
  for (const auto& c : cases) EXPECT_EQ(glob(c.pattern), c.want) << c.pattern;
}

TEST_F(Glob, StarsBacktrack) {
  write_file(dir / "m" / "abcabd", "");
  write_file(dir / "m" / std::string(200, 'a'), "");
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"m/*ab?", {"m/abcabd"}},
      {"m/a*b*d", {"m/abcabd"}},
      {"m/*c*", {"m/abcabd"}},
      {"m/abc*abd", {"m/abcabd"}},
      {"m/*a*a*a*a*a*a*a*a*a*b", {}},  // no exponential blow-up on a long name
      {"m/" + std::string(200, 'a') + "*", {"m/" + std::string(200, 'a')}},
  };
  for (const auto& c : cases) EXPECT_EQ(glob(c.pattern), c.want) << c.pattern;
}

TEST_F(Glob, RecursionStopsAtLinksBackToAnAncestor) {
  fs::create_directory_symlink(dir / "a", dir / "a" / "sub" / "loop");
  EXPECT_EQ(glob("a/**/deep.conf"), (std::vector<std::string>{"a/sub/deep.conf"}));
}

// A walk stops at its budget of entries with the matches found until then: the first
// ones of the unbounded walk, in the same order.
TEST_F(Glob, AWalkStopsAtItsEntryBudgetWithWhatItFound) {
  for (int d = 0; d < 20; ++d) {
    for (int f = 0; f < 5; ++f) write_file(dir / "wide" / fmt::format("d{:02}", d) / fmt::format("f{}.conf", f), "");
  }
  const std::string pattern = dir.path().string() + "/wide/**/*.conf";
  GlobBudget unbounded;
  const auto all = glob_paths(pattern, unbounded);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_FALSE(unbounded.exhausted);

  GlobBudget small;
  small.entries = 60;
  const auto some = glob_paths(pattern, small);
  EXPECT_TRUE(small.exhausted);
  EXPECT_EQ(small.entries, 0u);
  ASSERT_FALSE(some.empty());
  ASSERT_LT(some.size(), all.size());
  EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin()));

  // A budget shared by two walks: the second starts with what the first left.
  GlobBudget shared;
  shared.entries = 60;
  glob_paths(pattern, shared);
  EXPECT_TRUE(glob_paths(dir.path().string() + "/b/x.conf", shared).empty());
}

TEST_F(Glob, AWalkGoesNoDeeperThanItsDepthBound) {
  fs::path deep = dir / "deep";
  for (int i = 0; i < 12; ++i) deep /= "n";
  write_file(deep / "x.conf", "");
  const std::string pattern = dir.path().string() + "/deep/**/x.conf";
  EXPECT_EQ(glob_paths(pattern), (std::vector<fs::path>{deep / "x.conf"}));

  GlobBudget shallow;
  shallow.max_depth = std::distance(dir.path().begin(), dir.path().end()) + 6;
  EXPECT_TRUE(glob_paths(pattern, shallow).empty());
  EXPECT_TRUE(shallow.exhausted);

  // Many components that each name the folder itself never go deeper than the bound.
  std::string dots = dir.path().string();
  for (int i = 0; i < 5000; ++i) dots += "/.";
  GlobBudget budget;
  EXPECT_TRUE(glob_paths(dots + "/b/x.conf", budget).empty());
  EXPECT_TRUE(budget.exhausted);
}

// A NUL would cut the path where the system reads it: "a\0/b" would be taken for
// "a" and every name below counted as a folder.
TEST_F(Glob, APatternWithANulMatchesNothing) {
  write_file(dir / "inc", "");
  GlobBudget budget;
  const auto before = budget.entries;
  EXPECT_TRUE(glob_paths(dir.path().string() + std::string("/inc\0.conf", 10), budget).empty());
  EXPECT_TRUE(glob_paths(dir.path().string() + std::string("/\0/*", 4), budget).empty());
  EXPECT_EQ(budget.entries, before);
}

}  // namespace
}  // namespace corvane
