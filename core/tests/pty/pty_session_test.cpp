// Terminals against a real OpenSSH server on 127.0.0.1: a terminal opened through the
// PTY manager runs the user's shell under a pty "xterm-256color", echoes, resizes,
// receives the locale variables, ends with the shell or with a close from the page,
// writes keys typed while it was still connecting, and reports set-up failures; it
// also reaches its host through a jump host, and many terminals opened at once on
// one and on several servers each work and end once.
#include "pty/pty.hpp"

#include "config/hosts.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"
#include "terminal_record.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

using pty_testing::bytes_of;
using Collected = pty_testing::TerminalRecord;

// Points XDG_CONFIG_HOME (where the saved host list lives) at `dir` for its lifetime.
class ConfigHome {
 public:
  explicit ConfigHome(const std::filesystem::path& dir) {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) previous_ = v;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ConfigHome(const ConfigHome&) = delete;
  ConfigHome& operator=(const ConfigHome&) = delete;
  ~ConfigHome() {
    if (previous_) ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::optional<std::string> previous_;
};

class PtySessionTest : public ::testing::Test {
 protected:
  PtySessionTest() {
    auto [out_tx, out_rx] = rt::make_channel<PtyOutput>(kPtyTerminalOutputCapacity);
    auto [ev_tx, ev_rx] = rt::make_channel<CoreEvent>(256);
    output = std::move(out_tx);
    events = std::move(ev_tx);
    rt::spawn(runtime.executor(), pty_testing::collect_output(std::move(out_rx), collected));
    rt::spawn(runtime.executor(), pty_testing::collect_events(std::move(ev_rx), collected));
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_MESSAGES"}) unsetenv(name);
  }

  Host fixture_host() { return host_on(*server, "fixture"); }

  // A host record for `on` that logs in with the client key.
  Host host_on(const support::Sshd& on, const std::string& name) {
    Host h = on.host(name);
    h.identity_file = client_key.private_key.string();
    return h;
  }

  std::unique_ptr<support::Sshd> start_server(std::vector<std::string> extra_config = {}) {
    return std::make_unique<support::Sshd>(
        support::SshdOptions{.authorized_keys = {client_key.public_line}, .extra_config = std::move(extra_config)});
  }

  std::uint64_t open(const Host& host, std::uint16_t cols = 80, std::uint16_t rows = 24,
                     ClientConfigPtr client_config = nullptr) {
    return manager.open_pty(host, cols, rows, events, runtime.executor(), output, std::move(client_config));
  }
  void type(std::uint64_t id, std::string_view text) { manager.write_pty(id, bytes_of(text)); }

  std::shared_ptr<Collected> collected = std::make_shared<Collected>();
  support::ScopedHome home;
  support::TempDir dir{"corvane-pty"};
  support::KeyPair client_key = support::make_key_pair(dir.path(), "client");
  std::unique_ptr<support::Sshd> server = std::make_unique<support::Sshd>(
      support::SshdOptions{.authorized_keys = {client_key.public_line}, .extra_config = {"AcceptEnv LANG LC_*"}});
  PtyManager manager;
  rt::Sender<PtyOutput> output;  // every terminal of the test writes here
  EventSender events;
  rt::Runtime runtime{4};  // destroyed first: no task outlives what it uses
};

TEST_F(PtySessionTest, ShellEchoesUnderAnXtermPty) {
  auto id = open(fixture_host());
  EXPECT_EQ(id, 1u);
  type(id, "echo corvane-$((6*7)) $TERM\r");
  ASSERT_TRUE(collected->wait_output(id, "corvane-42 xterm-256color")) << collected->output(id);
  // The screen model follows the output; no engine event announces it.
  EXPECT_EQ(collected->screen_updates(), 0u);
  std::lock_guard lock(manager.sessions.at(0).screen->mutex);
  EXPECT_FALSE(manager.sessions.at(0).screen->poisoned);
}

TEST_F(PtySessionTest, ResizeReachesTheRemotePtyButNotTheScreenModel) {
  auto id = open(fixture_host());
  manager.resize_pty(id, 120, 40);
  type(id, "stty size; echo size-$((1+1))\r");
  ASSERT_TRUE(collected->wait_output(id, "size-2")) << collected->output(id);
  EXPECT_NE(collected->output(id).find("40 120"), std::string::npos) << collected->output(id);
  std::lock_guard lock(manager.sessions.at(0).screen->mutex);
  auto& grid = manager.sessions.at(0).screen->model.screen().primary;
  EXPECT_EQ(grid.size.rows, 24);
  EXPECT_EQ(grid.size.cols, 80);
}

struct LocaleCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> local;
  const char* remote;  // [LANG|LC_NUMERIC|LC_CTYPE|LC_ALL] as the remote shell sees them
};

TEST_F(PtySessionTest, LocaleVariablesReachTheRemoteShell) {
  const LocaleCase cases[] = {
      {"no locale", {}, "[||C.UTF-8|]"},
      {"latin-1 LANG", {{"LANG", "de_DE.ISO-8859-1"}, {"LC_NUMERIC", "C"}}, "[de_DE.ISO-8859-1|C|C.UTF-8|]"},
      {"LC_ALL decides", {{"LC_ALL", "C"}, {"LANG", "de_DE.ISO-8859-1"}}, "[de_DE.ISO-8859-1|||C]"},
      {"UTF-8 LANG", {{"LANG", "C.UTF-8"}}, "[C.UTF-8|||]"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_NUMERIC"}) unsetenv(name);
    for (const auto& [name, value] : c.local) setenv(name, value, 1);
    auto id = open(fixture_host());
    type(id, "echo \"[$LANG|$LC_NUMERIC|$LC_CTYPE|$LC_ALL]\"; exit\r");
    // Output and the exit travel on different channels: wait for each on its own.
    EXPECT_TRUE(collected->wait_output(id, std::string(c.remote) + "\r\n")) << c.name << ": " << collected->output(id);
    ASSERT_TRUE(collected->wait_event("exited:" + std::to_string(id))) << c.name;
  }
}

TEST_F(PtySessionTest, RemoteExitEndsTheTaskWithOneExitEvent) {
  auto id = open(fixture_host());
  type(id, "exit\r");
  ASSERT_TRUE(collected->wait_event("exited:1"));
  // Input for the ended task is dropped; the session stays until its exit is handled.
  type(id, "echo too late\r");
  manager.close_pty(id);
  EXPECT_TRUE(manager.sessions.empty());
  EXPECT_EQ(collected->events(), std::vector<std::string>{"exited:1"});
}

TEST_F(PtySessionTest, CloseFromThePageEndsTheTaskEvenWhileTheShellFloods) {
  auto id = open(fixture_host());
  type(id, "yes corvane-flood\r");
  ASSERT_TRUE(collected->wait_output(id, "corvane-flood\r\ncorvane-flood"));
  manager.close_pty(id);
  ASSERT_TRUE(collected->wait_event("exited:1")) << ::testing::PrintToString(collected->events());
  manager.close_pty(id);  // a second close sends nothing
  EXPECT_TRUE(manager.sessions.empty());
  EXPECT_EQ(collected->events(), std::vector<std::string>{"exited:1"});
}

TEST_F(PtySessionTest, ClosingOneTerminalLeavesTheOthersWorking) {
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    auto id = open(fixture_host());
    type(id, "echo ready-$((" + std::to_string(id) + "*10))\r");
    ASSERT_TRUE(collected->wait_output(id, "ready-" + std::to_string(id * 10)));
    ids.push_back(id);
  }
  auto first = ids[0], middle = ids[1], last = ids[2];
  manager.close_pty(middle);
  ASSERT_TRUE(collected->wait_event("exited:2"));
  ASSERT_EQ(manager.sessions.size(), 2u);
  EXPECT_EQ(manager.sessions[0].id, first);
  EXPECT_EQ(manager.sessions[1].id, last);
  type(last, "echo still-$((3+4))\r");
  type(first, "echo also-$((4+4))\r");
  EXPECT_TRUE(collected->wait_output(last, "still-7")) << collected->output(last);
  EXPECT_TRUE(collected->wait_output(first, "also-8")) << collected->output(first);
  EXPECT_EQ(collected->output(middle).find("still-7"), std::string::npos);
  EXPECT_EQ(collected->events(), std::vector<std::string>{"exited:2"});
}

TEST_F(PtySessionTest, KeysTypedWhileConnectingArriveOnceTheShellRuns) {
  auto id = open(fixture_host());
  type(id, "echo ea");
  type(id, "rly-$((5*5))\r");
  manager.resize_pty(id, 100, 30);
  type(id, "stty size\r");
  ASSERT_TRUE(collected->wait_output(id, "early-25")) << collected->output(id);
  EXPECT_TRUE(collected->wait_output(id, "30 100")) << collected->output(id);
}

// How a running shell's connection ends, and what the terminal then reports: a lost
// connection says why in one error just before its exit; the shell's own end says
// nothing.
struct EndingCase {
  const char* name;
  bool through_jump_host;  // the terminal reaches "fixture" through "bastion"
  // Ends it: `target` and `hop` are the servers of the terminal (`hop` null without one).
  std::function<void(std::uint64_t id, support::Sshd& target, support::Sshd* hop)> end;
  const char* error;        // the error's text up to the reason; none for a shell's own end
  const char* reason = "";  // the whole reason, when a fixed one is known
};

TEST_F(PtySessionTest, ALostConnectionEndsTheTerminalWithItsReason) {
  // Quick keepalives, so that a silent server is given up on after about 10 s (five
  // rounds of 2 s without a packet back) rather than the stock settings' 75 s.
  auto quick = std::make_shared<ClientConfig>();
  quick->keepalive_interval = 2s;
  // The host list that holds the jump host.
  support::TempDir config{"corvane-pty-config"};
  ConfigHome config_home(config.path());
  // A server whose side stops answering with its connections still open, as when the
  // network goes down; keys typed meanwhile (a line and a large paste) wait in vain.
  auto go_silent = [this](std::uint64_t id, support::Sshd& server) {
    ASSERT_GT(server.signal_sessions(SIGSTOP), 0u);
    type(id, "echo typed into the void\r");
    type(id, std::string(256 * 1024, 'x'));
  };
  const EndingCase cases[] = {
      {"the shell exits", false, [this](std::uint64_t id, support::Sshd&, support::Sshd*) { type(id, "exit\r"); },
       nullptr},
      {"the server's session process is killed", false,
       [](std::uint64_t, support::Sshd& target, support::Sshd*) { ASSERT_GT(target.signal_sessions(SIGKILL), 0u); },
       "Terminal: connection to fixture lost: "},
      {"the server is shut down", false, [](std::uint64_t, support::Sshd& target, support::Sshd*) { target.stop(); },
       "Terminal: connection to fixture lost: "},
      {"the network goes silent", false,
       [&](std::uint64_t id, support::Sshd& target, support::Sshd*) { go_silent(id, target); },
       "Terminal: connection to fixture lost: ", "keepalive timeout"},
      {"the shell behind a jump host exits", true,
       [this](std::uint64_t id, support::Sshd&, support::Sshd*) { type(id, "exit\r"); }, nullptr},
      {"the jump host's session process is killed", true,
       [](std::uint64_t, support::Sshd&, support::Sshd* hop) { ASSERT_GT(hop->signal_sessions(SIGKILL), 0u); },
       "Terminal: connection to fixture lost: jump host 'bastion': "},
      {"the network to the jump host goes silent", true,
       [&](std::uint64_t id, support::Sshd&, support::Sshd* hop) { go_silent(id, *hop); },
       "Terminal: connection to fixture lost: jump host 'bastion': ", "keepalive timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!server->running()) server = start_server();
    std::unique_ptr<support::Sshd> hop_server;
    Host target = fixture_host();
    if (c.through_jump_host) {
      hop_server = start_server();
      ASSERT_TRUE(save_hosts(std::vector<Host>{host_on(*hop_server, "bastion")}).ok());
      target.proxy_jump = "bastion";
    }
    auto id = open(target, 80, 24, quick);
    type(id, "echo ready-$((6*7))\r");
    ASSERT_TRUE(collected->wait_output(id, "ready-42"))
        << collected->output(id) << ::testing::PrintToString(collected->events());
    const auto before = collected->events().size();
    c.end(id, *server, hop_server.get());
    ASSERT_TRUE(collected->wait_event("exited:" + std::to_string(id))) << ::testing::PrintToString(collected->events());
    auto all = collected->events();
    std::vector<std::string> events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    if (c.error == nullptr) {
      EXPECT_EQ(events, std::vector<std::string>{"exited:" + std::to_string(id)});
      continue;
    }
    ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(events);
    const std::string prefix = std::string("error:") + c.error;
    ASSERT_TRUE(events[0].starts_with(prefix)) << events[0];
    const std::string reason = events[0].substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    if (*c.reason != '\0') EXPECT_EQ(reason, c.reason) << events[0];
    EXPECT_EQ(events[1], "exited:" + std::to_string(id));
    server->stop();  // also ends the session processes a case stopped
  }
}

TEST_F(PtySessionTest, ConnectionFailureReportsTheErrorThenTheExit) {
  Host host = fixture_host();
  server->stop();  // nothing listens on its port any more
  auto id = open(host);
  ASSERT_TRUE(collected->wait_event("exited:" + std::to_string(id)));
  EXPECT_EQ(collected->events(), (std::vector<std::string>{"error:Terminal: SSH connection failed", "exited:1"}));
}

TEST_F(PtySessionTest, ChangedHostKeyReportsTheReason) {
  auto other = support::make_key_pair(dir.path(), "other_host_key");
  support::write_text(home.ssh_dir() / "known_hosts",
                      fmt::format("[127.0.0.1]:{} {}\n", server->port(), other.public_line));
  auto id = open(fixture_host());
  ASSERT_TRUE(collected->wait_event("exited:" + std::to_string(id)));
  EXPECT_EQ(collected->events(),
            (std::vector<std::string>{"error:Terminal: SSH connection failed: Unknown server key", "exited:1"}));
}

TEST_F(PtySessionTest, ATerminalReachesItsHostThroughAJumpHost) {
  // The hop is found by name in the saved host list, as a ProxyJump of the target.
  support::TempDir config{"corvane-pty-config"};
  ConfigHome config_home(config.path());
  auto hop_server = start_server({"LogLevel DEBUG1"});
  ASSERT_TRUE(save_hosts(std::vector<Host>{host_on(*hop_server, "bastion")}).ok());

  Host target = fixture_host();
  target.proxy_jump = "bastion";
  auto id = open(target);
  type(id, "echo jumped-$((40+2)) $TERM\r");
  EXPECT_TRUE(collected->wait_output(id, "jumped-42 xterm-256color")) << collected->output(id);
  // The hop carried the connection to the target's port.
  EXPECT_TRUE(hop_server->wait_for_log(fmt::format("target 127.0.0.1 port {}", server->port()))) << hop_server->log();
  manager.resize_pty(id, 132, 43);
  type(id, "stty size; exit\r");
  EXPECT_TRUE(collected->wait_output(id, "43 132")) << collected->output(id);
  ASSERT_TRUE(collected->wait_event("exited:1"));
  EXPECT_EQ(collected->events(), std::vector<std::string>{"exited:1"});
}

TEST_F(PtySessionTest, ManyTerminalsOpenedAtOnceOnOneAndOnSeveralHostsEachWorkAndExitOnce) {
  // Twelve terminals, four per server, opened back to back without waiting for any.
  std::vector<std::unique_ptr<support::Sshd>> others;
  others.push_back(start_server());
  others.push_back(start_server());
  std::vector<Host> hosts{fixture_host(), host_on(*others[0], "second"), host_on(*others[1], "third")};
  std::vector<std::uint64_t> ids;
  for (int round = 0; round < 4; ++round) {
    for (const auto& host : hosts) {
      auto id = open(host, static_cast<std::uint16_t>(80 + ids.size()), 24);
      type(id, fmt::format("echo ready-$(({}*10)); stty size\r", id));
      ids.push_back(id);
    }
  }
  for (auto id : ids) {
    ASSERT_TRUE(collected->wait_output(id, fmt::format("ready-{}0", id)))
        << id << ": " << collected->output(id) << ::testing::PrintToString(collected->events());
    // Each pty has its own size: the terminals did not get mixed up.
    EXPECT_TRUE(collected->wait_output(id, fmt::format("24 {}\r\n", 80 + id - 1))) << id << ": " << collected->output(id);
  }
  // Half end from the page, half from the remote side, all at once.
  for (auto id : ids) {
    if (id % 2 == 0) manager.close_pty(id);
    else type(id, "exit\r");
  }
  std::vector<std::string> expected;
  for (auto id : ids) {
    ASSERT_TRUE(collected->wait_event(fmt::format("exited:{}", id))) << id;
    expected.push_back(fmt::format("exited:{}", id));
  }
  auto seen = collected->events();
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace corvane
