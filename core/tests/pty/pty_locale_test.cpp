/*
 * Checks which locale variables a terminal passes on and when it adds a UTF-8 LC_CTYPE of its own.
 * is_utf8_locale judges a single value, locale_env_list picks and completes the list from a whole
 * environment, and read_process_environment supplies such an environment from the running process.
 */
#include "pty/pty_locale.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane {
namespace {

struct Utf8Case {
  const char* value;
  bool utf8;
};

// The codeset is what follows the last point, up to any "@", compared without regard to case and
// with or without the hyphen. So "de_DE.utf8@euro" gives "utf8" and passes, "en.UTF-8.latin1"
// gives "latin1" and fails, and a bare "UTF-8" has no point and fails.
TEST(IsUtf8Locale, NamesTheCodesetAfterTheLastPoint) {
  const Utf8Case cases[] = {
      {"en_US.UTF-8", true},   {"C.UTF-8", true},          {"de_DE.utf8@euro", true},
      {"a.b.UTF8", true},      {"x.Utf-8", true},          {"en_US", false},
      {"UTF-8", false},        {"en_US.ISO-8859-1", false}, {"", false},
      {"en_US.", false},       {"en_US.UTF-8x", false},    {"en_US.UTF_8", false},
      {"en.UTF-8.latin1", false}, {"sr_RS.@latin", false}, {"C", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8_locale(c.value), c.utf8) << '"' << c.value << '"';
}

struct ListCase {
  const char* name;
  std::vector<EnvVar> environment;
  std::vector<EnvVar> expected;
};

// LC_ALL decides first, then LC_CTYPE, then LANG. With LC_ALL present nothing is added, as it
// would override LC_CTYPE anyway. Otherwise, if the deciding value is not UTF-8, the LC_CTYPE
// pairs are dropped and C.UTF-8 goes at the end: LC_CTYPE=C with LANG=en_US.UTF-8 becomes LANG,
// then LC_CTYPE=C.UTF-8.
TEST(LocaleEnvList, ForwardsLocaleVariablesAndAsksForUtf8) {
  const std::string bad_utf8 = "en_US.\xff";
  const ListCase cases[] = {
      {"no locale at all", {{"PATH", "/bin"}, {"HOME", "/root"}}, {{"LC_CTYPE", "C.UTF-8"}}},
      {"only LANG in UTF-8", {{"LANG", "en_US.UTF-8"}}, {{"LANG", "en_US.UTF-8"}}},
      {"LANG in Latin-1 and LC_NUMERIC",
       {{"LANG", "de_DE.ISO-8859-1"}, {"PATH", "/bin"}, {"LC_NUMERIC", "C"}},
       {{"LANG", "de_DE.ISO-8859-1"}, {"LC_NUMERIC", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
      {"LC_CTYPE decides over LANG",
       {{"LC_CTYPE", "C"}, {"LANG", "en_US.UTF-8"}},
       {{"LANG", "en_US.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}}},
      {"LC_CTYPE in UTF-8 keeps the list",
       {{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}},
       {{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}}},
      {"LC_ALL leaves the list alone",
       {{"LC_ALL", "C"}, {"LANG", "de_DE.ISO-8859-1"}},
       {{"LC_ALL", "C"}, {"LANG", "de_DE.ISO-8859-1"}}},
      {"empty LC_CTYPE is replaced", {{"LC_CTYPE", ""}}, {{"LC_CTYPE", "C.UTF-8"}}},
      {"other case is neither sent nor considered",
       {{"Lang", "en_US.UTF-8"}, {"lc_all", "C"}, {"LANGUAGE", "en"}},
       {{"LC_CTYPE", "C.UTF-8"}}},
      {"invalid value skipped, also for the decision",
       {{"LANG", "en_US.UTF-8"}, {"LC_CTYPE", bad_utf8}},
       {{"LANG", "en_US.UTF-8"}}},
      {"invalid name skipped", {{"LC_\xc3", "C"}, {"LANG", "en_US.UTF-8"}}, {{"LANG", "en_US.UTF-8"}}},
      {"last LANG counts",
       {{"LANG", "en_US.UTF-8"}, {"LANG", "C"}},
       {{"LANG", "en_US.UTF-8"}, {"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
      {"every LC_CTYPE pair dropped, the rest keep their order",
       {{"LC_CTYPE", "C"}, {"LC_TIME", "C"}, {"LC_CTYPE", "POSIX"}, {"LC_PAPER", "C"}},
       {{"LC_TIME", "C"}, {"LC_PAPER", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
      {"LC_ alone is a locale name", {{"LC_", "x"}, {"LANG", "C.UTF-8"}}, {{"LC_", "x"}, {"LANG", "C.UTF-8"}}},
  };
  // Whole vectors are compared, so order and repeated names count too.
  for (const auto& c : cases) EXPECT_EQ(locale_env_list(c.environment), c.expected) << c.name;
}

TEST(ReadProcessEnvironment, SeesVariablesInTheProcessEnvironment) {
  // The value holds a "=" itself, so an entry must be split at its first one only.
  ASSERT_EQ(setenv("CORVANE_PTY_TEST_VAR", "a=b", 1), 0);
  auto env = read_process_environment();
  EXPECT_NE(std::find(env.begin(), env.end(), EnvVar{"CORVANE_PTY_TEST_VAR", "a=b"}), env.end());
  unsetenv("CORVANE_PTY_TEST_VAR");
}

}  // namespace
}  // namespace corvane
