#include "config/glob.hpp"
#include "config/temp_env.hpp"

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

}  // namespace
}  // namespace corvane
