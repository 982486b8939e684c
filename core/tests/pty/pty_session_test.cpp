// Terminals against a real OpenSSH server on 127.0.0.1: a terminal opened through the
// PTY manager runs the user's shell under a pty "xterm-256color", echoes, resizes,
// receives the locale variables, ends with the shell or with a close from the page,
// writes keys typed while it was still connecting, and reports set-up failures.
#include "ssh/pty.hpp"

#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// How long a test waits for something that normally takes milliseconds before it
// gives up and fails (a guard against hanging, not a measured time).
constexpr auto kGiveUp = 30s;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// What the terminal tasks sent: output text per PTY id and the engine events in order.
class Collected {
 public:
  void add_output(const PtyOutput& chunk) {
    std::lock_guard lock(mutex_);
    output_[chunk.id].append(chunk.bytes.begin(), chunk.bytes.end());
    changed_.notify_all();
  }
  void add_event(CoreEvent event) {
    std::lock_guard lock(mutex_);
    if (auto* e = std::get_if<CoreEvent::Error>(&event.value)) events_.push_back("error:" + e->message);
    else if (auto* x = std::get_if<CoreEvent::PtyExited>(&event.value)) events_.push_back("exited:" + std::to_string(x->id));
    else if (std::holds_alternative<CoreEvent::PtyScreenUpdated>(event.value)) screen_updates_++;
    else events_.push_back("other");
    changed_.notify_all();
  }
  // Waits until `ready` holds (checked under the lock); false when it never did.
  bool wait(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, ready);
  }
  bool wait_output(std::uint64_t id, const std::string& needle) {
    return wait([&] { return output_[id].find(needle) != std::string::npos; });
  }
  bool wait_event(const std::string& event) {
    return wait([&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  std::string output(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return output_[id];
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t screen_updates() {
    std::lock_guard lock(mutex_);
    return screen_updates_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, std::string> output_;
  std::vector<std::string> events_;  // everything but PtyScreenUpdated
  std::size_t screen_updates_ = 0;
};

class PtySessionTest : public ::testing::Test {
 protected:
  PtySessionTest() {
    auto [out_tx, out_rx] = rt::make_channel<PtyOutput>(kPtyOutputCapacity);
    auto [ev_tx, ev_rx] = rt::make_channel<CoreEvent>(256);
    manager.output_tx = std::move(out_tx);
    events = std::move(ev_tx);
    rt::spawn(runtime.executor(), collect_output(std::move(out_rx), collected));
    rt::spawn(runtime.executor(), collect_events(std::move(ev_rx), collected));
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_MESSAGES"}) unsetenv(name);
  }

  static rt::Task<void> collect_output(rt::Receiver<PtyOutput> rx, std::shared_ptr<Collected> into) {
    while (auto chunk = co_await rx.recv()) into->add_output(*chunk);
  }
  static rt::Task<void> collect_events(rt::Receiver<CoreEvent> rx, std::shared_ptr<Collected> into) {
    while (auto event = co_await rx.recv()) into->add_event(std::move(*event));
  }

  Host fixture_host() {
    Host h = server->host("fixture");
    h.identity_file = client_key.private_key.string();
    return h;
  }

  std::uint64_t open(const Host& host, std::uint16_t cols = 80, std::uint16_t rows = 24) {
    return manager.open_pty(host, cols, rows, events, runtime.executor());
  }
  void type(std::uint64_t id, std::string_view text) { manager.write_pty(id, bytes_of(text)); }

  std::shared_ptr<Collected> collected = std::make_shared<Collected>();
  support::ScopedHome home;
  support::TempDir dir{"corvane-pty"};
  support::KeyPair client_key = support::make_key_pair(dir.path(), "client");
  std::unique_ptr<support::Sshd> server = std::make_unique<support::Sshd>(
      support::SshdOptions{.authorized_keys = {client_key.public_line}, .extra_config = {"AcceptEnv LANG LC_*"}});
  PtyManager manager;
  EventSender events;
  rt::Runtime runtime{4};  // destroyed first: no task outlives what it uses
};

TEST_F(PtySessionTest, ShellEchoesUnderAnXtermPty) {
  auto id = open(fixture_host());
  EXPECT_EQ(id, 1u);
  type(id, "echo corvane-$((6*7)) $TERM\r");
  ASSERT_TRUE(collected->wait_output(id, "corvane-42 xterm-256color")) << collected->output(id);
  EXPECT_GT(collected->screen_updates(), 0u);
  // The screen model follows the output.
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

TEST_F(PtySessionTest, ConnectionFailureReportsTheErrorThenTheExit) {
  Host host = fixture_host();
  server->stop();  // nothing listens on its port any more
  auto id = open(host);
  ASSERT_TRUE(collected->wait_event("exited:" + std::to_string(id)));
  EXPECT_EQ(collected->events(), (std::vector<std::string>{"error:Terminal: SSH connection failed", "exited:1"}));
}

}  // namespace
}  // namespace corvane
