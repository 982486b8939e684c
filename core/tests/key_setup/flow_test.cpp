// The supervised key setup against real sshd instances that look like managed hosts:
// /etc/ssh is a private copy inside the server's mount namespace, and the service
// manager is a stand-in that reloads the test server with SIGHUP.
#include "key_setup/supervise.hpp"

#include "config/hosts.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "ssh/session.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A sudo that always asks for a password: "-n" fails as the real one does.
const char* kSudoNeedsPassword =
    "#!/bin/sh\n"
    "for a in \"$@\"; do [ \"$a\" = -n ] && { echo 'sudo: a password is required' >&2; exit 1; }; done\n"
    "exec /usr/bin/sudo \"$@\"\n";

class KeySetupFlowTest : public ::testing::Test {
 protected:
  rt::Runtime runtime{4};
  support::ScopedHome home;
  support::TempDir config_dir{"corvane-keysetup-cfg"};
  std::optional<std::string> old_xdg;

  void SetUp() override {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) old_xdg = v;
    ::setenv("XDG_CONFIG_HOME", config_dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_xdg) {
      ::setenv("XDG_CONFIG_HOME", old_xdg->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  static std::unique_ptr<support::Sshd> managed_host(support::SshdOptions options = {}) {
    options.system_config = true;
    return std::make_unique<support::Sshd>(std::move(options));
  }

  static Host password_host(const support::Sshd& server, const std::string& name) {
    Host h = server.host(name);
    h.password = support::kTestPassword;
    return h;
  }

  struct Run {
    KeySetupOutcome outcome;
    std::vector<int> steps;
  };

  Run supervise(const Host& host, std::optional<KeySetupTimeouts> timeouts = std::nullopt) {
    return runtime.block_on([&]() -> rt::Task<Run> {
      auto session = co_await SshSession::connect_shared(host);
      EXPECT_TRUE(session) << session.error().full();
      if (!session) co_return Run{};
      auto [tx, rx] = rt::make_channel<KeySetupStep>(8);
      Run run;
      if (timeouts) {
        run.outcome = co_await supervise_key_setup(host, *session, std::move(tx), *timeouts);
      } else {
        run.outcome = co_await supervise_key_setup(host, *session, std::move(tx));
      }
      co_await SshSession::disconnect(std::move(*session));
      while (auto step = co_await rx.recv()) run.steps.push_back(step_number(*step));
      co_return run;
    }());
  }

  Result<SshSession> connect(const Host& h) { return runtime.block_on(SshSession::connect(h)); }

  static std::vector<fs::path> backups(const support::Sshd& server) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(server.etc_ssh_dir())) {
      if (e.path().filename().string().starts_with("sshd_config.corvane_backup.")) found.push_back(e.path());
    }
    return found;
  }
};

std::string config_of(const support::Sshd& server) { return support::read_text(server.etc_ssh_dir() / "sshd_config"); }

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST_F(KeySetupFlowTest, PasswordHostEndsWithKeyOnlyLogin) {
  auto server = managed_host();
  const std::string original = config_of(*server);
  Host host = password_host(*server, "web server/prod");

  auto run = supervise(host);
  ASSERT_EQ(run.outcome.status, KeySetupStatus::Completed) << run.outcome.failure_message.value_or("") << server->log();
  EXPECT_FALSE(run.outcome.failure_message);
  EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3, 4, 5, 6}));

  // The key pair, owner-only where it matters.
  const fs::path key = home.ssh_dir() / "corvane_web_server_prod_ed25519";
  EXPECT_EQ(run.outcome.key_path, key);
  EXPECT_EQ(mode_of(key), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(key.string() + ".pub"),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const std::string pub = support::read_text(key.string() + ".pub");
  EXPECT_TRUE(pub.starts_with("ssh-ed25519 ")) << pub;
  EXPECT_NE(pub.find(" corvane-web server/prod"), std::string::npos) << pub;

  // The server's configuration: drop-ins off, the four directives set, a backup kept.
  const std::string config = config_of(*server);
  for (const char* line : {"PasswordAuthentication no\n", "ChallengeResponseAuthentication no\n",
                           "KbdInteractiveAuthentication no\n", "UsePAM no\n",
                           "#Include /etc/ssh/sshd_config.d/*.conf\n"}) {
    EXPECT_NE(config.find(line), std::string::npos) << line << "in:\n" << config;
  }
  EXPECT_EQ(config.find("PasswordAuthentication yes"), std::string::npos) << config;
  auto saved = backups(*server);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(std::regex_match(saved[0].filename().string(), std::regex(R"(sshd_config\.corvane_backup\.\d{8}_\d{6})")))
      << saved[0];
  EXPECT_EQ(support::read_text(saved[0]), original);

  // Password login is refused now; the new key logs in, with the engine and with OpenSSH.
  auto by_password = connect(password_host(*server, "again"));
  EXPECT_FALSE(by_password);
  Host by_key = server->host("key");
  by_key.identity_file = key.string();
  auto keyed = connect(by_key);
  EXPECT_TRUE(keyed) << (keyed ? "" : keyed.error().full());
  EXPECT_EQ(support::run_program({"ssh", "-i", key.string(), "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-o",
                                  "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-p",
                                  std::to_string(server->port()), "root@127.0.0.1", "true"}),
            0);
  EXPECT_NE(support::run_program({"ssh", "-o", "BatchMode=yes", "-o", "PubkeyAuthentication=no", "-o",
                                  "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-p",
                                  std::to_string(server->port()), "root@127.0.0.1", "true"}),
            0);
}

TEST_F(KeySetupFlowTest, SudoWithPasswordKeepsPasswordLoginAndConfig) {
  auto server = managed_host({.stand_ins = {{"sudo", kSudoNeedsPassword}}});
  const std::string original = config_of(*server);
  Host host = password_host(*server, "kept");

  auto run = supervise(host);
  ASSERT_EQ(run.outcome.status, KeySetupStatus::CompletedPasswordKept) << run.outcome.failure_message.value_or("");
  EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(run.outcome.key_path, home.ssh_dir() / "corvane_kept_ed25519");
  EXPECT_EQ(config_of(*server), original);
  EXPECT_TRUE(backups(*server).empty());
  EXPECT_TRUE(connect(password_host(*server, "again")));

  // A second run reuses the key pair and installs it once more.
  const std::string pub = support::read_text(run.outcome.key_path.string() + ".pub");
  auto again = supervise(host);
  ASSERT_EQ(again.outcome.status, KeySetupStatus::CompletedPasswordKept);
  EXPECT_EQ(support::read_text(run.outcome.key_path.string() + ".pub"), pub);
  std::string line = pub.substr(0, pub.find('\n'));
  std::string authorized = support::read_text(server->home_dir() / ".ssh" / "authorized_keys");
  std::size_t first = authorized.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(authorized.find(line, first + line.size()), std::string::npos) << authorized;
}

TEST_F(KeySetupFlowTest, FailedFinalVerificationRollsTheConfigBack) {
  // The reloaded server looks for keys where there are none, until the rollback has
  // put password login back.
  auto server = managed_host(
      {.before_reload = "grep -q '^PasswordAuthentication no' /etc/ssh/sshd_config && "
                        "sed -i '1i AuthorizedKeysFile /nonexistent/keys' /etc/ssh/sshd_config"});
  const std::string original = config_of(*server);
  Host host = password_host(*server, "rollback");

  auto run = supervise(host);
  EXPECT_EQ(run.outcome.status, KeySetupStatus::RolledBack);
  EXPECT_EQ(run.outcome.failure_message, "Final verification failed after disabling password. Attempting rollback.");
  EXPECT_TRUE(run.outcome.key_path.empty());
  EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(config_of(*server), original);
  // The rollback reloaded the server: password login works again.
  EXPECT_TRUE(connect(password_host(*server, "again")));
}

TEST_F(KeySetupFlowTest, InvalidConfigIsRestoredByTheDisableCommand) {
  auto server = managed_host();
  // Already in the file when the setup starts: sshd -t fails on it.
  support::write_text(server->etc_ssh_dir() / "sshd_config", config_of(*server) + "CorvaneNoSuchDirective yes\n");
  const std::string original = config_of(*server);
  Host host = password_host(*server, "invalid");

  auto run = supervise(host);
  EXPECT_EQ(run.outcome.status, KeySetupStatus::FailedUnchanged);
  EXPECT_EQ(run.outcome.failure_message, "sshd config validation failed. Backup restored.");
  EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(config_of(*server), original);
  EXPECT_TRUE(connect(password_host(*server, "again")));
}

// A stand-in that stalls the first time its command line contains `word` (for longer
// than any deadline below), and passes every call on to the real program.
std::string stall_once(const std::string& real, const std::string& word, const std::string& flag) {
  return "#!/bin/sh\n"
         "case \" $* \" in *\" " + word + " \"*) [ -e " + flag + " ] || { touch " + flag + "; sleep 40; exit 1; } ;; esac\n"
         "exec " + real + " \"$@\"\n";
}

TEST_F(KeySetupFlowTest, DeadlineBeforeTheChangeLeavesTheConfigAlone) {
  // The disable command's backup copy stalls: the overall deadline passes while it runs.
  support::TempDir flags;
  auto server = managed_host({.stand_ins = {{"sudo", stall_once("/usr/bin/sudo", "cp", (flags / "stalled").string())}}});
  const std::string original = config_of(*server);
  auto run = supervise(password_host(*server, "slow-disable"), KeySetupTimeouts{std::chrono::seconds(15), std::chrono::seconds(6)});
  EXPECT_EQ(run.outcome.status, KeySetupStatus::FailedUnchanged);
  EXPECT_EQ(run.outcome.failure_message, "Key setup timed out after 6 seconds");
  EXPECT_TRUE(run.outcome.key_path.empty());
  EXPECT_EQ(config_of(*server), original);
}

TEST_F(KeySetupFlowTest, DeadlineAfterTheChangeRollsBack) {
  // The reload stalls once; the rollback's own reload then goes through.
  support::TempDir flags;
  const std::string flag = (flags / "stalled").string();
  auto server = managed_host(
      {.before_reload = "[ -e " + flag + " ] || { touch " + flag + "; sleep 40; exit 1; }"});
  const std::string original = config_of(*server);
  auto run = supervise(password_host(*server, "slow-reload"), KeySetupTimeouts{std::chrono::seconds(15), std::chrono::seconds(8)});
  EXPECT_EQ(run.outcome.status, KeySetupStatus::RolledBack) << run.outcome.failure_message.value_or("");
  EXPECT_EQ(run.outcome.failure_message, "Key setup timed out after 8 seconds");
  EXPECT_EQ(config_of(*server), original);
  EXPECT_TRUE(connect(password_host(*server, "again")));
}

TEST_F(KeySetupFlowTest, HostWithoutServiceManagerIsRolledBack) {
  // Root's shell (bash) finds no systemctl or service on its search path, so the reload
  // command reports that it has no service manager; sudo's own search path still has
  // the stand-ins, which the rollback's reload uses.
  support::TempDir tools;
  for (const char* tool : {"mkdir", "chmod", "sudo", "find", "sort", "tail", "true"}) {
    std::string found = fs::exists(std::string("/usr/bin/") + tool) ? std::string("/usr/bin/") + tool
                                                                      : std::string("/bin/") + tool;
    fs::create_symlink(found, tools / tool);
  }
  auto server = managed_host({.root_shell = "#!/bin/bash\nexport PATH=" + tools.path().string() + "\nexec /bin/bash \"$@\"\n"});
  const std::string original = config_of(*server);
  auto run = supervise(password_host(*server, "no-init"));
  EXPECT_EQ(run.outcome.status, KeySetupStatus::RolledBack) << run.outcome.failure_message.value_or("");
  EXPECT_EQ(run.outcome.failure_message, "Failed to reload SSH daemon: neither systemctl nor service is available");
  EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(config_of(*server), original);
}

TEST_F(KeySetupFlowTest, FailedRollbackCombinesBothMessages) {
  // The reloaded server refuses the key, and the backups are gone before the rollback
  // looks for them.
  auto server = managed_host({.before_reload = "rm -f /etc/ssh/sshd_config.corvane_backup.*; "
                                               "sed -i '1i AuthorizedKeysFile /nonexistent/keys' /etc/ssh/sshd_config"});
  auto run = supervise(password_host(*server, "no-backup"));
  EXPECT_EQ(run.outcome.status, KeySetupStatus::NeedsRollback);
  EXPECT_EQ(run.outcome.failure_message,
            "Setup failed AND rollback failed: Final verification failed after disabling password. Attempting "
            "rollback.\nRollback error: No backup file found for rollback");
}

TEST_F(KeySetupFlowTest, KeyGeneratorRefusalIsReported) {
  // Only the private key file exists: ssh-keygen will not overwrite it without asking,
  // and its question gets no answer.
  support::write_text(home.ssh_dir() / "corvane_half_ed25519", "not a key\n");
  auto state = std::make_shared<KeySetupStateCell>();
  Host host;
  host.name = "half";
  auto result = runtime.block_on(run_key_setup_flow(std::chrono::seconds(15), host, std::make_shared<SshSession>(),
                                                    state, std::nullopt));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("ssh-keygen failed to generate key: ")) << result.error().message();
  EXPECT_EQ(state->get(), (KeySetupState{true, false, KeySetupStatus::FailedUnchanged, 1}));
  EXPECT_EQ(support::read_text(home.ssh_dir() / "corvane_half_ed25519"), "not a key\n");
}

TEST_F(KeySetupFlowTest, MissingKeyGeneratorIsReportedAfterMakingAPrivateKeyFolder) {
  fs::remove_all(home.ssh_dir());
  support::TempDir empty_path;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty_path.path().c_str(), 1);
  auto state = std::make_shared<KeySetupStateCell>();
  Host host;
  host.name = "nokeygen";
  auto result = runtime.block_on(run_key_setup_flow(std::chrono::seconds(15), host, std::make_shared<SshSession>(),
                                                    state, std::nullopt));
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to run ssh-keygen for key generation");
  EXPECT_EQ(state->get(), (KeySetupState{true, false, KeySetupStatus::FailedUnchanged, 1}));
  EXPECT_EQ(mode_of(home.ssh_dir()), fs::perms::owner_all);
}

TEST_F(KeySetupFlowTest, HostBehindAJumpHost) {
  support::TempDir keys;
  auto jump_key = support::make_key_pair(keys.path(), "jump");
  support::Sshd jump({.authorized_keys = {jump_key.public_line}});
  auto target = managed_host();

  Host jump_host = jump.host("jump");
  jump_host.identity_file = jump_key.private_key.string();
  Host host = password_host(*target, "behind");
  host.proxy_jump = "jump";
  ASSERT_TRUE(save_hosts(std::vector<Host>{jump_host, host}));

  auto run = supervise(host);
  ASSERT_EQ(run.outcome.status, KeySetupStatus::Completed) << run.outcome.failure_message.value_or("");
  EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  Host by_key = host;
  by_key.password.reset();
  by_key.identity_file = run.outcome.key_path.string();
  EXPECT_TRUE(connect(by_key));
  EXPECT_FALSE(connect(password_host(*target, "direct")));
}

}  // namespace
}  // namespace corvane
