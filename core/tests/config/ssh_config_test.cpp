#include "config/ssh_config.hpp"
#include "config/temp_env.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace corvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// name|hostname|user|port|identity_file|proxy_jump of every host, in order.
std::vector<std::string> summary(const std::vector<Host>& hosts) {
  std::vector<std::string> out;
  for (const Host& h : hosts) {
    EXPECT_EQ(h.source, HostSource::ssh_config);
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}", h.name, h.hostname, h.user, h.port,
                              h.identity_file.value_or("-"), h.proxy_jump.value_or("-")));
  }
  return out;
}

std::vector<std::string> names(const std::vector<Host>& hosts) {
  std::vector<std::string> out;
  for (const Host& h : hosts) out.push_back(h.name);
  return out;
}

std::vector<Host> parse(std::string_view text, const std::optional<fs::path>& base = std::nullopt) {
  IncludeVisitedSet visited;
  return parse_ssh_config(text, base, 0, visited);
}

class SshConfig : public ::testing::Test {
 protected:
  SshConfig() { env.set("USER", "tester").set("HOME", "/home/t"); }
  ScopedEnv env;
};

TEST_F(SshConfig, HostBlocks) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Host web\n  HostName 10.0.0.1\n  User admin\n  Port 2222\n  IdentityFile ~/.ssh/web\n  ProxyJump a,b:22\n",
       {"web|10.0.0.1|admin|2222|/home/t/.ssh/web|a,b:22"}},
      {"Host web\n", {"web|web|tester|22|-|-"}},  // no HostName: the Host value
      {"HOSTNAME 1.2.3.4\nHost a\nHOSTNAME 10.1.1.1\n", {"a|10.1.1.1|tester|22|-|-"}},
      {"Host a\nUser one\nUser two\n", {"a|a|two|22|-|-"}},  // the last value wins
      {"User early\nPort 1\nHost a\n", {"a|a|tester|22|-|-"}},  // before the first Host: ignored
      {"Host *\nUser all\nHost a\n", {"a|a|tester|22|-|-"}},
      {"Host a?\nHost b*\nHost c d*\n", {}},  // any wildcard makes a pattern block
      {"Host two words\n", {"two words|two words|tester|22|-|-"}},
      {"Host !neg\n", {"!neg|!neg|tester|22|-|-"}},
      {"Host a\nMatch host x\nUser after-match\n", {"a|a|after-match|22|-|-"}},
      {"Host a\nIdentityFile ~/id#comment\nHostName \"quoted\"\n", {"a|\"quoted\"|tester|22|/home/t/id|-"}},
      {"Host a\nIdentityFile ~\n", {"a|a|tester|22|/home/t|-"}},
      {"Host a\nIdentityFile ~other/id\n", {"a|a|tester|22|~other/id|-"}},
      {"Host a\nProxyJump  \nHost\nHost b\n", {"a|a|tester|22|-|-", "b|b|tester|22|-|-"}},
      {"Host a\r\nUser crlf\r\n", {"a|a|crlf|22|-|-"}},
      {"Host a\nUser x\ry\n", {"a|a|x\ry|22|-|-"}},  // a lone CR stays in the value
      {"Host a\n  UnknownKey value\n  SendEnv LANG\n", {"a|a|tester|22|-|-"}},
      {"Host a\nHost a\n", {"a|a|tester|22|-|-", "a|a|tester|22|-|-"}},
      {"host\tlower\nhostname\t\t1.1.1.1", {"lower|1.1.1.1|tester|22|-|-"}},  // no final line feed
  };
  for (const auto& c : cases) EXPECT_EQ(summary(parse(c.text)), c.want) << c.text;
}

TEST_F(SshConfig, SeparatorsAndTrimming) {
  struct Case {
    std::string text;
    std::vector<std::string> want_names;
  };
  const Case cases[] = {
      {"Host=web\n", {"web"}},
      {"Host = web\n", {"web"}},
      {"Host =web\n", {"web"}},
      {"Host== web\n", {"web"}},
      {"Host= web\n", {"web"}},
      {"Host= =web\n", {"=web"}},  // "=", blank, "=": the second "=" stays
      {"  \t Host web \t \n", {"web"}},
      {"Host\xC2\xA0web\n", {"web"}},              // no-break space separates
      {"Host\xE3\x80\x80web\xE2\x80\x83\n", {"web"}},  // ideographic space, trailing em space trimmed
      {"Host\n", {}},
      {"Host=\n", {}},
      {"=web\n", {}},
      {"# Host commented\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(parse(c.text)), c.want_names) << c.text;
}

TEST_F(SshConfig, PortValues) {
  struct Case {
    std::string value;
    std::optional<std::uint16_t> parsed;
  };
  const Case cases[] = {
      {"2222", 2222}, {"+22", 22}, {"0", 0}, {"00022", 22}, {"65535", 65535}, {"65536", std::nullopt},
      {"70000", std::nullopt}, {"-1", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
      {"ssh", std::nullopt}, {"22a", std::nullopt}, {"++22", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.value), c.parsed) << c.value;

  EXPECT_EQ(parse("Host a\nPort 2200\nPort 70000\nPort abc\n").at(0).port, 2200);  // bad values ignored
  EXPECT_EQ(parse("Host a\nPort 22 # comment\n").at(0).port, 22);
}

TEST_F(SshConfig, TildeExpansion) {
  struct Case {
    std::optional<std::string> home;
    std::string value, want;
  };
  const Case cases[] = {
      {"/home/t", "~", "/home/t"},
      {"/home/t", "~/", "/home/t/"},
      {"/home/t", "~/.ssh/id", "/home/t/.ssh/id"},
      {"/", "~/x", "/x"},  // no second separator
      {"/home/t/", "~/x", "/home/t/x"},
      {"/home/t", "~bob/x", "~bob/x"},
      {"/home/t", "~\\x", "~\\x"},
      {"/home/t", "/abs/~/x", "/abs/~/x"},
      {"/home/t", "rel", "rel"},
      {"/home/caf\xE9", "~/x", "/home/caf\xEF\xBF\xBD/x"},  // undisplayable bytes replaced
  };
  for (const auto& c : cases) {
    ScopedEnv local;
    local.set("HOME", c.home);
    EXPECT_EQ(expand_config_path(c.value), c.want) << c.value;
  }
}

class SshInclude : public SshConfig {
 protected:
  SshInclude() { env.set("HOME", dir.path().string()); }
  fs::path ssh() const { return dir / ".ssh"; }
  std::vector<std::string> parse_in_ssh(std::string_view text) { return names(parse(text, ssh())); }
  TempDir dir;
};

TEST_F(SshInclude, HostsOfIncludedFilesStandAtTheirLine) {
  write_file(ssh() / "conf.d" / "20-b", "Host inc-b\n");
  write_file(ssh() / "conf.d" / "10-a", "Host inc-a1\nHost inc-a2\n");
  write_file(ssh() / "conf.d" / ".hidden", "Host inc-hidden\n");  // wildcards match dot files
  fs::create_directories(ssh() / "conf.d" / "30-folder");             // folders are dropped
  write_file(ssh() / "single", "Host single\n");

  EXPECT_EQ(parse_in_ssh("Host a\nInclude conf.d/*\nHost b\n"),
            (std::vector<std::string>{"a", "inc-hidden", "inc-a1", "inc-a2", "inc-b", "b"}));
  EXPECT_EQ(parse_in_ssh("Include single\nHost a\n"), (std::vector<std::string>{"single", "a"}));
  EXPECT_EQ(parse_in_ssh("Host *\nInclude single\nHost a\n"), (std::vector<std::string>{"single", "a"}));
  // Included hosts wait for the end of the open block.
  EXPECT_EQ(parse_in_ssh("Host a\nInclude single\nUser late\nHost b\n"), (std::vector<std::string>{"a", "single", "b"}));
  EXPECT_EQ(parse("Host a\nInclude single\nUser late\n", ssh()).at(0).user, "late");
  // Several words, absolute and "~/" paths, missing files.
  EXPECT_EQ(parse_in_ssh("Include missing single " + (ssh() / "conf.d" / "10-a").string() + " ~/.ssh/conf.d/20-b\n"),
            (std::vector<std::string>{"single", "inc-a1", "inc-a2", "inc-b"}));
  // Relative patterns need a base folder.
  EXPECT_TRUE(names(parse("Include single\n")).empty());
}

TEST_F(SshInclude, QuotedWordsAndBracketsInTheBaseFolder) {
  write_file(ssh() / "with space", "Host spaced\n");
  write_file(ssh() / "ab cd", "Host joined\n");
  EXPECT_EQ(parse_in_ssh("Include \"with space\"\n"), (std::vector<std::string>{"spaced"}));
  EXPECT_EQ(parse_in_ssh("Include a\"b c\"d\n"), (std::vector<std::string>{"joined"}));
  EXPECT_EQ(parse_in_ssh("Include \"\" with\n"), (std::vector<std::string>{}));

  const fs::path odd = dir / "we[ir]d*?";  // glob characters in the base folder are literal
  write_file(odd / "conf", "Host odd\n");
  write_file(dir / "weid-x" / "conf", "Host wrong\n");  // would match live wildcards
  IncludeVisitedSet visited;
  EXPECT_EQ(names(parse_ssh_config("Include conf\n", odd, 0, visited)), (std::vector<std::string>{"odd"}));
  visited.clear();
  EXPECT_EQ(names(parse_ssh_config("Include conf\n", fs::path(odd.string() + "//"), 0, visited)),
            (std::vector<std::string>{"odd"}));
}

// A base folder whose name is not UTF-8 cannot anchor a relative pattern; absolute
// patterns still work.
TEST_F(SshInclude, BaseFolderThatIsNotUtf8SkipsRelativePatterns) {
  const fs::path latin1 = dir / "caf\xE9";
  write_file(latin1 / "conf", "Host relative\n");
  write_file(ssh() / "abs", "Host absolute\n");
  IncludeVisitedSet visited;
  EXPECT_EQ(names(parse_ssh_config("Include conf " + (ssh() / "abs").string() + "\n", latin1, 0, visited)),
            (std::vector<std::string>{"absolute"}));
}

TEST_F(SshInclude, RelativePatternsResolveAgainstTheTopFolder) {
  write_file(ssh() / "sub" / "inner", "Host inner\nInclude sibling\n");
  write_file(ssh() / "sub" / "sibling", "Host wrong-folder\n");
  write_file(ssh() / "sibling", "Host top-folder\n");
  EXPECT_EQ(parse_in_ssh("Include sub/inner\n"), (std::vector<std::string>{"inner", "top-folder"}));
}

TEST_F(SshInclude, CyclesAndRepeatsAreReadOnce) {
  write_file(ssh() / "loop", "Host loop\nInclude loop\n");
  write_file(ssh() / "x", "Host x\n");
  fs::create_symlink(ssh() / "x", ssh() / "x-link");
  EXPECT_EQ(parse_in_ssh("Include loop\n"), (std::vector<std::string>{"loop"}));
  EXPECT_EQ(parse_in_ssh("Include x\nInclude x x-link\n"), (std::vector<std::string>{"x"}));

  // The top-level file is not in the visited set: including itself reads it once more.
  const std::string top = "Host top\nInclude config\n";
  write_file(ssh() / "config", top);
  EXPECT_EQ(parse_in_ssh(top), (std::vector<std::string>{"top", "top"}));
}

TEST_F(SshInclude, FilesBeyondThreeLevelsContributeNothing) {
  write_file(ssh() / "l1", "Host l1\nInclude l2\n");
  write_file(ssh() / "l2", "Host l2\nInclude l3\n");
  write_file(ssh() / "l3", "Host l3\nInclude l4\n");
  write_file(ssh() / "l4", "Host l4\n");
  IncludeVisitedSet visited;
  EXPECT_EQ(names(parse_ssh_config("Host l0\nInclude l1\n", ssh(), 0, visited)),
            (std::vector<std::string>{"l0", "l1", "l2", "l3"}));
  EXPECT_TRUE(visited.contains(fs::canonical(ssh() / "l4")));  // matched and admitted, not parsed
  EXPECT_TRUE(parse_ssh_config("Host deep\n", ssh(), 4, visited).empty());
}

TEST_F(SshInclude, UnreadableFilesAreSkippedAndStayVisited) {
  write_file(ssh() / "latin1", "Host caf\xE9\n");
  write_file(ssh() / "good", "Host good\n");
  IncludeVisitedSet visited;
  EXPECT_EQ(names(parse_ssh_config("Include latin1 good\n", ssh(), 0, visited)), (std::vector<std::string>{"good"}));
  EXPECT_TRUE(visited.contains(fs::canonical(ssh() / "latin1")));
  EXPECT_TRUE(parse_in_ssh("Include [unclosed\n").empty());  // malformed pattern
}

// A NUL cannot stand in a file name: the system would read "inc\0.conf" as "inc". The
// whole Include line is refused, its other words too; the lines around it are read.
TEST_F(SshInclude, AnIncludeLineWithANulIsRefused) {
  using namespace std::string_literals;
  write_file(ssh() / "inc", "Host cut-at-nul\n");
  write_file(ssh() / "single", "Host single\n");
  EXPECT_EQ(parse_in_ssh("Host a\nInclude inc\0.conf\nHost b\n"s), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parse_in_ssh("Include single \0/*/\0/*\nHost c\n"s), (std::vector<std::string>{"c"}));
  EXPECT_EQ(parse_in_ssh("Include single\n"), (std::vector<std::string>{"single"}));
}

// More entries below a folder than one pattern may look at: "**" stops with what it
// found, the lines after it are read as usual, and the next pattern walks afresh.
class SshIncludeWideTree : public SshInclude {
 protected:
  SshIncludeWideTree() {
    for (int d = 0; d < 60; ++d) {
      const fs::path folder = ssh() / "wide" / fmt::format("d{:03}", d);
      fs::create_directories(folder);
      for (int f = 0; f < 100; ++f) ::close(::creat((folder / fmt::format("{:02}", f)).c_str(), 0600));
    }
    write_file(ssh() / "wide" / "zz" / "far.conf", "Host far\n");  // listed after every d folder
  }
};

TEST_F(SshIncludeWideTree, APatternStopsAtItsBoundAndTheRestOfTheFileIsRead) {
  EXPECT_EQ(parse_in_ssh("Host a\nInclude wide/**/far.conf\nHost b\nInclude wide/zz/far.conf\n"),
            (std::vector<std::string>{"a", "b", "far"}));
}

TEST_F(SshIncludeWideTree, PatternsOfOneImportShareABound) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "Include wide/**/none\n";
  text += "Include wide/zz/far.conf\nHost after\n";
  EXPECT_EQ(parse_in_ssh(text), (std::vector<std::string>{"after"}));
  // A new import starts with the whole bound again.
  EXPECT_EQ(parse_in_ssh("Include wide/zz/far.conf\n"), (std::vector<std::string>{"far"}));
}

// Reading included files spends from the same bound, by their size: many large files
// are read only up to it, in matching order.
TEST_F(SshInclude, IncludedFilesAreReadUpToTheBound) {
  for (int i = 0; i < 200; ++i) {
    const fs::path file = ssh() / "big" / fmt::format("{:03}", i);
    write_file(file, fmt::format("Host f{:03}\n", i));
    fs::resize_file(file, 128 << 10);  // the rest NUL characters: valid text, no further hosts
  }
  const auto hosts = parse_in_ssh("Include big/*\nHost after\n");
  ASSERT_GT(hosts.size(), 1u);
  ASSERT_LT(hosts.size(), 201u);
  EXPECT_EQ(hosts.back(), "after");
  for (std::size_t i = 0; i + 1 < hosts.size(); ++i) EXPECT_EQ(hosts[i], fmt::format("f{:03}", i));
}

}  // namespace
}  // namespace corvane
