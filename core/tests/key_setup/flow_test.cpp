// The supervised key setup against real sshd instances that look like managed hosts:
// /etc/ssh is a private copy inside the server's mount namespace, and the service
// manager is a stand-in that reloads the test server with SIGHUP.
#include "key_setup/supervise.hpp"

#include "config/hosts.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "ssh/session.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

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

  Run supervise(const Host& host, std::optional<KeySetupTimeouts> timeouts = std::nullopt,
                KeyRecorder record_key = {}) {
    return runtime.block_on([&]() -> rt::Task<Run> {
      auto session = co_await SshSession::connect_shared(host);
      EXPECT_TRUE(session) << session.error().full();
      if (!session) co_return Run{};
      auto [tx, rx] = rt::make_channel<KeySetupStep>(8);
      Run run;
      if (timeouts) {
        run.outcome = co_await supervise_key_setup(host, *session, std::move(tx), *timeouts, std::move(record_key));
      } else {
        run.outcome = co_await supervise_key_setup(host, *session, std::move(tx), std::move(record_key));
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
  auto server = managed_host({.stand_ins = {{"sudo", support::kSudoNeedsPassword}}});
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
  auto server = managed_host({.before_reload = support::kKeyLoginBreaksOnReload});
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

// A stand-in that stalls the first time its arguments contain `word` (for longer than
// any deadline below), and passes every call on to the real program.
std::string stall_once(const std::string& real, const std::string& word, const std::string& flag) {
  return "#!/bin/sh\n"
         "case \" $* \" in *\" " + word + " \"*) [ -e " + flag + " ] || { touch " + flag + "; sleep 40; exit 1; } ;; esac\n"
         "exec " + real + " \"$@\"\n";
}

TEST_F(KeySetupFlowTest, DeadlineBeforeTheChangeLeavesTheConfigAlone) {
  // The disable command's first copy stalls: the overall deadline passes while it runs.
  support::TempDir flags;
  auto server = managed_host({.stand_ins = {{"cp", stall_once("/usr/bin/cp", "-p", (flags / "stalled").string())}}});
  const std::string original = config_of(*server);
  auto run = supervise(password_host(*server, "slow-disable"), KeySetupTimeouts{std::chrono::seconds(15), std::chrono::seconds(6)});
  EXPECT_EQ(run.outcome.status, KeySetupStatus::FailedUnchanged);
  EXPECT_EQ(run.outcome.failure_message, "Key setup timed out after 6 seconds");
  EXPECT_TRUE(run.outcome.key_path.empty());
  EXPECT_EQ(config_of(*server), original);
}

TEST_F(KeySetupFlowTest, DeadlineAfterTheChangeRollsBack) {
  // The reload stalls once; the rollback's own reload then goes through. The overall
  // deadline passes before the reload's own (15 s after its start).
  support::TempDir flags;
  const std::string flag = (flags / "stalled").string();
  auto server = managed_host(
      {.before_reload = "[ -e " + flag + " ] || { touch " + flag + "; sleep 40; exit 1; }"});
  const std::string original = config_of(*server);
  auto run = supervise(password_host(*server, "slow-reload"), KeySetupTimeouts{std::chrono::seconds(15), std::chrono::seconds(14)});
  EXPECT_EQ(run.outcome.status, KeySetupStatus::RolledBack) << run.outcome.failure_message.value_or("");
  EXPECT_EQ(run.outcome.failure_message, "Key setup timed out after 14 seconds");
  EXPECT_EQ(config_of(*server), original);
  EXPECT_TRUE(connect(password_host(*server, "again")));
}

TEST_F(KeySetupFlowTest, HostWithoutServiceManagerIsRolledBack) {
  // Root's shell (bash) finds no systemctl or service on its search path, so the reload
  // command reports that it has no service manager; sudo's own search path still has
  // the stand-ins, which the rollback's reload uses.
  support::TempDir tools;
  for (const char* tool : {"mkdir", "chmod", "sudo", "grep", "sort", "true"}) {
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
  EXPECT_EQ(state->get(), (KeySetupState{true, false, KeySetupStatus::FailedUnchanged, 1, false, ""}));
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
  EXPECT_EQ(state->get(), (KeySetupState{true, false, KeySetupStatus::FailedUnchanged, 1, false, ""}));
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

// A program of the host's root, replaced by a stand-in (first on sudo's search path)
// that holds its first call whose arguments (" $* ") match the shell pattern `pattern`.
struct Hold {
  const char* program;
  const char* real;
  const char* pattern;
};

// The stand-in of `hold`: holds the matching call until the file "release" in `flags`
// exists (at most 120 s), then runs it and marks its end with the file "done". The
// folder "held" says it holds.
std::string hold_once(const Hold& hold, const support::TempDir& flags) {
  const std::string held = (flags / "held").string(), release = (flags / "release").string(),
                    done = (flags / "done").string();
  return std::string("#!/bin/sh\n") +
         "case \" $* \" in " + hold.pattern + ")\n"
         "  if mkdir " + held + " 2>/dev/null; then\n"
         "    i=0; while [ ! -e " + release + " ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
         "    " + hold.real + " \"$@\"; rc=$?; touch " + done + "; exit $rc\n"
         "  fi ;;\n"
         "esac\n"
         "exec " + hold.real + " \"$@\"\n";
}

// Waits until `path` exists; false after `limit`.
bool wait_for_file(const fs::path& path, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Lets the held command go on and waits until it has ended on the host.
void release_held(const support::TempDir& flags) {
  if (!fs::exists(flags / "held")) return;
  support::write_text(flags / "release", "");
  EXPECT_TRUE(wait_for_file(flags / "done", std::chrono::seconds(60))) << "waited for the held sudo call to end";
}

// Steps of the disable command, in order, as calls to hold.
const Hold kBeforeEditFolder{"mkdir", "/usr/bin/mkdir", "*\" -m 700 \"*"};
const Hold kPreparingEdit{"cp", "/usr/bin/cp", "*\" -p /etc/ssh/sshd_config \"*\"/new \"*"};
const Hold kCheckingEdit{"sshd", "/usr/sbin/sshd", "*\" -t -f \"*"};
const Hold kBeforeEditInPlace{"mv", "/usr/bin/mv", "*\"/new /etc/ssh/sshd_config \"*"};
const Hold kEditInPlace{"rmdir", "/usr/bin/rmdir", "*"};
// The reload command's service manager call.
const Hold kReload{"sudo", "/usr/bin/sudo", "*\" systemctl reload \"*"};

struct HeldDisable {
  const char* name;
  Hold hold;
  std::optional<std::chrono::seconds> overall;  // the overall deadline, else the host's
  KeySetupStatus status;
  const char* message;
};

void PrintTo(const HeldDisable& c, std::ostream* os) { *os << c.name; }

class HeldDisableTest : public KeySetupFlowTest, public ::testing::WithParamInterface<HeldDisable> {};

// The disable command does not answer within its deadline, or the overall deadline
// passes while it runs: whatever it has done, or still does once it goes on, the host
// ends with its original configuration and password login.
TEST_P(HeldDisableTest, EndsWithTheOriginalConfig) {
  const HeldDisable& c = GetParam();
  support::TempDir flags;
  auto server = managed_host({.stand_ins = {{c.hold.program, hold_once(c.hold, flags)}}});
  const std::string original = config_of(*server);
  std::optional<KeySetupTimeouts> timeouts;
  if (c.overall) timeouts = KeySetupTimeouts{std::chrono::seconds(15), *c.overall};
  auto run = supervise(password_host(*server, "held"), timeouts);
  EXPECT_TRUE(fs::exists(flags / "held")) << "the disable command was never held";
  release_held(flags);

  EXPECT_EQ(run.outcome.status, c.status) << run.outcome.failure_message.value_or("");
  EXPECT_EQ(run.outcome.failure_message, c.message);
  EXPECT_EQ(config_of(*server), original);
  EXPECT_TRUE(server->reload()) << "waited for the server to listen again after a reload";
  EXPECT_TRUE(connect(password_host(*server, "again")));
  for (const auto& e : fs::directory_iterator(server->etc_ssh_dir())) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".cancelled")) << e.path();
  }
}

const char* const kDisableTimeout = "Failed to disable password authentication: timeout";

INSTANTIATE_TEST_SUITE_P(
    KeySetup, HeldDisableTest,
    ::testing::Values(
        HeldDisable{"BeforeEditFolder", kBeforeEditFolder, std::nullopt, KeySetupStatus::FailedUnchanged, kDisableTimeout},
        HeldDisable{"PreparingEdit", kPreparingEdit, std::nullopt, KeySetupStatus::FailedUnchanged, kDisableTimeout},
        HeldDisable{"CheckingEdit", kCheckingEdit, std::nullopt, KeySetupStatus::FailedUnchanged, kDisableTimeout},
        HeldDisable{"BeforeEditInPlace", kBeforeEditInPlace, std::nullopt, KeySetupStatus::RolledBack, kDisableTimeout},
        HeldDisable{"EditInPlace", kEditInPlace, std::nullopt, KeySetupStatus::RolledBack, kDisableTimeout},
        // Passes before the disable command's own deadline (15 s after its start).
        HeldDisable{"OverallDeadline", kBeforeEditInPlace, std::chrono::seconds(14), KeySetupStatus::RolledBack,
                    "Key setup timed out after 14 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeySetupFlowTest, PortInADropInIsNotMoved) {
  // With the drop-ins commented out the server would listen on another port: nothing
  // is changed and the server is not reloaded.
  auto server = managed_host({.port_in_drop_in = true});
  const std::string original = config_of(*server);
  auto run = supervise(password_host(*server, "drop-in"));
  EXPECT_EQ(run.outcome.status, KeySetupStatus::FailedUnchanged);
  EXPECT_EQ(run.outcome.failure_message,
            "Disabling password authentication would change the ports or addresses the SSH server listens on (they "
            "are set in a file that sshd_config includes). Nothing was changed.");
  EXPECT_EQ(run.steps, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(config_of(*server), original);
  EXPECT_TRUE(backups(*server).empty());
  for (const auto& e : fs::directory_iterator(server->etc_ssh_dir())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("sshd_config.corvane_edit.")) << e.path();
  }
  EXPECT_TRUE(server->reload()) << "waited for the server to listen again after a reload";
  EXPECT_TRUE(connect(password_host(*server, "again")));
}

// The recorder of the program: the key becomes the identity_file of the host's entry.
KeyRecorder record_in_hosts_file(const std::string& name) {
  return [name](const fs::path& key) {
    return update_hosts([&](std::vector<Host>& hosts) -> Status {
      for (auto& h : hosts) {
        if (h.name == name) h.identity_file = key.string();
      }
      return {};
    });
  };
}

struct KillPoint {
  const char* name;
  int step;             // killed when this step is announced, or
  const Hold* hold;     // when this call of the host is held (then let go on)
};

void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }

class KilledSetupTest : public KeySetupFlowTest, public ::testing::WithParamInterface<KillPoint> {};

// The program dies during the setup: once whatever it started on the host has ended and
// the server has re-read its configuration, the host's entry still logs in.
TEST_P(KilledSetupTest, HostEntryStillLogsIn) {
  const KillPoint& k = GetParam();
  support::TempDir flags;
  support::SshdOptions options;
  if (k.hold) options.stand_ins = {{k.hold->program, hold_once(*k.hold, flags)}};
  auto server = managed_host(std::move(options));
  Host host = password_host(*server, "killed");
  ASSERT_TRUE(save_hosts(std::vector<Host>{host}));

  bool killed = runtime.block_on([&]() -> rt::Task<bool> {
    auto ex = co_await asio::this_coro::executor;
    auto session = co_await SshSession::connect_shared(host);
    EXPECT_TRUE(session);
    if (!session) co_return false;
    auto [tx, rx] = rt::make_channel<KeySetupStep>(8);
    auto killer = [](int step, rt::Receiver<KeySetupStep> steps, fs::path held) -> rt::Task<void> {
      if (step != 0) {
        while (auto s = co_await steps.recv()) {
          if (step_number(*s) == step) co_return;
        }
        co_return;
      }
      for (int i = 0; i < 2400 && !fs::exists(held); ++i) co_await rt::sleep_for(std::chrono::milliseconds(50));
    };
    auto [order, e1, outcome, e2] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, supervise_key_setup(host, *session, std::move(tx), record_in_hosts_file("killed")),
                           asio::experimental::deferred),
            asio::co_spawn(ex, killer(k.step, std::move(rx), flags / "held"), asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable_t<rt::Executor>{});
    // The program's end takes its connection with it.
    co_await SshSession::disconnect(std::move(*session));
    co_return order[0] == 1;
  }());
  ASSERT_TRUE(killed) << "the setup ended before the kill";
  release_held(flags);
  ASSERT_TRUE(server->reload()) << "waited for the server to listen again after a reload";

  auto entries = load_hosts();
  ASSERT_TRUE(entries && entries->size() == 1u);
  auto in = connect(entries->front());
  EXPECT_TRUE(in) << (in ? "" : in.error().full()) << "\n" << config_of(*server);
}

INSTANTIATE_TEST_SUITE_P(KeySetup, KilledSetupTest,
                         ::testing::Values(KillPoint{"AtInstall", 2, nullptr},
                                           KillPoint{"BeforeEditInPlace", 0, &kBeforeEditInPlace},
                                           KillPoint{"AtReload", 0, &kReload},
                                           KillPoint{"AtFinalVerification", 6, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
