// The running loop of a terminal's task, driven by a scripted remote side: exact
// message shapes (split data, empty data, extended data, exit status before EOF)
// that a real server cannot be made to send on demand. The loop against a real
// OpenSSH server is covered by the terminal session tests.
#include "pty/pty_loop.hpp"

#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"
#include "inspect.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string first_line(PtyScreen& screen) {
  std::lock_guard lock(screen.mutex);
  return term::row_text(screen.model.screen().primary.rows.at(0));
}

// A remote shell whose messages the test scripts and whose received traffic it reads back.
class ScriptedRemote : public PtyRemote {
 public:
  ScriptedRemote() {
    auto [tx, rx] = rt::make_channel<RemoteMessage>(16);
    script = std::move(tx);
    messages_ = std::move(rx);
  }

  rt::Task<std::optional<RemoteMessage>> next() override { co_return co_await messages_.recv(); }
  rt::Task<Status> write(std::span<const std::uint8_t> bytes) override {
    record("write:" + std::string(bytes.begin(), bytes.end()));
    co_return Status{};
  }
  rt::Task<Status> window_change(std::uint16_t cols, std::uint16_t rows) override {
    record("window-change:" + std::to_string(cols) + "x" + std::to_string(rows));
    co_return Status{};
  }
  rt::Task<Status> send_eof() override {
    record("eof");
    co_return Status{};
  }
  std::optional<std::string> connection_lost() const override { return lost; }

  void send(RemoteMessage::Kind kind, std::string_view text = {}) { script.try_send({kind, bytes_of(text)}); }
  std::vector<std::string> traffic() {
    std::lock_guard lock(mutex_);
    return traffic_;
  }

  rt::Sender<RemoteMessage> script;
  std::optional<std::string> lost;  // the connection's end reason, once it has ended

 private:
  void record(std::string entry) {
    std::lock_guard lock(mutex_);
    traffic_.push_back(std::move(entry));
  }
  rt::Receiver<RemoteMessage> messages_;
  std::mutex mutex_;
  std::vector<std::string> traffic_;
};

struct LoopFixture : ::testing::Test {
  LoopFixture() {
    auto [cmd_tx, cmd_rx] = rt::make_unbounded_channel<PtyCommand>();
    auto [ev_tx, ev_rx] = rt::make_channel<CoreEvent>(256);
    auto [out_tx, out_rx] = rt::make_channel<PtyOutput>(256);
    commands = std::move(cmd_tx);
    events = std::move(ev_rx);
    output = std::move(out_rx);
    params.screen = std::make_shared<PtyScreen>(24, 80);
    params.commands = std::move(cmd_rx);
    params.events = std::move(ev_tx);
    params.id = 7;
    params.output = std::move(out_tx);
  }

  void run_loop() { runtime.block_on(run_shell_loop(remote, params)); }

  // "screen" for PtyScreenUpdated, "exited" for PtyExited, in order.
  std::vector<std::string> drained_events() {
    std::vector<std::string> names;
    while (auto ev = events.try_recv()) {
      if (auto* s = std::get_if<CoreEvent::PtyScreenUpdated>(&ev->value)) names.push_back("screen:" + std::to_string(s->id));
      else if (auto* x = std::get_if<CoreEvent::PtyExited>(&ev->value)) names.push_back("exited:" + std::to_string(x->id));
      else if (auto* e = std::get_if<CoreEvent::Error>(&ev->value)) names.push_back("error:" + e->message);
      else names.push_back("other");
    }
    return names;
  }
  std::vector<std::string> drained_output() {
    std::vector<std::string> chunks;
    while (auto chunk = output.try_recv()) {
      EXPECT_EQ(chunk->id, 7u);
      chunks.emplace_back(chunk->bytes.begin(), chunk->bytes.end());
    }
    return chunks;
  }
  void command(PtyCommand::Kind kind) { commands.try_send(PtyCommand{std::move(kind)}); }

  ScriptedRemote remote;
  PtySessionParams params;
  rt::Sender<PtyCommand> commands;
  rt::Receiver<CoreEvent> events;
  rt::Receiver<PtyOutput> output;
  rt::Runtime runtime{2};  // destroyed first: no task outlives the members above
};

TEST_F(LoopFixture, OutputReachesScreenEventsAndOutputInOrder) {
  std::string big(600, 'x');
  remote.send(RemoteMessage::Kind::Data, "hello ");
  remote.send(RemoteMessage::Kind::ExtendedData, "err ");
  remote.send(RemoteMessage::Kind::Data, "");
  remote.send(RemoteMessage::Kind::Data, big);
  remote.send(RemoteMessage::Kind::Other);  // exit status: ignored
  remote.send(RemoteMessage::Kind::Eof);
  remote.send(RemoteMessage::Kind::Data, "after eof");
  run_loop();

  EXPECT_EQ(drained_output(), (std::vector<std::string>{"hello ", "err ", "", big}));
  EXPECT_EQ(drained_events(), (std::vector<std::string>{"exited:7"}));
  EXPECT_EQ(remote.traffic(), std::vector<std::string>{"eof"});
  EXPECT_EQ(first_line(*params.screen).substr(0, 16), "hello err xxxxxx");
}

TEST_F(LoopFixture, CommandsReachTheShellInOrderAndCloseEndsTheSession) {
  command(PtyCommand::Data{bytes_of("ls\r")});
  command(PtyCommand::Data{});
  command(PtyCommand::Resize{120, 40});
  command(PtyCommand::Resize{0, 40});
  command(PtyCommand::Close{});
  command(PtyCommand::Data{bytes_of("never")});
  run_loop();

  EXPECT_EQ(remote.traffic(), (std::vector<std::string>{"write:ls\r", "window-change:120x40", "window-change:0x40", "eof"}));
  EXPECT_EQ(drained_events(), std::vector<std::string>{"exited:7"});
  // The receiver is gone with the commands queued behind Close.
  EXPECT_EQ(commands.try_send(PtyCommand{PtyCommand::Close{}}), rt::TrySend::Closed);
  // The screen keeps the size it was created with.
  std::lock_guard lock(params.screen->mutex);
  EXPECT_EQ(params.screen->model.screen().primary.size.rows, 24);
  EXPECT_EQ(params.screen->model.screen().primary.size.cols, 80);
}

TEST_F(LoopFixture, EndOfTheChannelEndsTheLoop) {
  remote.script = {};  // no more messages will come: the channel has ended
  run_loop();
  EXPECT_EQ(remote.traffic(), std::vector<std::string>{"eof"});
  EXPECT_EQ(drained_events(), std::vector<std::string>{"exited:7"});
}

// The connection under the shell went away (keepalive timeout, network down, server
// killed): the reason goes out as an error just before the exit. An EOF or close from
// the server is the shell's own end, said by nobody, even when the connection is gone
// by the time the loop looks.
TEST_F(LoopFixture, ALostConnectionIsReportedBeforeTheExit) {
  params.host.name = "web-1";
  remote.send(RemoteMessage::Kind::Data, "$ ");
  remote.lost = "keepalive timeout";
  remote.script = {};
  run_loop();
  EXPECT_EQ(drained_events(),
            (std::vector<std::string>{"error:Terminal: connection to web-1 lost: keepalive timeout", "exited:7"}));
}

TEST_F(LoopFixture, AnEndOfTheShellIsNotALostConnection) {
  remote.lost = "connection closed by the server";
  remote.send(RemoteMessage::Kind::Close);
  run_loop();
  EXPECT_EQ(drained_events(), std::vector<std::string>{"exited:7"});
}

TEST_F(LoopFixture, EveryCommandSenderGoneEndsTheLoop) {
  commands = {};
  run_loop();
  EXPECT_EQ(remote.traffic(), std::vector<std::string>{"eof"});
  EXPECT_EQ(drained_events(), std::vector<std::string>{"exited:7"});
}

TEST_F(LoopFixture, WithoutOutputSenderOrEventReceiverTheTerminalKeepsWorking) {
  params.output.reset();
  events = {};  // the bridge is gone: every event is lost
  remote.send(RemoteMessage::Kind::Data, "abc");
  remote.send(RemoteMessage::Kind::Close);
  run_loop();
  EXPECT_EQ(drained_output(), std::vector<std::string>{});
  EXPECT_EQ(first_line(*params.screen), "abc");
}

TEST_F(LoopFixture, AFloodOfOutputDoesNotStarveThePage) {
  // The remote side never stops talking; the page's Close must still get through.
  auto flood = [](rt::Sender<RemoteMessage> tx) -> rt::Task<void> {
    while (co_await tx.send(RemoteMessage{RemoteMessage::Kind::Data, Bytes(64, 'y')})) {
    }
  };
  auto drain = [](auto rx) -> rt::Task<void> {
    while (co_await rx.recv()) {
    }
  };
  rt::spawn(runtime.executor(), flood(remote.script));
  rt::spawn(runtime.executor(), drain(std::move(output)));
  rt::spawn(runtime.executor(), drain(std::move(events)));
  remote.script = {};
  command(PtyCommand::Data{bytes_of("x")});
  command(PtyCommand::Close{});
  run_loop();
  auto traffic = remote.traffic();
  EXPECT_EQ(traffic, (std::vector<std::string>{"write:x", "eof"}));
}

rt::Task<std::optional<PtyOutput>> next_chunk(rt::Receiver<PtyOutput>* output) { co_return co_await output->recv(); }

TEST_F(LoopFixture, OutputGoesOnWhileTheEngineEventChannelIsFull) {
  // The engine event channel is shared by every task of the program; here another
  // task's event fills it and nobody reads it for now.
  auto [ev_tx, ev_rx] = rt::make_channel<CoreEvent>(1);
  ASSERT_EQ(ev_tx.try_send(CoreEvent::Error{"another task's event"}), rt::TrySend::Sent);
  params.events = std::move(ev_tx);
  events = std::move(ev_rx);
  remote.send(RemoteMessage::Kind::Data, "first ");
  remote.send(RemoteMessage::Kind::Data, "second");

  auto ended = std::make_shared<std::promise<void>>();
  auto loop = [](ScriptedRemote* r, PtySessionParams* p, std::shared_ptr<std::promise<void>> ended) -> rt::Task<void> {
    co_await run_shell_loop(*r, *p);
    ended->set_value();
  };
  rt::spawn(runtime.executor(), loop(&remote, &params, ended));

  std::string got;
  while (got != "first second") {
    auto chunk = runtime.block_on(rt::with_timeout(std::chrono::seconds(60), next_chunk(&output)));
    ASSERT_TRUE(chunk && *chunk) << "no output while the event channel was full; got so far: " << got;
    got.append((*chunk)->bytes.begin(), (*chunk)->bytes.end());
  }

  // Once the events are read again the session ends as usual, its exit the last event.
  command(PtyCommand::Close{});
  std::vector<std::string> seen;
  while (seen.empty() || seen.back() != "exited:7") {
    auto event = runtime.block_on(rt::with_timeout(std::chrono::seconds(60), events.recv()));
    ASSERT_TRUE(event && *event) << "the exit report after Close";
    seen.push_back(std::holds_alternative<CoreEvent::PtyExited>((*event)->value) ? "exited:7" : "other");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"other", "exited:7"}));
  ASSERT_EQ(ended->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the loop's end";
}

TEST(FeedScreen, CutsOutputIntoPiecesOfAtMost256Bytes) {
  PtyScreen screen(24, 80);
  EXPECT_EQ(feed_screen(screen, Bytes(600, 'a')), 3u);
  EXPECT_EQ(feed_screen(screen, Bytes(256, 'a')), 1u);
  EXPECT_EQ(feed_screen(screen, Bytes{}), 0u);
  screen.poisoned = true;
  EXPECT_EQ(feed_screen(screen, Bytes(10, 'a')), 0u);
}

}  // namespace
}  // namespace corvane
