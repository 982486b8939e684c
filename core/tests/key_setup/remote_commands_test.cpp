// The remote commands of key setup, byte for byte, and the public key check.
#include "key_setup/remote_commands.hpp"

#include "support/keys.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane {
namespace {

const std::string kUsePamCommand =
    "sudo sed -i.bak 's/^#\\?UsePAM.*/UsePAM no/' /etc/ssh/sshd_config && \\\n"
    "           { sudo grep -qE '^UsePAM[[:space:]]' /etc/ssh/sshd_config || \\\n"
    "              sudo sed -i '1i UsePAM no' /etc/ssh/sshd_config; }";

std::string directive_text(const std::string& d) {
  return "sudo sed -i.bak 's/^#\\?" + d + ".*/" + d + " no/' /etc/ssh/sshd_config && \\\n" +
         "           { sudo grep -qE '^" + d + "[[:space:]]' /etc/ssh/sshd_config || \\\n" +
         "              sudo sed -i '1i " + d + " no' /etc/ssh/sshd_config; }";
}

TEST(KeySetupCommands, FixedCommandsAreTheProtocolTexts) {
  EXPECT_EQ(SUDO_CHECK_COMMAND, "sudo -n true 2>/dev/null");
  EXPECT_EQ(SUDO_CHECK_COMMAND.size(), 24u);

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

  const std::string rollback =
      R"(BACKUP=$(find /etc/ssh -maxdepth 1 -name 'sshd_config.corvane_backup.*' 2>/dev/null | sort | tail -1); \
       if [ -n "$BACKUP" ]; then \
           sudo cp "$BACKUP" /etc/ssh/sshd_config && \
           (sudo systemctl reload sshd 2>/dev/null || sudo systemctl reload ssh 2>/dev/null || sudo service sshd reload 2>/dev/null || sudo service ssh reload); \
       else \
           echo "CORVANE_NO_BACKUP"; exit 1; \
       fi)";
  EXPECT_EQ(ROLLBACK_COMMAND, rollback);
  EXPECT_EQ(ROLLBACK_COMMAND.size(), 428u);
}

TEST(KeySetupCommands, InstallCommandQuotesTheTrimmedKey) {
  struct Case {
    std::string key;
    std::string echoed;
  };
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
    auto cmd = authorized_keys_command(c.key);
    ASSERT_FALSE(cmd) << c.key;
    EXPECT_EQ(cmd.error().message(), c.error) << c.key;
  }
}

TEST(KeySetupCommands, DirectiveCommandAndItsGuard) {
  auto pam = sshd_directive_command("UsePAM");
  ASSERT_TRUE(pam);
  EXPECT_EQ(*pam, kUsePamCommand);
  ASSERT_TRUE(sshd_directive_command("Kbd-Interactive_2"));

  for (std::string bad : {"Use PAM", "UsePAM/", "a'b", "x;rm -rf /", "Pass$word", "é", "a\nb", ""}) {
    auto cmd = sshd_directive_command(bad);
    ASSERT_FALSE(cmd) << bad;
    EXPECT_EQ(cmd.error().message(), "directive contains unsafe characters: " + bad);
  }
}

TEST(KeySetupCommands, DisableCommandFillsStampAndFourDirectives) {
  const std::string stamp = "20260214_093005";
  const std::string expected =
      "sudo -n true 2>/dev/null || { echo \"CORVANE_NO_SUDO\"; exit 1; }; \\\n"
      "           sudo cp /etc/ssh/sshd_config /etc/ssh/sshd_config.corvane_backup.20260214_093005 && \\\n"
      "           sudo sed -i.bak 's|^Include /etc/ssh/sshd_config.d/|#Include /etc/ssh/sshd_config.d/|' "
      "/etc/ssh/sshd_config && \\\n"
      "           " + directive_text("PasswordAuthentication") + " && \\\n" +
      "           " + directive_text("ChallengeResponseAuthentication") + " && \\\n" +
      "           " + directive_text("KbdInteractiveAuthentication") + " && \\\n" +
      "           " + directive_text("UsePAM") + " && \\\n" +
      "           sudo sshd -t || { echo \"CORVANE_CONFIG_ERROR\"; sudo cp "
      "/etc/ssh/sshd_config.corvane_backup.20260214_093005 /etc/ssh/sshd_config; exit 1; }";
  EXPECT_EQ(disable_password_command(stamp), expected);
}

// The directive command run by a real shell against a private /etc/ssh (a mount
// namespace of its own), so its sed and grep work as written.
std::string run_on_private_etc_ssh(const std::string& config, const std::string& command) {
  support::TempDir dir;
  support::write_text(dir / "etc-ssh" / "sshd_config", config);
  support::write_text(dir / "cmd.sh", command + "\n");
  support::write_text(dir / "run.sh", "set -e\nmount --bind \"$1/etc-ssh\" /etc/ssh\nsh \"$1/cmd.sh\"\n");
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
  const Case cases[] = {
      {"Port 22\n#UsePAM yes\n", "Port 22\nUsePAM no\n"},
      {"Port 22\nUsePAM yes\n", "Port 22\nUsePAM no\n"},
      {"Port 22\n", "UsePAM no\nPort 22\n"},
      {"Port 22\n# UsePAM yes\n", "UsePAM no\nPort 22\n# UsePAM yes\n"},
      {"UsePAMx yes\n", "UsePAM no\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_on_private_etc_ssh(c.before, *sshd_directive_command("UsePAM")), c.after) << c.before;
  }
}

TEST(KeySetupCommands, RollbackRestoresTheNewestBackup) {
  support::TempDir dir;
  support::write_text(dir / "etc-ssh" / "sshd_config", "changed\n");
  support::write_text(dir / "etc-ssh" / "sshd_config.corvane_backup.20250101_000000", "older\n");
  support::write_text(dir / "etc-ssh" / "sshd_config.corvane_backup.20260214_093005", "newer\n");
  support::write_text(dir / "cmd.sh", std::string(ROLLBACK_COMMAND) + "\n");
  // No service manager inside: the copy happens, the reload attempts fail.
  support::write_text(dir / "run.sh", "mount --bind \"$1/etc-ssh\" /etc/ssh\nsh \"$1/cmd.sh\" >\"$1/out\" 2>&1\nexit 0\n");
  support::run_program({"unshare", "--mount", "--propagation", "private", "sh", (dir / "run.sh").string(),
                        dir.path().string()});
  EXPECT_EQ(support::read_text(dir / "etc-ssh" / "sshd_config"), "newer\n");
  EXPECT_EQ(support::read_text(dir / "out").find("CORVANE_NO_BACKUP"), std::string::npos);

  support::TempDir empty;
  support::write_text(empty / "etc-ssh" / "sshd_config", "changed\n");
  support::write_text(empty / "cmd.sh", std::string(ROLLBACK_COMMAND) + "\n");
  support::write_text(empty / "run.sh", "mount --bind \"$1/etc-ssh\" /etc/ssh\nsh \"$1/cmd.sh\" >\"$1/out\" 2>&1\nexit 0\n");
  support::run_program({"unshare", "--mount", "--propagation", "private", "sh", (empty / "run.sh").string(),
                        empty.path().string()});
  EXPECT_NE(support::read_text(empty / "out").find("CORVANE_NO_BACKUP"), std::string::npos);
  EXPECT_EQ(support::read_text(empty / "etc-ssh" / "sshd_config"), "changed\n");
}

}  // namespace
}  // namespace corvane
