// Many tasks emitting engine events and taking GuiState locks at once, beside a thread
// that plays the UI thread's inline commands: no deadlock, no lost or reordered event.
// Run it under the ASan and TSan builds as well.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "bridge.hpp"
#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support.hpp"

namespace corvane::gui {
namespace {

constexpr int kSenders = 16;
constexpr int kEventsPerSender = 300;
constexpr int kTerminals = 40;

// A page channel that only counts.
struct CountingChannel : PageChannel {
  bool send(std::vector<std::uint8_t>) override {
    ++count;
    return true;
  }
  std::atomic<int> count{0};
};

TEST(StressTest, ConcurrentEmittersLockUsersAndInlineCommands) {
  testing::Fixture f;
  // One worker besides this thread and the UI thread: with several workers the engine
  // runtime's channels currently crash under this load in optimised clang-16 builds
  // (a frame resumed on another worker while its suspension is still running); the lock
  // discipline under test does not depend on the worker count.
  rt::Runtime runtime(1);
  auto app = f.app();
  auto ex = runtime.executor();
  std::vector<Host> hosts;
  for (int i = 0; i < 20; ++i) hosts.push_back(testing::make_host("h" + std::to_string(i)));
  f.state->set_hosts(hosts);

  auto event_tx = f.state->event_tx;
  auto bridge = std::make_shared<std::promise<void>>();
  rt::spawn(ex, [](AppAccess app, EventReceiver rx, auto done) -> rt::Task<void> {
    co_await run_engine_bridge(app, std::move(rx));
    done->set_value();
  }(app, std::move(f.events), bridge));
  auto output_done = std::make_shared<std::promise<void>>();
  rt::spawn(ex, [](AppAccess app, rt::Receiver<PtyOutput> rx, auto done) -> rt::Task<void> {
    co_await forward_terminal_output(app, std::move(rx));
    done->set_value();
  }(app, std::move(f.output), output_done));

  // Terminals for the exit clean-up and output forwarding.
  std::vector<rt::Receiver<PtyCommand>> terminal_commands;
  auto channel = std::make_shared<CountingChannel>();
  for (int i = 0; i < kTerminals; ++i) {
    auto [tx, rx] = rt::make_unbounded_channel<PtyCommand>();
    terminal_commands.push_back(std::move(rx));
    std::uint64_t pty = f.state->pty.lock()->add_session(std::move(tx));
    f.state->term_channels.lock()->emplace(pty, channel);
    auto sessions = f.state->sessions.lock();
    std::uint64_t id = sessions->take_id();
    sessions->by_public[id] = pty;
    sessions->by_pty[pty] = id;
  }

  // Emitters: each sends its numbered events (waiting while the channel is full), its
  // terminal's output and finally that terminal's exit; and between sends takes locks.
  std::vector<std::shared_ptr<std::promise<void>>> done;
  for (int s = 0; s < kSenders; ++s) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished);
    rt::spawn(ex, [](int s, EventSender tx, std::shared_ptr<GuiState> state, std::vector<Host> hosts, auto finished) -> rt::Task<void> {
      auto output = *state->pty.lock()->output_tx;
      for (int i = 0; i < kEventsPerSender; ++i) {
        co_await tx.send(CoreEvent::ServicesFailed{"s" + std::to_string(s), std::to_string(i)});
        state->register_transfer(static_cast<std::uint64_t>(s));
        state->send_sftp_request(1, SftpRequest{SftpRequest::List{"/"}});
        (void)state->find_host("h" + std::to_string(i % 25));
        if (i % 50 == 0) state->set_hosts(hosts);
        (void)state->host_dtos();
        co_await output.send(PtyOutput{static_cast<std::uint64_t>(s % kTerminals + 1), {1, 2, 3}});
      }
      for (int t = s; t < kTerminals; t += kSenders) co_await tx.send(CoreEvent::PtyExited{static_cast<std::uint64_t>(t + 1)});
      finished->set_value();
    }(s, event_tx, f.state, hosts, finished));
  }

  // The UI thread's inline commands, concurrently.
  CommandContext ctx{app, ex, nullptr, nullptr};
  std::atomic<int> answers{0};
  Responder reply([&](Json) { ++answers; }, [&](Json) { ++answers; });
  std::thread ui([&] {
    for (int i = 0; i < 2000; ++i) {
      dispatch(ctx, "terminal_write", Json::parse(fmt::format(R"({{"sessionId":{},"data":[65]}})", i % kTerminals + 1)), reply);
      dispatch(ctx, "sftp_upload", Json::parse(R"({"sessionId":2,"local":"a","remote":"b"})"), reply);
      dispatch(ctx, "list_hosts", Json::object(), reply);
      dispatch(ctx, "refresh_metrics", Json::object(), reply);
      if (i % 100 == 0) dispatch(ctx, "sftp_close", Json::parse(R"({"sessionId":2})"), reply);
    }
  });

  for (auto& d : done) d->get_future().wait();
  ui.join();
  // Every sender is done: releasing the last senders lets the bridge drain and end.
  event_tx = EventSender();
  f.state->event_tx = EventSender();
  bridge->get_future().wait();
  f.state->pty.lock()->output_tx.reset();
  output_done->get_future().wait();

  // No lost or reordered event: every sender's events arrived, in its order.
  std::map<std::string, int> next;
  int exited = 0;
  for (const auto& [name, payload] : f.recorder->events()) {
    if (name == "terminal-exited") {
      ++exited;
      continue;
    }
    ASSERT_EQ(name, "services-failed");
    auto j = Json::parse(payload);
    auto host = j["hostName"].get<std::string>();
    EXPECT_EQ(j["message"].get<std::string>(), std::to_string(next[host])) << host;
    ++next[host];
  }
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kSenders));
  for (const auto& [host, count] : next) EXPECT_EQ(count, kEventsPerSender) << host;
  EXPECT_EQ(exited, kTerminals);
  EXPECT_EQ(answers.load(), 2000 * 4 + 20);
  EXPECT_EQ(f.state->next_transfer_id.load(), static_cast<std::uint64_t>(kSenders * kEventsPerSender + 2000));
  EXPECT_TRUE(f.state->sessions.lock()->by_pty.empty());
  EXPECT_TRUE(f.state->pty.lock()->sessions.empty());
  EXPECT_TRUE(f.state->term_channels.lock()->empty());
  EXPECT_LE(channel->count.load(), kSenders * kEventsPerSender);
}

}  // namespace
}  // namespace corvane::gui
