/*
 * Checks that snippets.toml is read and written faithfully: hand-written text is loaded, and saved
 * records are compared with the exact file text or loaded again. SnippetsFile hands load_snippets
 * and save_snippets to the shared fixture, whose load_ok and save_ok report failures themselves.
 * Tests of bad input call load_snippets directly, because load_ok demands success.
 */
#include "config/snippets.hpp"
#include "config/settings_file_fixture.hpp"

namespace corvane {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Scope, host, tags and params keep the defaults of Snippet.
Snippet global_snippet(std::string name, std::string command) {
  Snippet s;
  s.name = std::move(name);
  s.command = std::move(command);
  return s;
}

class SnippetsFile : public testing::SettingsFileTest<Snippet, load_snippets, save_snippets> {
 protected:
  SnippetsFile() : SettingsFileTest("snippets.toml") {}
};

TEST_F(SnippetsFile, NoFileOrNoSnippetsGiveAnEmptyList) {
  EXPECT_TRUE(load_ok().empty());
  // Loading must not create the folder. This has to be checked before the loop below writes the
  // file.
  EXPECT_FALSE(fs::exists(env.appdata()));
  for (const char* text : {"", "# comment\n", "other = 1\n", "snippets = []\n"}) {
    write_file(file(), text);
    EXPECT_TRUE(load_ok().empty()) << text;
  }
}

TEST_F(SnippetsFile, AbsentAndEmptyOptionalsSurviveARoundTrip) {
  // The unknown key colour and the unknown table more do not stop the load, and the expected text
  // below shows that a save drops both.
  write_file(file(), R"(snippets = [
  { name = "uptime", command = "uptime", scope = "global", colour = "red" },
]

[[more]]
x = 1
)");
  auto snippets = load_ok();
  ASSERT_EQ(snippets.size(), 1u);
  EXPECT_EQ(snippets[0], (Snippet{"uptime", "uptime", SnippetScope::global, std::nullopt, std::nullopt, std::nullopt}));

  // An empty host or list differs from an absent one: it is written as host = "" or tags = [],
  // while nullopt writes no line. The third snippet repeats the name "uptime", and both are kept.
  snippets.push_back({"restart", "systemctl restart {{unit}}", SnippetScope::host, "", std::vector<std::string>{},
                      std::vector<std::string>{"unit", "mode"}});
  snippets.push_back({"uptime", "", SnippetScope::host, std::nullopt, std::vector<std::string>{"ops"}, std::nullopt});
  save_ok(snippets);
  EXPECT_EQ(read_file(file()), R"([[snippets]]
name = "uptime"
command = "uptime"
scope = "global"

[[snippets]]
name = "restart"
command = "systemctl restart {{unit}}"
scope = "host"
host = ""
tags = []
params = [
    "unit",
    "mode",
]

[[snippets]]
name = "uptime"
command = ""
scope = "host"
tags = ["ops"]
)");
  EXPECT_FALSE(fs::exists(tmp()));
  EXPECT_EQ(load_ok(), snippets);
}

TEST_F(SnippetsFile, CommandsKeepQuotesBackslashesAndLineBreaks) {
  // The fourth command holds both kinds of triple quotes, so neither multi-line form of TOML can
  // carry it without escapes. The last holds a lone carriage return, which TOML allows in a string
  // only when escaped.
  const std::string commands[] = {
      R"(grep "error" /var/log/syslog)",
      R"(printf '%s\n' "$HOME")",
      "for i in 1 2; do\n  echo \"$i\"\ndone",
      "echo '''\"\"\"'''\n",
      "tab\tand\rcarriage",
  };
  std::vector<Snippet> snippets;
  for (const auto& command : commands) snippets.push_back(global_snippet("s", command));
  save_ok(snippets);
  EXPECT_EQ(load_ok(), snippets);
}

TEST_F(SnippetsFile, SavingAnEmptyListWritesAnEmptyArray) {
  save_ok({});
  // The key is written even without entries, and this is one of the texts that loads as an empty
  // list above.
  EXPECT_EQ(read_file(file()), "snippets = []\n");
}

TEST_F(SnippetsFile, BadEntriesFailTheWholeLoad) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // Each reason is only searched for within the cause, so the parser may add more text around it.
  // Scope names are case-sensitive, and an entry lacking both name and command reports the name.
  const Case cases[] = {
      {"[[snippets]]\nname = \"a\"\ncommand = \"c\"\n", "missing field `scope`"},
      {"[[snippets]]\nscope = \"global\"\n", "missing field `name`"},
      {"[[snippets]]\nname = \"a\"\nscope = \"global\"\n", "missing field `command`"},
      {"[[snippets]]\nname = \"a\"\ncommand = \"c\"\nscope = \"Global\"\n", "unknown variant `Global`"},
      {"[[snippets]]\nname = \"a\"\ncommand = \"c\"\nscope = \"HOST\"\n", "unknown variant `HOST`"},
      {"[[snippets]]\nname = \"a\"\ncommand = \"c\"\nscope = \"all\"\n", "unknown variant `all`"},
      {"[[snippets]]\nname = \"a\"\ncommand = 1\nscope = \"global\"\n", "expected a string"},
      {"[[snippets]]\nname = \"a\"\ncommand = \"c\"\nscope = \"global\"\nparams = \"x\"\n", "expected a sequence"},
      {"[snippets]\nname = \"a\"\n", "expected a sequence of struct Snippet"},
      {"snippets = \"a\"\n", "expected a sequence of struct Snippet"},
      {"snippets = [\"a\"]\n", "expected struct Snippet"},
      {"[[snippets]]\nname = \"a\"\nname = \"b\"\n", "redefine"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto snippets = load_snippets();
    ASSERT_FALSE(snippets.ok()) << c.text;
    EXPECT_EQ(snippets.error().message(), "Failed to parse " + file().string());
    ASSERT_EQ(snippets.error().causes().size(), 1u);
    EXPECT_NE(snippets.error().causes()[0].find(c.reason), std::string::npos) << snippets.error().causes()[0];
  }
  // The byte FF never occurs in UTF-8. The text is refused before parsing, so the message says
  // read instead of parse.
  write_file(file(), "[[snippets]]\nname = \"\xFF\"\n");
  auto snippets = load_snippets();
  ASSERT_FALSE(snippets.ok());
  EXPECT_EQ(snippets.error().message(), "Failed to read " + file().string());
}

TEST_F(SnippetsFile, SaveFailuresLeaveThePreviousFile) {
  // The refused save holds an empty list and the kept one an entry, so a file replaced by mistake
  // would differ.
  check_save_failures({global_snippet("keep", "c")}, {});
}

TEST_F(SnippetsFile, UpdatesUnderTheLockNeverLoseAChange) {
  // Four threads with ten updates each must leave 40 snippets; an update working from an outdated
  // list would leave fewer.
  check_updates_keep_every_change(update_snippets, 4, 10,
                                  [](int t, int i) { return global_snippet(fmt::format("s{}-{}", t, i), "true"); });
}

}  // namespace
}  // namespace corvane
