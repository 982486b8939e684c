/*
 * Pins down how settings are read: the default values, how TOML text is laid over them, what the
 * errors say, and how the file on disk is found and loaded. The ParseConfig tests run tables of
 * cases on text alone. The LoadConfig tests go through load_config and real files, under a
 * SettingsEnv built for each test. Most expectations compare whole records, so a key that changes
 * the wrong field fails too.
 */
#include "config/app_config.hpp"
#include "config/temp_env.hpp"

#include <functional>

namespace corvane {
namespace {

using testing::SettingsEnv;
using testing::write_file;
namespace fs = std::filesystem;

// Records a failed parse and returns the defaults, so the caller's loop goes on to its other
// cases. The message is evaluated only on failure, so error() is not called on a good result.
AppConfig parse_ok(std::string_view text) {
  auto config = parse_config(text);
  EXPECT_TRUE(config.ok()) << text << "\n" << fmt::format("{:#}", config.error());
  return config.ok() ? *config : AppConfig{};
}

// The values are written out here because the other tests build their expectations from
// AppConfig{} and would silently follow a changed default.
TEST(AppConfigDefaults, EveryKeyHasItsDefault) {
  const AppConfig d;
  EXPECT_EQ(d.general.refresh_interval, 30u);
  EXPECT_EQ(d.general.default_shell, "/bin/bash");
  EXPECT_EQ(d.general.ssh_command, "ssh");
  EXPECT_EQ(d.general.max_concurrent_connections, 10u);
  EXPECT_EQ(d.ui.theme, "default");
  EXPECT_TRUE(d.ui.show_ip);
  EXPECT_TRUE(d.ui.show_uptime);
  EXPECT_EQ(d.ui.card_layout, "grid");
  EXPECT_EQ(d.ui.border_style, "rounded");
  EXPECT_EQ(d.keybindings.quit, "q");
  EXPECT_EQ(d.keybindings.search, "/");
  EXPECT_EQ(d.keybindings.dashboard, "F1");
  EXPECT_EQ(d.keybindings.file_manager, "F2");
  EXPECT_EQ(d.keybindings.snippets, "F3");
  EXPECT_EQ(d.keybindings.next_screen, "Tab");
  EXPECT_EQ(d.keybindings.next_tab, "Ctrl+N");
  EXPECT_TRUE(d.auto_key_setup.enabled);
  EXPECT_TRUE(d.auto_key_setup.suggest_on_password_auth);
  EXPECT_TRUE(d.auto_key_setup.disable_password_auth);
  EXPECT_EQ(d.auto_key_setup.key_type, "ed25519");
  EXPECT_EQ(d.auto_key_setup.key_directory, "~/.ssh");
  EXPECT_TRUE(d.auto_key_setup.backup_sshd_config);
  EXPECT_TRUE(d.auto_key_setup.confirm_before_disable);
  EXPECT_TRUE(d.update.check_on_startup);
  EXPECT_EQ(d.update.skip_version, "");
}

TEST(ParseConfig, PresentKeysOverDefaults) {
  struct Case {
    std::string text;
    std::function<void(AppConfig&)> change;  // applied to the defaults gives the expected record
  };
  // Unknown tables and keys are passed over, and key names are case-sensitive. The large number is
  // 2^63 - 1, the top of TOML's signed 64-bit range. An array in place of a table fills the fields
  // in order: [false, "2.0.0", "extra ignored"] sets both update fields and drops the third
  // element, while [5] sets refresh_interval and leaves the rest of general at its defaults.
  const Case cases[] = {
      {"", [](AppConfig&) {}},
      {"# only comments\n\n# here\n", [](AppConfig&) {}},
      {"[update]\ncheck_on_startup = false\n", [](AppConfig& c) { c.update.check_on_startup = false; }},
      {"[general]\nrefresh_interval = 60\n", [](AppConfig& c) { c.general.refresh_interval = 60; }},
      {"[general]\nrefresh_interval = 0\n", [](AppConfig& c) { c.general.refresh_interval = 0; }},
      {"[general]\nmax_concurrent_connections = 9223372036854775807\n",
       [](AppConfig& c) { c.general.max_concurrent_connections = 9223372036854775807u; }},
      {"[general]\nRefresh_interval = 5\n", [](AppConfig&) {}},  // another spelling: unknown key
      {"[theme]\nx = 1\n[ui]\nunknown = [1, \"a\"]\nborder_style = 'double'\n",
       [](AppConfig& c) { c.ui.border_style = "double"; }},
      {"ui = { theme = \"dark\" }\n", [](AppConfig& c) { c.ui.theme = "dark"; }},
      {"general.ssh_command = \"/usr/bin/ssh\"\n", [](AppConfig& c) { c.general.ssh_command = "/usr/bin/ssh"; }},
      {"[update]\nskip_version = \"\"\n", [](AppConfig&) {}},
      {"[update]\nskip_version = \"1.4.0\"\n", [](AppConfig& c) { c.update.skip_version = "1.4.0"; }},
      {"[auto_key_setup]\nkey_directory = '''C:\\keys'''\n",
       [](AppConfig& c) { c.auto_key_setup.key_directory = "C:\\keys"; }},
      {"update = [false, \"2.0.0\", \"extra ignored\"]\n",  // positional form
       [](AppConfig& c) { c.update = {false, "2.0.0"}; }},
      {"general = [5]\n", [](AppConfig& c) { c.general.refresh_interval = 5; }},
      {"[keybindings]\nquit = \"x\"\n",
       [](AppConfig& c) { c.keybindings.quit = "x"; }},  // next_screen and next_tab stay Tab and Ctrl+N
  };
  for (const auto& c : cases) {
    // Starts from the defaults, so each case states only what its text changes.
    AppConfig want;
    c.change(want);
    EXPECT_EQ(parse_ok(c.text), want) << c.text;
  }
}

TEST(ParseConfig, WrongValuesAreErrorsThatLocateThem) {
  struct Case {
    std::string text;
    // A fragment to be found in the message, not the whole message.
    std::string reason;
  };
  // A number out of range is an invalid value, while a string or a float is an invalid type, even
  // 30.0. An element of the array form is reported under its field's key, though the text never
  // spells that key. The last two cases break TOML itself, with a repeated key and an unclosed
  // header.
  const Case cases[] = {
      {"[general]\nrefresh_interval = -1\n", "invalid value: integer `-1`, expected u64 for key `general.refresh_interval`"},
      {"[general]\nrefresh_interval = \"30\"\n", "invalid type: string \"30\", expected u64"},
      {"[general]\nrefresh_interval = 30.0\n", "invalid type: floating point"},
      {"[ui]\nshow_ip = \"true\"\n", "expected a boolean for key `ui.show_ip`"},
      {"[ui]\nshow_ip = 1\n", "expected a boolean"},
      {"[keybindings]\nquit = 1\n", "expected a string for key `keybindings.quit`"},
      {"[update]\nskip_version = 1\n", "expected a string for key `update.skip_version`"},
      {"general = 5\n", "expected struct GeneralConfig"},
      {"update = \"x\"\n", "expected struct UpdateConfig"},
      {"update = [\"yes\"]\n", "expected a boolean for key `update.check_on_startup`"},
      {"[general]\nrefresh_interval = 1\nrefresh_interval = 2\n", "redefine"},
      {"[general\n", "line 1"},
  };
  for (const auto& c : cases) {
    auto config = parse_config(c.text);
    // ASSERT rather than EXPECT, because error() below needs a failed result.
    ASSERT_FALSE(config.ok()) << c.text;
    const std::string message = config.error().message();
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find("TOML parse error at line"), std::string::npos) << message;
  }
  // The first bad value in the text is the one reported.
  auto config = parse_config("[ui]\nshow_ip = 1\n[general]\nrefresh_interval = -1\n[update]\nskip_version = 1\n");
  ASSERT_FALSE(config.ok());
  EXPECT_NE(config.error().message().find("line 2, column 11"), std::string::npos) << config.error().message();
}

// GoogleTest builds a new fixture object for each test, so each gets its own SettingsEnv.
class LoadConfig : public ::testing::Test {
 protected:
  fs::path file() const { return env.settings() / "config.toml"; }
  SettingsEnv env;
};

TEST_F(LoadConfig, NoFileGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(config_path(), file());
  auto config = load_config();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(*config, AppConfig{});
  // Loading must only read: not even the parent folder may appear.
  EXPECT_FALSE(fs::exists(env.appdata()));
}

TEST_F(LoadConfig, ReadsTheStoredSettings) {
  write_file(file(), "[update]\ncheck_on_startup = false\nskip_version = \"1.2.0\"\n");
  auto config = load_config();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->update, (UpdateConfig{false, "1.2.0"}));
  // A table absent from the file keeps its defaults.
  EXPECT_EQ(config->general, GeneralConfig{});
}

TEST_F(LoadConfig, FailuresNameThePath) {
  struct Case {
    std::function<void()> prepare;
    std::string message;
  };
  const std::string path = file().string();
  // The cases run in order on one path. The first two files can be read but hold wrong values, so
  // they fail as parse errors. The third holds the byte 0xFF, which never occurs in UTF-8, and
  // fails as a read error; its length is given because the text contains NUL bytes that would
  // otherwise end it early.
  const Case cases[] = {
      {[&] { write_file(file(), "[general]\nrefresh_interval = -1\n"); }, "Failed to parse config: " + path},
      {[&] { write_file(file(), "[ui]\nshow_ip = \"no\"\n"); }, "Failed to parse config: " + path},
      {[&] { write_file(file(), std::string("\xFF\xFE[\0u\0i\0]\0", 10)); }, "Failed to read config: " + path},
      {[&] {
         // The file left by the case before must go first, since a directory cannot be created
         // over it. Reading a directory as a file then fails.
         fs::remove(file());
         fs::create_directories(file());
       },
       "Failed to read config: " + path},
  };
  for (const auto& c : cases) {
    c.prepare();
    auto config = load_config();
    ASSERT_FALSE(config.ok()) << c.message;
    // The outer message is compared whole: it names only the step and the path, and the detail
    // sits in the single cause beneath.
    EXPECT_EQ(config.error().message(), c.message);
    EXPECT_EQ(config.error().causes().size(), 1u);
  }
}

}  // namespace
}  // namespace corvane
