// The start-up update check: the preferences it honours, what it sends, and its one
// start per run by reload_hosts.
#include "commands/startup_update_check.hpp"
#include "runtime/time.hpp"
#include "state.hpp"
#include "update_fixture.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;

class StartupCheckTest : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    server = &testing::feed_server();
  }

  // Runs the check on a channel of its own; the events it sent, and the feed requests made.
  std::pair<std::vector<CoreEvent>, std::size_t> check() {
    const auto before = server->count("feed");
    auto [tx, rx] = make_event_channel();
    runtime.block_on(commands::run_startup_update_check(std::move(tx)));
    std::vector<CoreEvent> sent;
    while (auto e = runtime.block_on(rx.recv())) sent.push_back(std::move(*e));
    // Every request is logged before it is answered; the check has its answer.
    server->wait_for_count("feed", before + 1, 2s);
    return {std::move(sent), server->count("feed") - before};
  }

  static UpdateInfo offered(const std::vector<CoreEvent>& sent) {
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1 || !sent[0].is<CoreEvent::UpdateAvailable>()) return {};
    return std::get<CoreEvent::UpdateAvailable>(sent[0].value).info;
  }

  support::HttpsServer* server = nullptr;
};

TEST_F(StartupCheckTest, ANewerReleaseIsSentWhenNothingIsSkipped) {
  const UpdateInfo expected{"99.0.0", "v99.0.0", false};
  for (const char* file : {"", "[update]\n", "[update]\nskip_version = \"\"\n", "[update]\nskip_version = \"v99.0.0\"\n",
                           "[update]\nskip_version = \"98.0.0\"\n", "[update]\ncheck_on_startup = true\n",
                           "not toml at all ["}) {
    if (*file) write_config(file);
    auto [sent, requests] = check();
    EXPECT_EQ(offered(sent), expected) << file;
    EXPECT_EQ(requests, 1u) << file;
  }
}

TEST_F(StartupCheckTest, TheSkippedVersionIsAskedForButNotSent) {
  write_config("[update]\nskip_version = \"99.0.0\"\n");
  auto [sent, requests] = check();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(requests, 1u);
}

TEST_F(StartupCheckTest, SwitchedOffItAsksNothing) {
  write_config("[update]\ncheck_on_startup = false\n");
  auto [sent, requests] = check();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(requests, 0u);
}

TEST_F(StartupCheckTest, AClosedChannelDropsTheEvent) {
  const auto before = server->count("feed");
  auto [tx, rx] = make_event_channel();
  { auto gone = std::move(rx); }
  // The check still asks the feed and ends once its newer release finds nobody to tell.
  runtime.block_on(commands::run_startup_update_check(std::move(tx)));
  server->wait_for_count("feed", before + 1, 2s);
  EXPECT_EQ(server->count("feed") - before, 1u);
}

TEST_F(StartupCheckTest, OnlyTheFirstReloadStartsIt) {
  const auto before = server->count("feed");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run("reload_hosts"), (testing::Answer{true, "null"}));
  // The check is detached: its event reaches the engine channel when it is done.
  auto event = runtime.block_on(rt::with_timeout(20s, fx.events.recv()));
  ASSERT_TRUE(event.has_value()) << "the update event within 20 s";
  ASSERT_TRUE(*event);
  EXPECT_TRUE((*event)->is<CoreEvent::UpdateAvailable>());
  EXPECT_TRUE(server->wait_for_count("feed", before + 1, 10s)) << "the feed request";
  EXPECT_EQ(server->count("feed") - before, 1u);
}

}  // namespace
}  // namespace corvane::gui
