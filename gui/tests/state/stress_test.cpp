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
  rt::Runtime runtime(4);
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

  // Terminals for the exit clean-up and output forwarding, each with its own output
  // channel and forwarder as terminal_open starts them.
  std::vector<rt::Receiver<PtyCommand>> terminal_commands;
  std::vector<rt::Sender<PtyOutput>> outputs;
  std::vector<std::shared_ptr<std::promise<void>>> forwarded;
  auto channel = std::make_shared<CountingChannel>();
  for (int i = 0; i < kTerminals; ++i) {
    auto [output_tx, output_rx] = rt::make_channel<PtyOutput>(kPtyTerminalOutputCapacity);
    outputs.push_back(std::move(output_tx));
    forwarded.push_back(std::make_shared<std::promise<void>>());
    rt::spawn(ex, [](AppAccess app, rt::Receiver<PtyOutput> rx, auto done) -> rt::Task<void> {
      co_await forward_terminal_output(app, std::move(rx));
      done->set_value();
    }(app, std::move(output_rx), forwarded.back()));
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
    rt::spawn(ex, [](int s, EventSender tx, rt::Sender<PtyOutput> output, std::shared_ptr<GuiState> state,
                     std::vector<Host> hosts, auto finished) -> rt::Task<void> {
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
    }(s, event_tx, outputs[s % kTerminals], f.state, hosts, finished));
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
  outputs.clear();
  for (auto& d : forwarded) d->get_future().wait();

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

namespace corvane::gui {
namespace {

// SFTP sessions under load: each session's worker stand-in floods its own channel with
// transfer progress while the UI thread registers transfers, queues requests and
// closes sessions' transfer entries; every forwarder stamps every event with its
// session, in the worker's order, and takes transfer_owner beside the commands.
TEST(StressTest, SftpForwardersBesideTransferCommands) {
  constexpr int kSessions = 8;
  constexpr int kEventsPerSession = 2000;
  testing::Fixture f;
  rt::Runtime runtime(4);
  auto app = f.app();
  auto ex = runtime.executor();

  std::vector<std::shared_ptr<std::promise<void>>> forwarded, worked;
  for (std::uint64_t s = 1; s <= kSessions; ++s) {
    auto [request_tx, request_rx] = rt::make_channel<SftpRequest>(kSftpRequestQueueCapacity);
    f.state->sftp.lock()->emplace(s, std::move(request_tx));
    auto [event_tx, event_rx] = make_event_channel();
    auto fwd = std::make_shared<std::promise<void>>();
    forwarded.push_back(fwd);
    rt::spawn(ex, [](AppAccess app, EventReceiver rx, std::uint64_t s, auto done) -> rt::Task<void> {
      co_await forward_sftp_events(app, std::move(rx), s);
      done->set_value();
    }(app, std::move(event_rx), s, fwd));
    // The worker: takes whatever requests come, and reports progress under the transfer
    // ids it was given (or under ids of its own when none came yet).
    auto work = std::make_shared<std::promise<void>>();
    worked.push_back(work);
    rt::spawn(ex, [](EventSender tx, rt::Receiver<SftpRequest> requests, auto done) -> rt::Task<void> {
      std::uint64_t transfer = 1'000'000;
      for (int i = 0; i < kEventsPerSession; ++i) {
        while (auto request = requests.try_recv()) {
          if (auto* up = std::get_if<SftpRequest::Upload>(&request->kind)) transfer = up->transfer_id;
        }
        co_await tx.send(CoreEvent::TransferProgress{transfer, static_cast<std::uint64_t>(i), kEventsPerSession});
      }
      done->set_value();
    }(std::move(event_tx), std::move(request_rx), work));
  }

  CommandContext ctx{app, ex, nullptr, nullptr};
  std::atomic<int> answers{0};
  std::atomic<int> refused{0};
  Responder reply([&](Json) { ++answers; }, [&](Json) { ++refused; });
  std::thread ui([&] {
    for (int i = 0; i < 3000; ++i) {
      const int s = i % kSessions + 1;
      dispatch(ctx, "sftp_upload", Json{{"sessionId", s}, {"local", "l"}, {"remote", "r"}}, reply);
      dispatch(ctx, "sftp_list", Json{{"sessionId", s}, {"path", "/"}}, reply);
      // Forgetting a session's transfers (as sftp_close does) on a session that is not
      // open: the forwarders then fall back to their own ids, which are the same.
      if (i % 7 == 0) dispatch(ctx, "sftp_close", Json{{"sessionId", 100 + s}}, reply);
      if (i % 11 == 0) {
        auto owners = f.state->transfer_owner.lock();
        std::erase_if(*owners, [&](const auto& e) { return e.second == static_cast<std::uint64_t>(s); });
      }
    }
  });
  for (auto& w : worked) w->get_future().wait();
  ui.join();
  f.state->sftp.lock()->clear();  // the workers are done; their forwarders end with their channels
  for (auto& fwd : forwarded) fwd->get_future().wait();

  std::map<std::uint64_t, std::uint64_t> next;
  for (const auto& [name, payload] : f.recorder->events()) {
    ASSERT_EQ(name, "transfer-progress");
    auto j = Json::parse(payload);
    auto session = j["sessionId"].get<std::uint64_t>();
    EXPECT_EQ(j["done"].get<std::uint64_t>(), next[session]) << "session " << session;
    ++next[session];
  }
  ASSERT_EQ(next.size(), static_cast<std::size_t>(kSessions));
  for (const auto& [session, count] : next) EXPECT_EQ(count, static_cast<std::uint64_t>(kEventsPerSession)) << session;
  EXPECT_EQ(answers.load(), 3000 * 2 + (3000 + 6) / 7);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(f.state->next_transfer_id.load(), 3000u);
}

}  // namespace
}  // namespace corvane::gui
