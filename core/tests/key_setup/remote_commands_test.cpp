// The remote commands of key setup, byte for byte, and the public key check.
#include "key_setup/remote_commands.hpp"

#include "support/keys.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// Checks the shell text that key setup sends to a host, first as strings and then by running it.
// The string tests cover the fixed commands, the key check, the directive edit and the disable and
// rollback commands, which find each other's files through a common stamp. The later tests bind a
// temporary folder over /etc/ssh in a mount namespace, run the command with sh and read the files
// back. They therefore need a system that permits unshare and mount.
const std::string kUsePamCommand =
    "sudo sed -i 's/^#\\?UsePAM.*/UsePAM no/' /etc/ssh/sshd_config && \\\n"
    "           { sudo grep -qE '^UsePAM[[:space:]]' /etc/ssh/sshd_config || \\\n"
    "              sudo sed -i '1i UsePAM no' /etc/ssh/sshd_config; }";

// The directive's edit as a script that sudo runs whole (no sudo of its own).
std::string directive_text(const std::string& d, const std::string& file) {
  return "sed -i 's/^#\\?" + d + ".*/" + d + " no/' " + file + " && \\\n" +
         "           { grep -qE '^" + d + "[[:space:]]' " + file + " || \\\n" +
         "              sed -i '1i " + d + " no' " + file + "; }";
}

TEST(KeySetupCommands, FixedCommandsAreTheProtocolTexts) {
  EXPECT_EQ(SUDO_CHECK_COMMAND, "sudo -n true 2>/dev/null");
  EXPECT_EQ(SUDO_CHECK_COMMAND.size(), 24u);

  // The backslashes, line breaks and indentation inside the raw string are part of the compared
  // text, so re-indenting this literal breaks the test.
  const std::string reload =
      R"(if command -v systemctl &>/dev/null; then \
           sudo systemctl reload sshd 2>/dev/null || sudo systemctl reload ssh 2>/dev/null; \
       elif command -v service &>/dev/null; then \
           sudo service sshd reload 2>/dev/null || sudo service ssh reload 2>/dev/null; \
       else \
           echo "CORVANE_NO_INIT_SYSTEM"; exit 1; \
       fi)";
  EXPECT_EQ(RELOAD_SSHD_COMMAND, reload);
  EXPECT_EQ(RELOAD_SSHD_COMMAND.size(), 354u);

}

TEST(KeySetupCommands, InstallCommandQuotesTheTrimmedKey) {
  struct Case {
    std::string key;
    std::string echoed;
  };
  // Trimming also covers Unicode blanks such as U+00A0 and U+3000. A quote inside the key becomes
  // '\'' (close, escaped quote, reopen), so the echoed text stays one shell word. The bare
  // "ecdsa-sha2-" passes because that type is matched as a prefix, with the curve name following
  // it.
  const Case cases[] = {
      {"ssh-ed25519 AAAAC3Nz corvane-web\n", "ssh-ed25519 AAAAC3Nz corvane-web"},
      {"  \tssh-rsa AAAAB3 me@pc \r\n", "ssh-rsa AAAAB3 me@pc"},
      {"\u00a0ssh-ed25519 AAAA x\u3000", "ssh-ed25519 AAAA x"},
      {"ssh-ed25519 AAAA corvane-o'brien's", "ssh-ed25519 AAAA corvane-o'\\''brien'\\''s"},
      {"ecdsa-sha2-", "ecdsa-sha2-"},
      {"ecdsa-sha2-nistp256 AAAAE2 c", "ecdsa-sha2-nistp256 AAAAE2 c"},
  };
  for (const auto& c : cases) {
    auto cmd = authorized_keys_command(c.key);
    ASSERT_TRUE(cmd) << c.key;
    EXPECT_EQ(*cmd, "mkdir -p ~/.ssh && chmod 700 ~/.ssh && \\\n"
                    "           echo '" + c.echoed + "' >> ~/.ssh/authorized_keys && \\\n"
                    "           chmod 600 ~/.ssh/authorized_keys")
        << c.key;
  }
}

TEST(KeySetupCommands, PublicKeyRuleRefusesBadKeys) {
  struct Case {
    std::string key;
    std::string error;
  };
  const std::string invalid = "Public key file contains invalid characters";
  const std::string type = "Public key file has unrecognized key type";
  // The ssh-ed25519 and ssh-rsa types need a blank after them, so the bare word and
  // "ssh-ed25519AAAA" both fail. A line break or NUL inside the key is refused even when the type
  // is good. The NUL row gives its length, 17, because a plain literal would end at the NUL and
  // leave an acceptable key.
  const Case cases[] = {
      {"ssh-ed25519", type},
      {"ssh-rsa", type},
      {"ssh-ed25519AAAA", type},
      {"ssh-rsaAAAA x", type},
      {"sk-ssh-ed25519@openssh.com AAAA x", type},
      {"sk-ecdsa-sha2-nistp256@openssh.com AAAA x", type},
      {"ssh-dss AAAA x", type},
      {"", type},
      {"SSH-ED25519 AAAA", type},
      {"ssh-ed25519 AAAA one\r\nssh-ed25519 BBBB two", invalid},
      {"ssh-ed25519 AAAA\nssh-ed25519 BBBB", invalid},
      {std::string("ssh-ed25519 AA\0AA", 17), invalid},
      {"ssh-ed25519 AAAA x\rextra", invalid},
  };
  for (const auto& c : cases) {
    auto checked = check_public_key(c.key);
    ASSERT_FALSE(checked) << c.key;
    EXPECT_EQ(checked.error().message(), c.error) << c.key;
    // The command builder has to refuse the same keys with the same message, so a caller that
    // skips check_public_key still gets no command for them.
    auto cmd = authorized_keys_command(c.key);
    ASSERT_FALSE(cmd) << c.key;
    EXPECT_EQ(cmd.error().message(), c.error) << c.key;
  }
}

TEST(KeySetupCommands, DirectiveCommandAndItsGuard) {
  auto pam = sshd_directive_command("UsePAM", "/etc/ssh/sshd_config");
  ASSERT_TRUE(pam);
  EXPECT_EQ(*pam, kUsePamCommand);
  // Letters, digits, hyphen and underscore are accepted in a directive name.
  ASSERT_TRUE(sshd_directive_command("Kbd-Interactive_2", "f"));

  // The name lands inside a quoted sed script, so blanks, slashes, quotes and shell signs are
  // refused. An empty name is refused too, and its message then ends right after the colon and
  // blank.
  for (std::string bad : {"Use PAM", "UsePAM/", "a'b", "x;rm -rf /", "Pass$word", "é", "a\nb", ""}) {
    auto cmd = sshd_directive_command(bad, "f");
    ASSERT_FALSE(cmd) << bad;
    EXPECT_EQ(cmd.error().message(), "directive contains unsafe characters: " + bad);
  }
}

TEST(KeySetupCommands, DisableCommandEditsACopyAndKeepsOnlyItsDigitsOfTheStamp) {
  const std::string command = disable_password_command("20260214_093005");
  EXPECT_TRUE(command.starts_with("sudo -n true 2>/dev/null || { echo \"CORVANE_NO_SUDO\"; exit 1; }; \\\n"
                                 "           sudo sh -c 'W=/etc/ssh/sshd_config.corvane_edit."));
  // One sudo for the whole edit: no step pays for a sudo of its own.
  std::size_t sudos = 0;
  // The trailing blank in the needle matters: it matches calls of sudo only, and the upper-case
  // marker CORVANE_NO_SUDO is not counted. The two hits are the check at the start and the one sh
  // -c.
  for (std::size_t at = command.find("sudo "); at != std::string::npos; at = command.find("sudo ", at + 1)) ++sudos;
  EXPECT_EQ(sudos, 2u) << command;
  EXPECT_NE(command.find("W=/etc/ssh/sshd_config.corvane_edit.20260214_093005; "), std::string::npos);
  EXPECT_NE(command.find("/etc/ssh/sshd_config.corvane_backup.20260214_093005 "), std::string::npos);
  std::size_t at = 0;
  // Each search starts where the previous directive was found, so this also pins the order of the
  // four edits. The expected text is escaped because the whole edit sits inside the single quotes
  // of sh -c.
  for (const char* d : {"PasswordAuthentication", "ChallengeResponseAuthentication", "KbdInteractiveAuthentication",
                        "UsePAM"}) {
    std::size_t found = command.find(escape_single_quotes(directive_text(d, "\"$W/new\"")), at);
    ASSERT_NE(found, std::string::npos) << d;
    at = found;
  }
  // The stamp goes into the text unquoted.
  const std::string hostile = disable_password_command("2026;rm -rf /");
  // Only digits and underscores of the stamp survive: "2026;rm -rf /" becomes 2026.
  EXPECT_NE(hostile.find("corvane_edit.2026; "), std::string::npos);
  EXPECT_EQ(hostile.find("rm -rf /;"), std::string::npos);
  // The rollback filters its stamp in the same way, "1$(x)_2" giving 1_2, so both commands arrive
  // at the same folder name.
  EXPECT_NE(rollback_command("1$(x)_2").find("corvane_edit.1_2; "), std::string::npos);
}

// The directive command run by a real shell against a private /etc/ssh (a mount
// namespace of its own), so its sed and grep work as written.
std::string run_on_private_etc_ssh(const std::string& config, const std::string& command) {
  support::TempDir dir;
  support::write_text(dir / "etc-ssh" / "sshd_config", config);
  support::write_text(dir / "cmd.sh", command + "\n");
  // With set -e a failed bind mount ends the script before the command runs, so the machine's own
  // /etc/ssh is not edited. The folder is mounted rather than the file because sed -i replaces the
  // file by a rename, which a mount on the file itself would block.
  support::write_text(dir / "run.sh", "set -e\nmount --bind \"$1/etc-ssh\" /etc/ssh\nsh \"$1/cmd.sh\"\n");
  // Private propagation keeps the mount inside the new namespace, and it vanishes with the
  // process. The edited file stays in the temporary folder, where it is read back.
  int rc = support::run_program({"unshare", "--mount", "--propagation", "private", "sh", (dir / "run.sh").string(),
                                 dir.path().string()});
  EXPECT_EQ(rc, 0);
  return support::read_text(dir / "etc-ssh" / "sshd_config");
}

TEST(KeySetupCommands, DirectiveCommandEditsTheFileAsIntended) {
  struct Case {
    std::string before;
    std::string after;
  };
  // In the fourth row the blank after # keeps sed and grep from matching, so a new line goes on
  // top and the comment stays. In the last row UsePAMx is replaced whole, since the pattern does
  // not ask for a blank after the name.
  const Case cases[] = {
      {"Port 22\n#UsePAM yes\n", "Port 22\nUsePAM no\n"},
      {"Port 22\nUsePAM yes\n", "Port 22\nUsePAM no\n"},
      {"Port 22\n", "UsePAM no\nPort 22\n"},
      {"Port 22\n# UsePAM yes\n", "UsePAM no\nPort 22\n# UsePAM yes\n"},
      {"UsePAMx yes\n", "UsePAM no\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_on_private_etc_ssh(c.before, *sshd_directive_command("UsePAM", "/etc/ssh/sshd_config")), c.after)
        << c.before;
  }
}

// Runs `command` in a private /etc/ssh holding `files` (name, content); an entry ending
// in "/" is a folder. Returns the command's output; the files stay in `dir`.
std::string run_in_etc_ssh(const support::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                           const std::string& command) {
  for (const auto& [name, text] : files) {
    if (name.ends_with("/")) {
      std::filesystem::create_directories(dir / "etc-ssh" / name);
    } else {
      support::write_text(dir / "etc-ssh" / name, text);
    }
  }
  support::write_text(dir / "cmd.sh", command + "\n");
  // No service manager inside: a reload fails.
  support::write_text(dir / "run.sh", "mount --bind \"$1/etc-ssh\" /etc/ssh\nsh \"$1/cmd.sh\" >\"$1/out\" 2>&1\nexit 0\n");
  // The script ends with exit 0 and its status is not looked at here, so callers judge by the
  // output and the files.
  support::run_program({"unshare", "--mount", "--propagation", "private", "sh", (dir / "run.sh").string(),
                        dir.path().string()});
  return support::read_text(dir / "out");
}

TEST(KeySetupCommands, RollbackRestoresThisRunsBackupAndStopsItsEdit) {
  const std::string stamp = "20250101_000000";
  const std::string edit = "sshd_config.corvane_edit." + stamp;
  {
    // The run's disable command is half way: its edit folder holds the prepared copy.
    // The rollback takes the folder away and restores this run's backup, not the newest.
    support::TempDir dir;
    auto out = run_in_etc_ssh(dir,
                              {{"sshd_config", "changed\n"},
                               {"sshd_config.corvane_backup." + stamp, "older\n"},
                               {"sshd_config.corvane_backup.20260214_093005", "newer\n"},
                               {edit + "/new", "edited\n"}},
                              rollback_command(stamp));
    // The backup is picked by the stamp in its name: "older" comes back although a backup with a
    // later stamp lies beside it.
    EXPECT_EQ(support::read_text(dir / "etc-ssh" / "sshd_config"), "older\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "etc-ssh" / edit)) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "etc-ssh" / (edit + ".cancelled"))) << out;
    // Without a service manager the reload failed: no success marker.
    EXPECT_EQ(out.find("CORVANE_RESTORED"), std::string::npos) << out;
    EXPECT_EQ(out.find("CORVANE_UNCHANGED"), std::string::npos) << out;
  }
  {
    // The disable command has not made its backup: nothing was changed, and the folder
    // the rollback leaves stops that command should it still come.
    support::TempDir dir;
    // Both commands run in one script, rollback first, which plays the case of a disable command
    // that arrives late.
    auto out = run_in_etc_ssh(dir, {{"sshd_config", "original\n"}, {"sshd_config.corvane_backup.20260214_093005", "x\n"}},
                              rollback_command(stamp) + "\n" + disable_password_command(stamp));
    EXPECT_NE(out.find("CORVANE_UNCHANGED"), std::string::npos) << out;
    EXPECT_NE(out.find("CORVANE_CONFIG_ERROR"), std::string::npos) << out;
    EXPECT_EQ(support::read_text(dir / "etc-ssh" / "sshd_config"), "original\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "etc-ssh" / edit));
  }
}

}  // namespace
}  // namespace corvane
