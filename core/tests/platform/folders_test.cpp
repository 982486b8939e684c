/*
 * Checks how the home, application data and settings folders follow from HOME and XDG_CONFIG_HOME,
 * and that environment lookups see each change at once. The folder cases set both variables and
 * then ask for all three paths, with the passwd entry as the fallback for home.
 */
#include "config/temp_env.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

using corvane::testing::ScopedEnv;

std::filesystem::path passwd_home() { return ::getpwuid(::getuid())->pw_dir; }

TEST(Folders, HomeAndAppDataFollowTheEnvironment) {
  struct Case {
    // nullopt leaves the variable unset, while "" sets it to an empty value; both lead to the same
    // fallback.
    std::optional<std::string> home, xdg;
    std::filesystem::path want_home, want_app_data;
  };
  const Case cases[] = {
      {"/h/u", "/x/cfg", "/h/u", "/x/cfg"},
      {"/h/u", std::nullopt, "/h/u", "/h/u/.config"},
      {"/h/u", "", "/h/u", "/h/u/.config"},
      {"/h/u", "relative/cfg", "/h/u", "/h/u/.config"},  // only an absolute XDG folder counts
      {"", "/x/cfg", passwd_home(), "/x/cfg"},            // empty HOME: the passwd entry
      {std::nullopt, std::nullopt, passwd_home(), passwd_home() / ".config"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("HOME", c.home).set("XDG_CONFIG_HOME", c.xdg);
    SCOPED_TRACE(c.home.value_or("<unset>") + " / " + c.xdg.value_or("<unset>"));
    EXPECT_EQ(home_dir(), c.want_home);
    EXPECT_EQ(app_data_dir(), c.want_app_data);
    EXPECT_EQ(settings_dir(), c.want_app_data / "corvane");
  }
}

TEST(Env, IsReadAfreshAtEveryCall) {
  ScopedEnv env;
  env.set("CORVANE_TEST_VAR", "one");
  EXPECT_EQ(env_var("CORVANE_TEST_VAR"), "one");
  env.set("CORVANE_TEST_VAR", "");
  EXPECT_EQ(env_var("CORVANE_TEST_VAR"), "");
  env.set("CORVANE_TEST_VAR", std::nullopt);
  EXPECT_EQ(env_var("CORVANE_TEST_VAR"), std::nullopt);
  // A lone E9 byte is not valid UTF-8: env_var returns the raw bytes, while env_var_utf8 answers
  // nullopt, just as for an unset variable.
  env.set("CORVANE_TEST_VAR", "caf\xE9");  // Latin-1, not UTF-8
  EXPECT_EQ(env_var("CORVANE_TEST_VAR"), "caf\xE9");
  EXPECT_EQ(env_var_utf8("CORVANE_TEST_VAR"), std::nullopt);
}

}  // namespace
}  // namespace corvane::platform
