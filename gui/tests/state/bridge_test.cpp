/*
 * Feeds engine, SFTP and terminal events to the code that turns them into page events or page
 * bytes, and compares what the page side recorded with literal expected values. Some engine tests
 * call handle_engine_event directly in the test thread; others run run_engine_bridge on a runtime,
 * where queueing and timing matter. The SFTP and output tests run a forwarder coroutine over a
 * channel of its own. register_terminal fills the shared GuiState, so a terminal's PTY id, public
 * id and page channel can be followed through close and exit. Bridge and forwarders return once
 * the last sender is gone and the queue is empty, so a test that waits for that end must drop its
 * sender first.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include <asio/ip/tcp.hpp>

#include "bridge.hpp"
#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support.hpp"

namespace corvane::gui {
namespace {

using testing::Fixture;
using Events = std::vector<std::pair<std::string, std::string>>;

// A page byte channel that records what it was sent.
class RecordingChannel : public PageChannel {
 public:
  // Records the chunk even when it then reports failure, so a test can see what was attempted on a
  // page that is gone. The bytes go into a std::string unchanged, whether or not they are UTF-8.
  bool send(std::vector<std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    chunks_.emplace_back(bytes.begin(), bytes.end());
    return deliver_;
  }
  // Returns a copy made under the lock, because a forwarder on a runtime thread may be appending
  // while the test thread compares.
  std::vector<std::string> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  // The result send reports. The test sets it before the channel is registered, so no forwarder is
  // reading it at the time of the write.
  bool deliver_ = true;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> chunks_;
};

// Registers a terminal as terminal_open does: PTY session, page channel, both ids.
std::uint64_t register_terminal(GuiState& state, std::shared_ptr<PageChannel> channel, rt::Receiver<PtyCommand>& commands) {
  auto [tx, rx] = rt::make_unbounded_channel<PtyCommand>();
  // The test keeps the receiving end in place of a terminal task, so it can check which commands
  // the terminal was sent.
  commands = std::move(rx);
  // The tests count on these ids starting at 1 in a fresh state: the first terminal is PTY 1, the
  // second PTY 2.
  std::uint64_t pty_id = state.pty.lock()->add_session(std::move(tx));
  state.term_channels.lock()->emplace(pty_id, std::move(channel));
  // Held until the function returns, so nobody sees the id in one map and not yet in the other.
  auto sessions = state.sessions.lock();
  std::uint64_t public_id = sessions->take_id();
  sessions->by_public[public_id] = pty_id;
  sessions->by_pty[pty_id] = public_id;
  return public_id;
}

TEST(EngineBridgeTest, TurnsEngineEventsIntoPageEventsInOrder) {
  Fixture f;
  auto app = f.app();
  // One instant serves both as the base of the taken_at values and as the handler's clock, which
  // makes the expected ages exact however slowly the test runs.
  auto now = std::chrono::steady_clock::now();

  // Only the OS text is set. Unset values are left out of the JSON altogether, while topProcesses
  // is still written as an empty array.
  HostMetrics os_only;
  os_only.os_info = "Debian GNU/Linux 12";
  os_only.taken_at = now;
  HostMetrics full;
  full.cpu_percent = 12.345678;
  full.ram_percent = 50;
  full.disk_percent = 99.9;
  full.uptime = "3 days";
  full.load_avg = "0.1 0.2 0.3";
  full.top_processes = std::vector<ProcessInfo>{{"postgres", 10.5, 2.25}};
  // The age is cut to whole seconds, not rounded: 2500 ms gives an ageSeconds of 2.
  full.taken_at = now - std::chrono::milliseconds(2500);
  HostMetrics future;
  // A sample stamped 5 s ahead of the clock gives an age of 0, not -5.
  future.taken_at = now + std::chrono::seconds(5);

  std::vector<CoreEvent> in;
  in.emplace_back(CoreEvent::HostStatusChanged{"web", ConnectionStatus::failed("Connection refused")});
  in.emplace_back(CoreEvent::MetricsUpdated{"web", os_only});
  in.emplace_back(CoreEvent::MetricsUpdated{"web", full});
  in.emplace_back(CoreEvent::MetricsUpdated{"web", future});
  // An empty result is still announced, with an empty services array; it is not treated as nothing
  // to report.
  in.emplace_back(CoreEvent::ServicesDetected{"web", {}});
  in.emplace_back(CoreEvent::ServicesDetected{
      "web", {DetectedService{ServiceKind::Docker, {{"containers_total", {3}}, {"containers_running", {-1}}}},
              DetectedService{ServiceKind::Nodejs, {}}}});
  in.emplace_back(CoreEvent::ServicesFailed{"web", "probe failed"});
  in.emplace_back(CoreEvent::KeySetupProgress{"web", KeySetupStep::DisablePasswordAuth});
  // The byte ff is not valid UTF-8, so it cannot stand in JSON text as it is. The payload is
  // expected to carry the replacement character U+FFFD (bytes ef bf bd) in its place, and the
  // event still goes out.
  in.emplace_back(CoreEvent::KeySetupComplete{"web", std::filesystem::path("/root/.ssh/id_\xff.key")});
  in.emplace_back(CoreEvent::KeySetupFailed{"web", "copy failed"});
  in.emplace_back(CoreEvent::KeySetupRollback{"web", "restored"});
  // Version, tag and the self-update flag are the input; the url in the expected payload ends in
  // the tag, v1.2.0, not in the bare version.
  in.emplace_back(CoreEvent::UpdateAvailable{UpdateInfo{"1.2.0", "v1.2.0", false}});
  in.emplace_back(CoreEvent::Error{"Terminal: SSH connection failed"});
  // No page event for these on the shared channel.
  in.emplace_back(CoreEvent::TransferProgress{1, 2, 3});
  in.emplace_back(CoreEvent::PtyScreenUpdated{1});
  in.emplace_back(CoreEvent::SftpConnected{"web"});

  for (auto& e : in) handle_engine_event(app, std::move(e), now);

  const Events expected = {
      {"host-status-changed", R"({"hostName":"web","status":{"kind":"failed","message":"Connection refused"}})"},
      {"metrics-updated", R"({"hostName":"web","metrics":{"osInfo":"Debian GNU/Linux 12","topProcesses":[],"ageSeconds":0}})"},
      {"metrics-updated",
       R"({"hostName":"web","metrics":{"cpuPercent":12.345678,"ramPercent":50.0,"diskPercent":99.9,"uptime":"3 days",)"
       R"("loadAvg":"0.1 0.2 0.3","topProcesses":[{"name":"postgres","cpuPercent":10.5,"memPercent":2.25}],"ageSeconds":2}})"},
      {"metrics-updated", R"({"hostName":"web","metrics":{"topProcesses":[],"ageSeconds":0}})"},
      {"services-detected", R"({"hostName":"web","services":[]})"},
      {"services-detected",
       R"({"hostName":"web","services":[{"kind":"docker","metrics":[{"name":"containers_total","value":3},)"
       R"({"name":"containers_running","value":-1}]},{"kind":"nodejs","metrics":[]}]})"},
      {"services-failed", R"({"hostName":"web","message":"probe failed"})"},
      {"key-setup-progress", R"({"hostName":"web","step":{"index":4,"total":6,"description":"Disabling password authentication"}})"},
      {"key-setup-complete", R"({"hostName":"web","keyPath":"/root/.ssh/id_)" "\xef\xbf\xbd" R"(.key"})"},
      {"key-setup-failed", R"({"hostName":"web","error":"copy failed"})"},
      {"key-setup-rollback", R"({"hostName":"web","result":"restored"})"},
      {"update-available",
       R"({"info":{"version":"1.2.0","url":"https://github.com/vasquill7/corvane/releases/tag/v1.2.0","tag":"v1.2.0","canSelfUpdate":false}})"},
      {"error", R"({"message":"Terminal: SSH connection failed"})"},
  };
  // Comparing the whole list also covers the last three inputs: 16 events go in and exactly 13
  // come out.
  EXPECT_EQ(f.recorder->events(), expected);
}

TEST(EngineBridgeTest, TerminalExitCleansUpAndAnnouncesThePublicId) {
  Fixture f;
  auto app = f.app();
  // An SFTP session took public id 1 first, so the terminal's public id (2) differs from its PTY id (1).
  f.state->sessions.lock()->take_id();
  rt::Receiver<PtyCommand> commands;
  auto channel = std::make_shared<RecordingChannel>();
  std::uint64_t public_id = register_terminal(*f.state, channel, commands);
  ASSERT_EQ(public_id, 2u);

  // The engine reports the PTY id, 1, while the page knows the terminal by its public id, so the
  // payload must say 2. The lookup has to happen before the id maps are cleared.
  handle_engine_event(app, CoreEvent::PtyExited{1});
  EXPECT_EQ(f.recorder->events(), (Events{{"terminal-exited", R"({"sessionId":2})"}}));
  EXPECT_TRUE(f.state->sessions.lock()->by_pty.empty());
  EXPECT_TRUE(f.state->sessions.lock()->by_public.empty());
  EXPECT_TRUE(f.state->pty.lock()->sessions.empty());
  EXPECT_TRUE(f.state->term_channels.lock()->empty());
  // Only the test's own pointer is left, so the clean-up kept no hidden reference to the page
  // channel.
  EXPECT_EQ(channel.use_count(), 1);
  // The handler runs in this thread and has queued the Close by the time it returns, so there is
  // no need to wait.
  auto close = commands.try_recv();
  ASSERT_TRUE(close);
  EXPECT_TRUE(std::holds_alternative<PtyCommand::Close>(close->kind));

  // A second report for the same terminal (or one the user closed first): nothing.
  handle_engine_event(app, CoreEvent::PtyExited{1});
  EXPECT_EQ(f.recorder->size(), 1u);
}

// Only the two id maps are emptied here; the PTY session and the page channel stay registered. The
// silence therefore comes from the missing id entry alone.
TEST(EngineBridgeTest, ExitAfterTheUserClosedLeavesOtherStateAlone) {
  Fixture f;
  auto app = f.app();
  rt::Receiver<PtyCommand> commands;
  auto channel = std::make_shared<RecordingChannel>();
  register_terminal(*f.state, channel, commands);
  // The page closed it: registry entries gone, but suppose a new session reuses nothing.
  {
    // The inner block releases the lock before the handler runs. The handler looks into the same
    // maps from this same thread and would otherwise wait for a lock its own caller holds.
    auto sessions = f.state->sessions.lock();
    sessions->by_public.clear();
    sessions->by_pty.clear();
  }
  handle_engine_event(app, CoreEvent::PtyExited{1});
  EXPECT_EQ(f.recorder->size(), 0u);
}

// The page closes terminal 1 through its command, then the task's exit report arrives:
// no event, and the clean-up touches nothing that belongs to terminal 2.
TEST(EngineBridgeTest, ExitOfATerminalThePageClosedTouchesNoOtherTerminal) {
  Fixture f;
  auto app = f.app();
  rt::Runtime runtime(1);
  rt::Receiver<PtyCommand> c1, c2;
  auto ch1 = std::make_shared<RecordingChannel>();
  auto ch2 = std::make_shared<RecordingChannel>();
  std::uint64_t first = register_terminal(*f.state, ch1, c1);
  std::uint64_t second = register_terminal(*f.state, ch2, c2);

  // terminal_close opens no page channel, so the factory that terminal_open needs can stay null.
  CommandContext context{app, runtime.executor(), nullptr, nullptr};
  int answers = 0;
  // A null success adds 1 and anything else adds 100, so a total of 1 means exactly one answer,
  // and the right one. Two null answers would give 2, a failure 100.
  Responder reply([&](Json v) { answers += v.is_null() ? 1 : 100; }, [&](Json) { answers += 100; });
  ASSERT_TRUE(dispatch(context, "terminal_close", Json{{"sessionId", first}}, reply));
  ASSERT_EQ(answers, 1);
  ASSERT_EQ(ch1.use_count(), 1);  // the page channel of terminal 1 is released

  handle_engine_event(app, CoreEvent::PtyExited{1});
  EXPECT_EQ(f.recorder->size(), 0u);
  {
    auto sessions = f.state->sessions.lock();
    // Whole-map comparisons show both that terminal 1 is gone and that terminal 2 kept its entries
    // in both directions.
    EXPECT_EQ(sessions->by_public, (std::unordered_map<std::uint64_t, std::uint64_t>{{second, 2}}));
    EXPECT_EQ(sessions->by_pty, (std::unordered_map<std::uint64_t, std::uint64_t>{{2, second}}));
  }
  {
    auto pty = f.state->pty.lock();
    ASSERT_EQ(pty->sessions.size(), 1u);
    EXPECT_EQ(pty->sessions[0].id, 2u);
  }
  {
    auto channels = f.state->term_channels.lock();
    ASSERT_EQ(channels->size(), 1u);
    EXPECT_EQ(channels->at(2), ch2);
  }
  // Terminal 1 got its Close once, from the command; terminal 2 got nothing.
  auto close = c1.try_recv();
  ASSERT_TRUE(close);
  EXPECT_TRUE(std::holds_alternative<PtyCommand::Close>(close->kind));
  // The exit report must not queue a second Close after the one the command sent.
  EXPECT_FALSE(c1.try_recv());
  EXPECT_FALSE(c2.try_recv());

  // Terminal 2 ending by itself is still announced under its public id.
  handle_engine_event(app, CoreEvent::PtyExited{2});
  EXPECT_EQ(f.recorder->events(), (Events{{"terminal-exited", fmt::format(R"({{"sessionId":{}}})", second)}}));
}

// A port on 127.0.0.1 that refuses connections (it was free a moment ago).
std::uint16_t refused_port() {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor closes when the function returns, so
  // nothing listens there and a connection attempt is refused.
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// terminal_open against a host that refuses at once, with the real bridge running: the
// task's exit report can come straight after the task starts, and every terminal must
// still be announced under the id the command returned and leave nothing registered.
TEST(EngineBridgeTest, ATerminalThatFailsAtOnceIsAnnouncedAndForgotten) {
  Fixture f;
  // With several workers, a terminal's task and the bridge can run while terminal_open is still
  // finishing in the test thread, which is the overlap this test is after.
  rt::Runtime runtime(4);
  Host host = testing::make_host("refusing");
  host.port = refused_port();
  f.state->set_hosts({host});
  // Started before the first terminal is opened, so exit reports are handled while the commands
  // run. It takes over the fixture's receiver, which cannot be used again afterwards.
  auto bridge = rt::spawn_abortable(runtime.executor(), run_engine_bridge(f.app(), std::move(f.events)));

  CommandContext context{f.app(), runtime.executor(),
                         [](const Json&) -> std::shared_ptr<PageChannel> { return std::make_shared<RecordingChannel>(); },
                         nullptr};
  constexpr int kTerminals = 40;
  std::set<std::string> opened;
  for (int i = 0; i < kTerminals; ++i) {
    // The responder refers to this local promise, so the answer must arrive before the iteration
    // ends; the blocking get below ensures that. Success and failure fill the same promise, and
    // the check for an unsigned number tells them apart.
    std::promise<Json> answer;
    Responder reply([&](Json v) { answer.set_value(std::move(v)); }, [&](Json e) { answer.set_value(std::move(e)); });
    ASSERT_TRUE(dispatch(context, "terminal_open",
                         Json::parse(R"({"hostName":"refusing","cols":80,"rows":24,"onOutput":"channel"})"), reply));
    Json id = answer.get_future().get();
    ASSERT_TRUE(id.is_number_unsigned()) << id.dump();
    // Kept as the exact payload text of the expected exit event, so the two sets can be compared
    // directly. The doubled braces are fmt's escape for single ones: id 3 gives {"sessionId":3}.
    opened.insert(fmt::format(R"({{"sessionId":{}}})", id.get<std::uint64_t>()));
  }

  // A lost announcement would leave this waiting: fail after a generous while instead.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::set<std::string> exited;
  int errors = 0;
  for (;;) {
    // Each pass counts the full event list afresh, so both totals start from nothing.
    exited.clear();
    errors = 0;
    for (const auto& [name, payload] : f.recorder->events()) {
      if (name == "terminal-exited") exited.insert(payload);
      if (name == "error" && payload.starts_with(R"({"message":"Terminal: )")) ++errors;
    }
    // The loop stops on the exits alone, so the error count checked below relies on each
    // terminal's error event coming before its exit event.
    if (exited.size() == kTerminals || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(exited, opened);
  EXPECT_EQ(errors, kTerminals);
  // These run as soon as the last exit event is seen, so they hold only if the handler finishes
  // its clean-up before it emits the event. Swapping the two would make the test fail at random.
  EXPECT_TRUE(f.state->sessions.lock()->by_pty.empty());
  EXPECT_TRUE(f.state->sessions.lock()->by_public.empty());
  EXPECT_TRUE(f.state->pty.lock()->sessions.empty());
  EXPECT_TRUE(f.state->term_channels.lock()->empty());
  // The test never drops the event sender, so the bridge would go on waiting for events; it is
  // ended by force.
  bridge.abort();
}

// The exit path goes from PTY id to public id through by_pty, so a missing by_public entry must
// not silence it. Both ids are 1 here, as each count starts at 1.
TEST(EngineBridgeTest, ExitWhosePublicIdLostItsReverseEntryIsStillAnnounced) {
  Fixture f;
  auto app = f.app();
  rt::Receiver<PtyCommand> commands;
  std::uint64_t public_id = register_terminal(*f.state, std::make_shared<RecordingChannel>(), commands);
  f.state->sessions.lock()->by_public.erase(public_id);
  handle_engine_event(app, CoreEvent::PtyExited{1});
  EXPECT_EQ(f.recorder->events(), (Events{{"terminal-exited", R"({"sessionId":1})"}}));
}

TEST(EngineBridgeTest, RunsUntilTheChannelClosesAndDeliversWhatWasQueuedFirst) {
  rt::Runtime runtime(4);
  // A channel of the test's own, not the fixture's, so that the test holds the last sender and can
  // close it.
  auto [tx, rx] = make_event_channel();
  Fixture f;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(tx.try_send(CoreEvent::Error{std::to_string(i)}), rt::TrySend::Sent);
  tx = EventSender();  // the last sender goes: the bridge drains the queue, then ends
  f.recorder->set_delivery(false);  // failed deliveries are dropped, the loop goes on
  // Returns only when the bridge itself ends. The recorder keeps events whose delivery failed, so
  // a bridge that gave up at the first failure would leave fewer than ten.
  runtime.block_on(run_engine_bridge(f.app(), std::move(rx)));
  auto events = f.recorder->events();
  ASSERT_EQ(events.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(events[i].second, fmt::format(R"({{"message":"{}"}})", i));
}

TEST(EventChannelTest, AFullChannelMakesTheSenderWaitAndAGoneReaderFailsAtOnce) {
  rt::Runtime runtime(4);
  auto [tx, rx] = make_event_channel();
  for (std::size_t i = 0; i < kEventChannelCapacity; ++i) ASSERT_EQ(tx.try_send(CoreEvent::PtyScreenUpdated{i}), rt::TrySend::Sent);
  // try_send reports a full queue at once and drops nothing already in it; only the awaited send
  // below waits for room.
  EXPECT_EQ(tx.try_send(CoreEvent::PtyScreenUpdated{999}), rt::TrySend::Full);

  auto sent = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::promise<void>>();
  // State is passed as parameters, not captured: parameters are copied into the coroutine's frame,
  // while captures would die with the temporary lambda at the end of this statement.
  rt::spawn(runtime.executor(), [](EventSender tx, auto sent, auto done) -> rt::Task<void> {
    *sent = co_await tx.send(CoreEvent::PtyScreenUpdated{256});
    // Set after the flag is stored, so once the wait on this promise returns, the flag can be read
    // reliably.
    done->set_value();
  }(tx, sent, done));
  // The 257th send waits until one event is taken.
  EXPECT_FALSE(sent->load());
  // The waiting event is not counted as buffered, so the number stays at the capacity.
  EXPECT_EQ(rx.buffered(), kEventChannelCapacity);
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  done->get_future().wait();
  EXPECT_TRUE(sent->load());
  // One event was taken and the waiting one moved into its slot, so the queue is full again.
  EXPECT_EQ(rx.buffered(), kEventChannelCapacity);

  // With the reader gone a send returns at once with failure.
  rx = EventReceiver();
  // The queue was still full when the reader went, so a send that looked only for free room would
  // block here forever. It must notice the missing reader and return false.
  EXPECT_FALSE(runtime.block_on(tx.send(CoreEvent::PtyExited{1})));
}

TEST(SftpForwarderTest, StampsSessionAndTransferOwner) {
  Fixture f;
  auto app = f.app();
  // Transfer 7 belongs to session 3, while the forwarder below runs for session 5. Progress for 7
  // must therefore be stamped 3, and progress for the unowned transfer 8 falls back to 5.
  f.state->transfer_owner.lock()->emplace(7, 3);
  std::vector<CoreEvent> in;
  in.emplace_back(CoreEvent::SftpConnected{"web"});
  // The entries are deliberately out of alphabetical order: the forwarder passes on the order it
  // is given and does not sort.
  in.emplace_back(CoreEvent::FileDirListed{"/srv", {{"..", "/", 0, true}, {"b", "/srv/b", 10, false}, {"a", "/srv/a", 5, false}}});
  // No error text means success: ok is true and the error key is left out.
  in.emplace_back(CoreEvent::SftpOpDone{std::nullopt});
  in.emplace_back(CoreEvent::SftpOpDone{"mkdir failed: Permission denied"});
  // Becomes sftp-disconnected with the text as its reason. The forwarder does not stop there, as
  // the connected event queued last must still come through.
  in.emplace_back(CoreEvent::SftpError{"ListDir failed: no such file"});
  in.emplace_back(CoreEvent::FilePreviewReady{"/srv/a", "hello"});
  in.emplace_back(CoreEvent::TransferProgress{7, 512, 1024});  // owned by session 3
  in.emplace_back(CoreEvent::TransferProgress{8, 1, 0});       // no owner: the forwarder's own id
  in.emplace_back(CoreEvent::PtyExited{1});                    // no SFTP page event
  in.emplace_back(CoreEvent::SftpConnected{"again"});

  rt::Runtime runtime(4);
  auto [tx, rx] = make_event_channel();
  for (auto& e : in) ASSERT_EQ(tx.try_send(std::move(e)), rt::TrySend::Sent);
  tx = EventSender();
  // Runs until the queue is empty, since the only sender was dropped just before; the recorded
  // list is then final.
  runtime.block_on(forward_sftp_events(app, std::move(rx), 5));

  const Events expected = {
      {"sftp-connected", R"({"sessionId":5,"hostName":"web"})"},
      {"sftp-dir-listed",
       R"({"sessionId":5,"path":"/srv","entries":[{"name":"..","path":"/","size":0,"isDir":true},)"
       R"({"name":"b","path":"/srv/b","size":10,"isDir":false},{"name":"a","path":"/srv/a","size":5,"isDir":false}]})"},
      {"sftp-op-done", R"({"sessionId":5,"ok":true})"},
      {"sftp-op-done", R"({"sessionId":5,"ok":false,"error":"mkdir failed: Permission denied"})"},
      {"sftp-disconnected", R"({"sessionId":5,"reason":"ListDir failed: no such file"})"},
      {"file-preview", R"({"sessionId":5,"path":"/srv/a","content":"hello"})"},
      {"transfer-progress", R"({"sessionId":3,"transferId":7,"done":512,"total":1024})"},
      {"transfer-progress", R"({"sessionId":5,"transferId":8,"done":1,"total":0})"},
      {"sftp-connected", R"({"sessionId":5,"hostName":"again"})"},
  };
  EXPECT_EQ(f.recorder->events(), expected);
}

// A terminal's own output channel with its forwarder running, as terminal_open starts
// them; `ended` is set when the forwarder returns.
rt::Sender<PtyOutput> start_forwarder(rt::Runtime& runtime, AppAccess app, std::shared_ptr<std::promise<void>> ended) {
  auto [tx, rx] = rt::make_channel<PtyOutput>(kPtyTerminalOutputCapacity);
  rt::spawn(runtime.executor(), [](AppAccess app, rt::Receiver<PtyOutput> rx, auto ended) -> rt::Task<void> {
    co_await forward_terminal_output(app, std::move(rx));
    ended->set_value();
  }(std::move(app), std::move(rx), std::move(ended)));
  // The caller ends up with the only sender, so replacing it with an empty one closes the channel
  // and lets the forwarder return.
  return std::move(tx);
}

TEST(TerminalOutputTest, EachTerminalGetsOnlyItsChunksInOrderAndUnknownIdsAreDropped) {
  Fixture f;
  rt::Runtime runtime(4);
  rt::Receiver<PtyCommand> c1, c2;
  auto ch1 = std::make_shared<RecordingChannel>();
  auto ch2 = std::make_shared<RecordingChannel>();
  ch2->deliver_ = false;  // a page that is gone: its chunks fail, the others keep flowing
  register_terminal(*f.state, ch1, c1);
  register_terminal(*f.state, ch2, c2);

  auto ended1 = std::make_shared<std::promise<void>>();
  auto ended2 = std::make_shared<std::promise<void>>();
  rt::Sender<PtyOutput> tx1 = start_forwarder(runtime, f.app(), ended1);
  rt::Sender<PtyOutput> tx2 = start_forwarder(runtime, f.app(), ended2);
  auto send = [&](rt::Sender<PtyOutput>& tx, std::uint64_t id, std::string bytes) {
    // Waits until the chunk is accepted into the queue, not until the page channel has it.
    EXPECT_TRUE(runtime.block_on(tx.send(PtyOutput{id, {bytes.begin(), bytes.end()}})));
  };
  send(tx1, 1, "a1");
  send(tx2, 2, "b1");
  // Sent through terminal 1's queue but marked with id 9. The page channel is looked up by the
  // chunk's id, so this one is dropped and the forwarder carries on.
  send(tx1, 9, "never registered");
  send(tx1, 1, std::string("\xff\xfe", 2));  // not UTF-8: passed on unchanged
  send(tx1, 1, "");
  send(tx2, 2, "b2");
  // The fourth chunk meant for ch1, after a1, the two raw bytes and the empty one. The loop below
  // waits for all four, because a chunk still queued when the channel is removed would be lost.
  send(tx1, 1, "a3");
  while (ch1->chunks().size() < 4) std::this_thread::yield();
  // Once terminal 1 is closed its later chunks are dropped; terminal 2 keeps receiving.
  f.state->term_channels.lock()->erase(1);
  send(tx1, 1, "late");
  send(tx2, 2, "b3");
  // Each forwarder ends once its terminal's sender is gone and its queue is drained.
  tx1 = rt::Sender<PtyOutput>();
  // The promise is filled after the forwarder returns, so the late chunk has been handled by then
  // and the recorded list can no longer change.
  ended1->get_future().wait();
  tx2 = rt::Sender<PtyOutput>();
  ended2->get_future().wait();

  EXPECT_EQ(ch1->chunks(), (std::vector<std::string>{"a1", std::string("\xff\xfe", 2), "", "a3"}));
  // All three chunks were tried although send returned false each time, so a failed delivery does
  // not end the forwarder.
  EXPECT_EQ(ch2->chunks(), (std::vector<std::string>{"b1", "b2", "b3"}));
  EXPECT_EQ(f.recorder->size(), 0u);  // output never becomes a page event
}

TEST(TerminalOutputTest, AFullOutputChannelMakesTheTerminalWait) {
  Fixture f;
  rt::Runtime runtime(4);
  auto [tx, rx] = rt::make_channel<PtyOutput>(kPtyTerminalOutputCapacity);
  // Fills the queue before any reader runs, so the next send has to wait.
  for (std::size_t i = 0; i < kPtyTerminalOutputCapacity; ++i) {
    ASSERT_EQ(tx.try_send(PtyOutput{1, {}}), rt::TrySend::Sent);
  }
  auto sent = std::make_shared<std::promise<bool>>();
  auto result = sent->get_future();
  rt::spawn(runtime.executor(), [](rt::Sender<PtyOutput> tx, std::shared_ptr<std::promise<bool>> sent) -> rt::Task<void> {
    sent->set_value(co_await tx.send(PtyOutput{1, {'x'}}));
  }(tx, sent));
  // Holds whether or not the spawned send has started yet: with no reader, the extra chunk cannot
  // enter the queue.
  EXPECT_EQ(rx.buffered(), kPtyTerminalOutputCapacity);
  // Starting the forwarder (no channel registered for id 1) drains the queue and frees the sender.
  auto ended = std::make_shared<std::promise<void>>();
  rt::spawn(runtime.executor(), [](AppAccess app, rt::Receiver<PtyOutput> rx, auto ended) -> rt::Task<void> {
    co_await forward_terminal_output(app, std::move(rx));
    ended->set_value();
  }(f.app(), std::move(rx), ended));
  // True means the chunk was accepted once the forwarder made room; a lost receiver would have
  // given false.
  EXPECT_TRUE(result.get());
  // The coroutine's copy of the sender goes when it finishes, so this is the last one. Without
  // dropping it the forwarder would keep waiting and the next line would hang.
  tx = rt::Sender<PtyOutput>();
  ended->get_future().wait();
}

}  // namespace
}  // namespace corvane::gui
