// The terminal commands as the page calls them, through the dispatcher, against a real
// OpenSSH server: terminal_open registers the terminal and answers its public id before
// connecting, output reaches the page's byte channel, write and resize reach the
// remote pty, a remote exit becomes "terminal-exited" and unregisters everything,
// terminal_close ends the terminal without that event, and a failed connection
// reaches the page as the "error" event followed by "terminal-exited".
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "answer.hpp"
#include "bridge.hpp"
#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/signal.hpp"
#include "shell/call_message.hpp"
#include "runtime/spawn.hpp"
#include "served_host.hpp"
#include "state.hpp"
#include "support.hpp"
#include "support/keys.hpp"
#include "support/ports.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::pair<std::string, std::string>>;

// A guard against hanging, not a measured time.
constexpr auto kGiveUp = 30s;

// What the page saw: the bytes of each terminal's byte channel, the page events, and
// the PTY ids whose exit the bridge has handled.
class Page {
 public:
  void add_output(const std::string& channel, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    output_[channel].append(bytes.begin(), bytes.end());
    changed_.notify_all();
  }
  void exit_handled(std::uint64_t pty_id) {
    std::lock_guard lock(mutex_);
    exits_handled_.insert(pty_id);
    changed_.notify_all();
  }
  void event_emitted() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  bool wait(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, ready);
  }
  bool wait_output(const std::string& channel, const std::string& needle) {
    return wait([&] { return output_[channel].find(needle) != std::string::npos; });
  }
  bool wait_exit_handled(std::uint64_t pty_id) { return wait([&] { return exits_handled_.contains(pty_id); }); }
  std::string output(const std::string& channel) {
    std::lock_guard lock(mutex_);
    return output_[channel];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> output_;
  std::set<std::uint64_t> exits_handled_;
};

class RecordingChannel final : public PageChannel {
 public:
  RecordingChannel(std::string name, std::shared_ptr<Page> page) : name_(std::move(name)), page_(std::move(page)) {}
  bool send(std::vector<std::uint8_t> bytes) override {
    page_->add_output(name_, bytes);
    return true;
  }

 private:
  std::string name_;
  std::shared_ptr<Page> page_;
};

// A page side that has stopped reading (a busy or frozen tab): the first message is
// taken and every later paced send waits until the channel is closed.
class StalledChannel final : public PageChannel {
 public:
  explicit StalledChannel(std::shared_ptr<Page> page) : page_(std::move(page)) {}
  bool send(std::vector<std::uint8_t>) override { return false; }
  rt::Task<bool> send_paced(std::vector<std::uint8_t>) override {
    page_->add_output("stalled", {'.'});
    if (taken_++ == 0) co_return true;
    try {
      co_await closed_->wait();
    } catch (...) {
    }
    co_return false;
  }
  void close() override { closed_->notify_all(); }

 private:
  std::shared_ptr<Page> page_;
  std::atomic<int> taken_ = 0;
  std::shared_ptr<rt::Signal> closed_ = std::make_shared<rt::Signal>();
};

using testing::Answer;
using testing::answer_responder;

class TerminalCommandsTest : public ::testing::Test, protected testing::ServedHost {
 protected:
  TerminalCommandsTest() : ServedHost("corvane-gui-terminal") {
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) ::unsetenv(name);
    // The engine bridge as the set-up hook starts it, noting each handled exit.
    rt::spawn(runtime.executor(), [](AppAccess app, EventReceiver rx, std::shared_ptr<Page> page) -> rt::Task<void> {
      while (auto event = co_await rx.recv()) {
        auto* exited = std::get_if<CoreEvent::PtyExited>(&event->value);
        std::optional<std::uint64_t> pty_id = exited ? std::optional(exited->id) : std::nullopt;
        handle_engine_event(app, std::move(*event));
        if (pty_id) page->exit_handled(*pty_id);
        else page->event_emitted();
      }
    }(fx.app(), std::move(fx.events), page));
  }

  // Calls a command as the page does and waits for its answer. A channel reference
  // is written as "channel:NAME".
  Answer call(std::string_view name, const std::string& args_json) {
    auto [reply, future] = answer_responder();
    CommandContext context{fx.app(), runtime.executor(),
                           [page = page](const Json& v) -> std::shared_ptr<PageChannel> {
                             if (v == "stalled") return std::make_shared<StalledChannel>(page);
                             if (!v.is_string() || !v.get<std::string>().starts_with("channel:")) return nullptr;
                             return std::make_shared<RecordingChannel>(v.get<std::string>().substr(8), page);
                           },
                           nullptr};
    auto message = shell::read_call_message(fmt::format(R"({{"cmd":{},"args":{}}})", Json(name).dump(), args_json));
    EXPECT_TRUE(message.ok()) << args_json;
    if (!message) return Answer{false, Json(message.error().message()).dump()};
    EXPECT_TRUE(dispatch(context, message->name, std::move(message->args), reply)) << name;
    EXPECT_EQ(future.wait_for(kGiveUp), std::future_status::ready) << name;
    return future.get();
  }

  Answer open(const std::string& host, const std::string& channel, int cols = 80, int rows = 24) {
    return call("terminal_open", fmt::format(R"({{"hostName":"{}","cols":{},"rows":{},"onOutput":"channel:{}"}})",
                                             host, cols, rows, channel));
  }
  void type(std::uint64_t session_id, std::string_view text) {
    Json data = Json::array();
    for (unsigned char c : text) data.push_back(c);
    auto answer = call("terminal_write", fmt::format(R"({{"sessionId":{},"data":{}}})", session_id, data.dump()));
    EXPECT_TRUE(answer.ok) << answer.json;
  }
  bool wait_event(const std::string& name, const std::string& payload) {
    return page->wait([&] {
      for (const auto& e : fx.recorder->events()) {
        if (e.first == name && e.second == payload) return true;
      }
      return false;
    });
  }
  // Nothing of the terminal with this PTY id is registered any more.
  void expect_unregistered(std::uint64_t pty_id) {
    {
      auto pty = fx.state->pty.lock();
      for (const auto& s : pty->sessions) EXPECT_NE(s.id, pty_id);
    }
    EXPECT_FALSE(fx.state->term_channels.lock()->contains(pty_id));
    auto sessions = fx.state->sessions.lock();
    EXPECT_FALSE(sessions->by_pty.contains(pty_id));
    for (const auto& [pub, pty] : sessions->by_public) EXPECT_NE(pty, pty_id);
  }

  std::shared_ptr<Page> page = std::make_shared<Page>();
  testing::Fixture fx;
  rt::Runtime runtime{4};  // destroyed first: no task outlives what it uses
};

TEST_F(TerminalCommandsTest, OpenTypeResizeAndARemoteExitThatClosesTheTerminal) {
  fx.state->set_hosts({served_host("fixture")});
  auto answer = open("fixture", "tab-1", 90, 30);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "1");
  // Registered under both ids before anything was connected.
  {
    auto sessions = fx.state->sessions.lock();
    EXPECT_EQ(sessions->by_public.at(1), 1u);
    EXPECT_EQ(sessions->by_pty.at(1), 1u);
  }
  EXPECT_TRUE(fx.state->term_channels.lock()->contains(1));

  type(1, "stty size; echo page-$((6*7))\r");
  ASSERT_TRUE(page->wait_output("tab-1", "page-42")) << page->output("tab-1");
  EXPECT_NE(page->output("tab-1").find("30 90\r\n"), std::string::npos) << page->output("tab-1");
  EXPECT_TRUE(call("terminal_resize", R"({"sessionId":1,"cols":132,"rows":43})").ok);
  type(1, "stty size\r");
  EXPECT_TRUE(page->wait_output("tab-1", "43 132\r\n")) << page->output("tab-1");

  type(1, "exit\r");
  ASSERT_TRUE(wait_event("terminal-exited", R"({"sessionId":1})"));
  ASSERT_TRUE(page->wait_exit_handled(1));
  expect_unregistered(1);
  EXPECT_EQ(fx.recorder->events(), (Events{{"terminal-exited", R"({"sessionId":1})"}}));
  // The page's later calls for the ended terminal succeed without effect.
  EXPECT_TRUE(call("terminal_write", R"({"sessionId":1,"data":[120]})").ok);
  EXPECT_TRUE(call("terminal_close", R"({"sessionId":1})").ok);
}

// The remote side gets the size asked for, however large; the native screen model
// stays within its own largest size, so the open costs bounded memory.
TEST_F(TerminalCommandsTest, AHugeSizeReachesTheRemoteSideAndTheProgramLives) {
  fx.state->set_hosts({served_host("fixture")});
  auto answer = open("fixture", "tab-1", 65535, 65535);
  ASSERT_TRUE(answer.ok) << answer.json;
  type(1, "stty size; echo big-$((6*7))\r");
  ASSERT_TRUE(page->wait_output("tab-1", "big-42")) << page->output("tab-1");
  EXPECT_NE(page->output("tab-1").find("65535 65535\r\n"), std::string::npos) << page->output("tab-1");
  EXPECT_TRUE(call("terminal_resize", R"({"sessionId":1,"cols":65535,"rows":1})").ok);
  type(1, "stty size\r");
  EXPECT_TRUE(page->wait_output("tab-1", "1 65535\r\n")) << page->output("tab-1");
}

TEST_F(TerminalCommandsTest, CloseFromThePageEndsTheTerminalWithoutAnExitEvent) {
  fx.state->set_hosts({served_host("fixture")});
  ASSERT_TRUE(open("fixture", "tab-1").ok);
  type(1, "echo up-$((1+1))\r");
  ASSERT_TRUE(page->wait_output("tab-1", "up-2")) << page->output("tab-1");

  EXPECT_EQ(call("terminal_close", R"({"sessionId":1})").json, "null");
  expect_unregistered(1);
  ASSERT_TRUE(page->wait_exit_handled(1));  // the task ended and reported it ...
  EXPECT_TRUE(fx.recorder->events().empty()) << ::testing::PrintToString(fx.recorder->events());  // ... silently
}

TEST_F(TerminalCommandsTest, HostsAreFoundByExactNameAndAnUnknownOneUsesNoId) {
  Host unreachable = served_host("fixture");
  support::ClosedPort closed;
  unreachable.port = closed.port();
  fx.state->set_hosts({served_host("fixture"), unreachable});

  for (const char* name : {"nope", "Fixture", "fixture ", ""}) {
    auto answer = open(name, "unused");
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.json, fmt::format(R"({{"message":"unknown host '{}'"}})", name));
  }
  EXPECT_TRUE(fx.state->pty.lock()->sessions.empty());
  EXPECT_TRUE(fx.state->term_channels.lock()->empty());

  // The first of two hosts of the same name is used; no id was used by the failures.
  auto first = open("fixture", "tab-1");
  EXPECT_EQ(first.json, "1");
  type(1, "echo first-$((3*3))\r");
  EXPECT_TRUE(page->wait_output("tab-1", "first-9")) << page->output("tab-1");

  // A public id taken in between (as an SFTP session does) is skipped by the next terminal.
  fx.state->sessions.lock()->take_id();
  auto second = open("fixture", "tab-3");
  EXPECT_EQ(second.json, "3");
  EXPECT_EQ(fx.state->sessions.lock()->by_public.at(3), 2u);
  type(3, "echo third-$((1+2))\r");
  EXPECT_TRUE(page->wait_output("tab-3", "third-3")) << page->output("tab-3");
  EXPECT_EQ(page->output("tab-3").find("first-9"), std::string::npos);
}

TEST_F(TerminalCommandsTest, AFailedConnectionAnswersTheIdThenReportsTheErrorAndTheExit) {
  Host gone = served_host("gone");
  server->stop();
  fx.state->set_hosts({gone});
  auto answer = open("gone", "tab-1");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "1");
  ASSERT_TRUE(wait_event("terminal-exited", R"({"sessionId":1})"));
  EXPECT_EQ(fx.recorder->events(), (Events{{"error", R"({"message":"Terminal: SSH connection failed"})"},
                                           {"terminal-exited", R"({"sessionId":1})"}}));
  ASSERT_TRUE(page->wait_exit_handled(1));
  expect_unregistered(1);
  EXPECT_EQ(page->output("tab-1"), "");
}

TEST_F(TerminalCommandsTest, ATerminalWhosePageStoppedReadingHoldsBackNoOtherTerminal) {
  fx.state->set_hosts({served_host("fixture")});
  auto flooded = call("terminal_open", R"({"hostName":"fixture","cols":80,"rows":24,"onOutput":"stalled"})");
  ASSERT_TRUE(flooded.ok) << flooded.json;
  // Its first output is taken; from then on its page side takes nothing while the shell
  // keeps writing far more than any queue on the way holds.
  ASSERT_TRUE(page->wait_output("stalled", "."));
  type(1, "seq 1 3000000\r");
  ASSERT_TRUE(page->wait_output("stalled", ".."));

  auto other = open("fixture", "tab-2");
  ASSERT_TRUE(other.ok) << other.json;
  type(2, "echo other-$((5*5))\r");
  EXPECT_TRUE(page->wait_output("tab-2", "other-25")) << page->output("tab-2");

  // Closing the stalled terminal lets go of its waiting output and ends its task.
  EXPECT_TRUE(call("terminal_close", R"({"sessionId":1})").ok);
  type(2, "echo still-$((2*3))\r");
  EXPECT_TRUE(page->wait_output("tab-2", "still-6")) << page->output("tab-2");
}

}  // namespace
}  // namespace corvane::gui
