// reload_hosts: the host cache, the monitors it starts and stops, "hosts-loaded", the
// one start of the update check, and a failed load that changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "state.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;

// The settings folder and home of one test: a private XDG_CONFIG_HOME and HOME.
class ReloadTest : public ::testing::Test {
 protected:
  support::TempDir config;
  support::ScopedHome home;
  rt::Runtime runtime{2};
  testing::Fixture fx;

  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }

  void write_hosts(const std::string& text) {
    std::filesystem::create_directories(config / "corvane");
    std::ofstream(config / "corvane" / "hosts.toml") << text;
  }

  // Runs the command; {true, result} or {false, error}.
  std::pair<bool, std::string> reload() {
    std::promise<std::pair<bool, std::string>> answer;
    Responder reply([&](Json v) { answer.set_value({true, v.dump()}); },
                    [&](Json e) { answer.set_value({false, e.dump()}); });
    CommandContext context{fx.app(), runtime.executor(), nullptr, nullptr};
    EXPECT_TRUE(dispatch(context, "reload_hosts", Json::object(), reply));
    return answer.get_future().get();
  }

  std::vector<std::string> loaded_events() {
    std::vector<std::string> out;
    for (auto& [name, payload] : fx.recorder->events()) {
      if (name == "hosts-loaded") out.push_back(payload);
    }
    return out;
  }
};

// Port-checked hosts keep the monitors off the network beyond 127.0.0.1.
std::string tcp_host(const std::string& name, int port) {
  return fmt::format("[[hosts]]\nname = \"{}\"\nhostname = \"127.0.0.1\"\nuser = \"me\"\nport = {}\n"
                     "monitoring = \"tcp_port\"\n\n",
                     name, port);
}

TEST_F(ReloadTest, EmptyListStartsNoMonitorButRecordsThem) {
  EXPECT_FALSE(fx.state->update_check_started);
  EXPECT_EQ(reload(), std::make_pair(true, std::string("null")));
  EXPECT_TRUE(fx.state->update_check_started);
  {
    auto poll = fx.state->poll.lock();
    ASSERT_TRUE(poll->has_value());
    EXPECT_TRUE((*poll)->tasks.empty());
    EXPECT_TRUE((*poll)->refresh.empty());
  }
  EXPECT_EQ(loaded_events(), std::vector<std::string>{"[]"});
}

TEST_F(ReloadTest, OneMonitorPerHostAndTheLaterOfTwoNamesTakesTheRefreshSender) {
  write_hosts(tcp_host("a", 1) + tcp_host("dup", 1) + tcp_host("dup", 1));
  EXPECT_EQ(reload().first, true);
  {
    auto hosts = fx.state->hosts.read();
    ASSERT_EQ(hosts->size(), 3u);
  }
  std::vector<rt::AbortHandle> first_tasks;
  {
    auto poll = fx.state->poll.lock();
    ASSERT_TRUE(poll->has_value());
    EXPECT_EQ((*poll)->tasks.size(), 3u);
    EXPECT_EQ((*poll)->refresh.size(), 2u);
    first_tasks = (*poll)->tasks;
  }
  const auto events = loaded_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("\"name\":\"dup\""), std::string::npos);

  // Every monitor reports on the engine event channel: Connecting first.
  int connecting = 0;
  while (connecting < 3) {
    auto ev = runtime.block_on(rt::with_timeout(60s, fx.events.recv()));
    ASSERT_TRUE(ev && *ev);
    auto* s = std::get_if<CoreEvent::HostStatusChanged>(&(**ev).value);
    if (s && s->status == ConnectionStatus::connecting()) ++connecting;
  }

  // An unchanged inventory still replaces every task.
  EXPECT_EQ(reload().first, true);
  {
    auto poll = fx.state->poll.lock();
    EXPECT_EQ((*poll)->tasks.size(), 3u);
  }
  const bool old_ended = runtime.block_on([](std::vector<rt::AbortHandle> tasks) -> rt::Task<bool> {
    for (int i = 0; i < 6000; ++i) {
      if (std::all_of(tasks.begin(), tasks.end(), [](auto& t) { return t.is_finished(); })) co_return true;
      co_await rt::sleep_for(10ms);
    }
    co_return false;
  }(first_tasks));
  EXPECT_TRUE(old_ended);
  EXPECT_EQ(loaded_events().size(), 2u);
}

TEST_F(ReloadTest, FailedLoadChangesNothingAndSendsNoEvent) {
  // First call of the run fails: the update check counts as started all the same.
  write_hosts("[[hosts]\nname = ");
  auto [ok, error] = reload();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, Json({{"message", fmt::format("Failed to parse {}", (config / "corvane" / "hosts.toml").string())}}).dump());
  EXPECT_TRUE(fx.state->update_check_started);
  EXPECT_FALSE(fx.state->poll.lock()->has_value());
  EXPECT_TRUE(loaded_events().empty());

  write_hosts(tcp_host("a", 1));
  EXPECT_TRUE(reload().first);
  write_hosts("not toml at all [");
  EXPECT_FALSE(reload().first);
  EXPECT_EQ(fx.state->hosts.read()->size(), 1u);
  EXPECT_EQ((*fx.state->poll.lock())->tasks.size(), 1u);
  EXPECT_EQ(loaded_events().size(), 1u);
}

}  // namespace
}  // namespace corvane::gui
