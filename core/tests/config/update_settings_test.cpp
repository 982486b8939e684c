/*
 * Checks saving the update settings against real files: what a save writes, what it keeps from an
 * existing file and what is left behind when it fails. The file tests each get a fresh fixture
 * whose environment points the settings folder into a temporary one, so they share no files. The
 * last three tests need no files: they call render_config and toml_string directly, and the final
 * one feeds rendered text back through parse_config.
 */
#include "config/settings_file_fixture.hpp"
#include "config/toml_writer.hpp"
#include "config/update_settings.hpp"

namespace corvane {
namespace {

using testing::read_file;
using testing::save_from_threads;
using testing::SettingsEnv;
using testing::write_file;
namespace fs = std::filesystem;

// Compared byte for byte, so the order of tables and keys and the blank lines count too.
const char* const kDefaultsWithUpdate = R"([general]
refresh_interval = 30
default_shell = "/bin/bash"
ssh_command = "ssh"
max_concurrent_connections = 10

[ui]
theme = "default"
show_ip = true
show_uptime = true
card_layout = "grid"
border_style = "rounded"

[keybindings]
quit = "q"
search = "/"
dashboard = "F1"
file_manager = "F2"
snippets = "F3"
next_screen = "Tab"
next_tab = "Ctrl+N"

[auto_key_setup]
enabled = true
suggest_on_password_auth = true
disable_password_auth = true
key_type = "ed25519"
key_directory = "~/.ssh"
backup_sshd_config = true
confirm_before_disable = true

[update]
check_on_startup = false
skip_version = "1.3.0"
)";

class UpdateSettings : public ::testing::Test {
 protected:
  fs::path file() const { return env.settings() / "config.toml"; }
  void write_ok(bool check, std::string_view skip) {
    auto written = write_update_settings(check, skip);
    // ASSERT_TRUE leaves only this helper; after a failed save the calling test carries on.
    ASSERT_TRUE(written.ok()) << fmt::format("{:#}", written.error());
  }
  SettingsEnv env;
};

TEST_F(UpdateSettings, FirstSaveWritesEveryKeyInThirtyFourLines) {
  write_ok(false, "1.3.0");
  const std::string text = read_file(file());
  EXPECT_EQ(text, kDefaultsWithUpdate);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 34);
  EXPECT_FALSE(fs::exists(env.settings() / "config.toml.tmp"));
}

TEST_F(UpdateSettings, KeepsOtherSettingsAndFillsMissingOnes) {
  write_file(file(), "# mine\n[ui]\ntheme = \"dark\"\n\n[update]\ncheck_on_startup = true\n\n[extra]\nx = 1\n");
  write_ok(true, "");
  auto config = load_config();
  ASSERT_TRUE(config.ok());
  AppConfig want;
  // Only the theme differs from the defaults, so this also requires the default update settings to
  // be true and an empty version.
  want.ui.theme = "dark";
  EXPECT_EQ(*config, want);
  const std::string text = read_file(file());
  EXPECT_NE(text.find("theme = \"dark\"\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("[update]\ncheck_on_startup = true\nskip_version = \"\"\n")) << text;

  // The same values again still rewrite the file.
  write_file(file(), "[update]\ncheck_on_startup = true\nskip_version = \"\"\n");
  write_ok(true, "");
  // text still holds the first save. The second differs from it only in the theme, so it is 3
  // bytes longer (7 - 4); a kept "# mine" or [extra] would break that sum.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 34);
  EXPECT_EQ(read_file(file()).size(), text.size() - std::string("dark").size() + std::string("default").size());
}

TEST_F(UpdateSettings, BrokenFilesAreLeftUnchanged) {
  struct Case {
    std::string content;
    std::string message;
  };
  // A syntax error and a negative interval share the parse message; the lone byte E9 is not valid
  // UTF-8 and is reported as a read error instead.
  const Case cases[] = {
      {"[update\n", "Failed to parse config: " + file().string()},
      {"[general]\nrefresh_interval = -5\n", "Failed to parse config: " + file().string()},
      {"skip = \"caf\xE9\"\n", "Failed to read config: " + file().string()},
  };
  for (const auto& c : cases) {
    write_file(file(), c.content);
    auto written = write_update_settings(true, "9.9.9");
    ASSERT_FALSE(written.ok()) << c.content;
    EXPECT_EQ(written.error().message(), c.message);
    EXPECT_EQ(read_file(file()), c.content);
  }
}

TEST_F(UpdateSettings, FolderFailuresAreReported) {
  write_file(env.settings(), "a file where the folder belongs");
  auto written = write_update_settings(true, "");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "Failed to create config directory: " + env.settings().string());
  EXPECT_EQ(written.error().causes().size(), 1u);
  // The file must go, or the next save would stop at the folder again and never reach config.toml.
  fs::remove(env.settings());

  fs::create_directories(file() / "blocker");  // config.toml is a folder
  written = write_update_settings(true, "");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "Failed to read config: " + file().string());
}

TEST_F(UpdateSettings, WriteFailureKeepsThePreviousFile) {
  write_ok(true, "");
  const std::string before = read_file(file());
  // A non-empty folder under the temporary name can be neither opened for writing nor deleted by a
  // plain remove, so config.toml is never replaced.
  fs::create_directories(env.settings() / "config.toml.tmp" / "blocker");
  auto written = write_update_settings(false, "2.0.0");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "Failed to write config: " + file().string());
  EXPECT_EQ(read_file(file()), before);
}

// Saves from several threads never meet on the shared temporary file: each one
// succeeds and the file ends as one whole save.
TEST_F(UpdateSettings, ConcurrentSavesAllSucceedAndLeaveOneWholeFile) {
  constexpr int kThreads = 4, kEach = 10;
  save_from_threads(kThreads, kEach,
                    [](int t, int i) { return write_update_settings(i % 2 == 0, fmt::format("{}.{}.0", t, i)); });
  auto config = load_config();
  ASSERT_TRUE(config.ok()) << fmt::format("{:#}", config.error());
  // Whichever thread saves last, its final i is 9, so the version ends in .9.0; the thread number
  // in front is left open.
  EXPECT_TRUE(config->update.skip_version.ends_with(fmt::format(".{}.0", kEach - 1))) << config->update.skip_version;
  EXPECT_FALSE(config->update.check_on_startup);  // the last save of every thread sends false
  EXPECT_FALSE(fs::exists(env.settings() / "config.toml.tmp"));
}

TEST(RenderConfig, IntegersAboveTheTomlRangeAreRejected) {
  AppConfig config;
  // The limit is that of a signed 64-bit integer: 2^63 is one too many, 2^63 - 1 still fits.
  config.general.max_concurrent_connections = 9223372036854775808u;
  auto text = render_config(config);
  ASSERT_FALSE(text.ok());
  config.general.max_concurrent_connections = 9223372036854775807u;
  ASSERT_TRUE(render_config(config).ok());
}

TEST(TomlString, FirstFormTheValueAllows) {
  struct Case {
    std::string value, written;
  };
  // Double quotes come first; a backslash or double quote in the value leads to single quotes, and
  // an apostrophe as well to a tripled form. So it's "x" ends in four quotes, its own and three
  // closing ones. A line feed needs a tripled form, which starts with a line feed that is not part
  // of the value.
  const Case cases[] = {
      {"", R"("")"},
      {"~/.ssh", R"("~/.ssh")"},
      {"a\tb", R"("a\tb")"},
      {R"(C:\Users\me\.ssh)", R"('C:\Users\me\.ssh')"},
      {R"(say "x")", R"('say "x"')"},
      {R"(it's "x")", R"("""it's "x"""")"},
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
      {"it's\nC:\\", "'''\nit's\nC:\\'''"},
      {R"(C:\it's)", R"('''C:\it's''')"},
      {R"(C:\it's ''' x)", R"("C:\\it's ''' x")"},
      {"a\"\"\"b'''\nc\\", "\"\"\"\na\"\"\\\"b'''\nc\\\\\"\"\""},
      {"bs\b ff\f cr\r del\x7F nul" + std::string(1, '\0'), R"("bs\b ff\f cr\r del\u007F nul\u0000")"},
      {"x\x01y\nz", "\"\"\"\nx\\u0001y\nz\"\"\""},
      {"\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\""},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_string(c.value), c.written) << c.value;
}

// Every written form reads back to the same text.
TEST(TomlString, EveryFormReadsBackExactly) {
  // TOML drops a line feed straight after an opening triple quote, so a leading one must be
  // written twice. The NUL value passes its length, 5, because a C string would end at "nul".
  const std::string values[] = {
      "", "plain", "a\tb", R"(C:\dir)", R"(q"uote)", R"(it's "x")", R"(it's \)", "it's\nC:\\", "two\nlines",
      "\nleading line feed", "trailing line feed\n", "\"", "\"\"", "ends with quote\"", "\"starts with quote",
      "''", "it's '", "ends ''", "a\"\"\"b", "a'''b\\\"", "\"\"\"\"\"\n", "''''\n", "cr\r\nlf", "del\x7F",
      std::string("nul\0x", 5), "\x1B[0m", "caf\xC3\xA9 \xF0\x9F\x94\x91", "back\\slash\nand\"quote",
  };
  for (const auto& value : values) {
    AppConfig config;
    // key_directory has more keys after it while skip_version ends the file, so a badly closed
    // string is tried in both positions.
    config.auto_key_setup.key_directory = value;
    config.update.skip_version = value;
    auto text = render_config(config);
    ASSERT_TRUE(text.ok());
    auto back = parse_config(*text);
    ASSERT_TRUE(back.ok()) << *text << "\n" << back.error().message();
    EXPECT_EQ(back->auto_key_setup.key_directory, value) << *text;
    EXPECT_EQ(back->update.skip_version, value);
  }
}

}  // namespace
}  // namespace corvane
