// Costs of the paths between the page and the engine, with the real state, runtime and
// channels; page events are written as JSON and counted, page channels count bytes.
//   terminal_write   a keystroke from JSON arguments to the terminal's command channel
//   list_hosts       the cached list of 200 hosts written as JSON
//   engine bridge    metrics samples in, "metrics-updated" payloads out, per second
//   screen updates   PtyScreenUpdated events the bridge discards, per second
//   terminal output  4 KiB chunks from the output channel to a page channel, MB/s
#include "lib/machine_load.hpp"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "bridge.hpp"
#include "dispatch.hpp"
#include "json_read.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "state.hpp"

using namespace corvane;
using namespace corvane::gui;
using Clock = std::chrono::steady_clock;

namespace {

struct World {
  World() : World(make_gui_state()) {}
  explicit World(NewGuiState made)
      : state(std::move(made.state)), events(std::move(made.events)) {}
  AppAccess app() {
    auto s = state;
    auto n = emitted;
    return AppAccess([s] { return s; }, [n](std::string_view, const Json& payload) {
      n->fetch_add(payload.dump().size());  // writing the payload is part of an emission
      return true;
    });
  }
  std::shared_ptr<GuiState> state;
  EventReceiver events;
  std::shared_ptr<std::atomic<std::size_t>> emitted = std::make_shared<std::atomic<std::size_t>>(0);
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void bench_inline_commands() {
  World w;
  rt::Runtime runtime(2);
  std::vector<Host> hosts;
  for (int i = 0; i < 200; ++i) {
    Host h;
    h.name = "host-" + std::to_string(i);
    h.hostname = "10.0.0." + std::to_string(i % 250);
    h.user = "deploy";
    h.tags = {"prod", "eu"};
    h.notes = "rack 4";
    hosts.push_back(h);
  }
  w.state->set_hosts(hosts);
  auto [tx, rx] = rt::make_unbounded_channel<PtyCommand>();
  std::uint64_t pty = w.state->pty.lock()->add_session(std::move(tx));
  {
    auto sessions = w.state->sessions.lock();
    std::uint64_t id = sessions->take_id();
    sessions->by_public[id] = pty;
    sessions->by_pty[pty] = id;
  }
  CommandContext ctx{w.app(), runtime.executor(), nullptr, nullptr};
  std::size_t answered = 0;
  Responder reply([&](Json) { ++answered; }, [&](Json) {});

  constexpr int kWrites = 200000;
  auto start = Clock::now();
  for (int i = 0; i < kWrites; ++i) {
    auto args = parse_page_json(R"({"sessionId":1,"data":[108]})");
    dispatch(ctx, "terminal_write", std::move(*args), reply);
    if (i % 1024 == 0) while (rx.try_recv()) {}
  }
  double t = seconds_since(start);
  std::printf("terminal_write (parse + dispatch + queue): %.2f us per call\n", t / kWrites * 1e6);

  constexpr int kLists = 2000;
  std::size_t bytes = 0;
  Responder list_reply([&](Json v) { bytes = v.dump().size(); }, [&](Json) {});
  start = Clock::now();
  for (int i = 0; i < kLists; ++i) dispatch(ctx, "list_hosts", Json::object(), list_reply);
  t = seconds_since(start);
  std::printf("list_hosts, 200 hosts (%zu bytes of JSON, written once more by the bench): %.1f us per call\n", bytes,
              t / kLists * 1e6);
}

// Sends `count` events made by `make` through a running bridge and waits until the bridge
// has handled all of them (it ends once the channel is closed and drained); seconds.
template <class Make>
double through_bridge(int count, Make make) {
  World w;
  rt::Runtime runtime(4);
  auto done = std::make_shared<std::promise<void>>();
  rt::spawn(runtime.executor(), [](AppAccess app, EventReceiver rx, auto done) -> rt::Task<void> {
    co_await run_engine_bridge(app, std::move(rx));
    done->set_value();
  }(w.app(), std::move(w.events), done));
  auto tx = w.state->event_tx;
  w.state->event_tx = EventSender();
  auto start = Clock::now();
  runtime.block_on([](EventSender tx, int count, Make make) -> rt::Task<void> {
    for (int i = 0; i < count; ++i) co_await tx.send(make());
  }(std::move(tx), count, make));
  done->get_future().wait();
  return seconds_since(start);
}

void bench_bridge() {
  constexpr int kMetrics = 200000;
  double t = through_bridge(kMetrics, [] {
    HostMetrics m;
    m.cpu_percent = 12.5;
    m.ram_percent = 40.25;
    m.disk_percent = 71.0;
    m.uptime = "3 days, 4:05";
    m.load_avg = "0.10 0.20 0.30";
    m.os_info = "Debian GNU/Linux 12 (bookworm)";
    m.top_processes = std::vector<ProcessInfo>{{"postgres", 10.5, 2.25}, {"nginx", 1.5, 0.75}, {"sshd", 0.1, 0.1}};
    m.taken_at = Clock::now();
    return CoreEvent{CoreEvent::MetricsUpdated{"web", std::move(m)}};
  });
  std::printf("engine bridge, metrics-updated: %.0f events/s (send, convert, write JSON)\n", kMetrics / t);

  constexpr int kScreen = 1000000;
  t = through_bridge(kScreen, [] { return CoreEvent{CoreEvent::PtyScreenUpdated{1}}; });
  std::printf("engine bridge, discarded screen updates: %.2f M events/s\n", kScreen / t / 1e6);
}

struct CountingChannel : PageChannel {
  bool send(std::vector<std::uint8_t> bytes) override {
    bytes_ += bytes.size();
    return true;
  }
  std::atomic<std::size_t> bytes_{0};
};

void bench_terminal_output() {
  World w;
  rt::Runtime runtime(4);
  auto channel = std::make_shared<CountingChannel>();
  w.state->term_channels.lock()->emplace(1, channel);
  auto [tx, rx] = rt::make_channel<PtyOutput>(kPtyTerminalOutputCapacity);
  auto done = std::make_shared<std::promise<void>>();
  rt::spawn(runtime.executor(), [](AppAccess app, rt::Receiver<PtyOutput> rx, auto done) -> rt::Task<void> {
    co_await forward_terminal_output(app, std::move(rx));
    done->set_value();
  }(w.app(), std::move(rx), done));
  constexpr int kChunks = 100000;
  constexpr std::size_t kChunk = 4096;
  auto start = Clock::now();
  runtime.block_on([](rt::Sender<PtyOutput> tx) -> rt::Task<void> {
    for (int i = 0; i < kChunks; ++i) co_await tx.send(PtyOutput{1, std::vector<std::uint8_t>(kChunk, 'x')});
  }(std::move(tx)));
  done->get_future().wait();
  double t = seconds_since(start);
  std::printf("terminal output forwarder, 4 KiB chunks: %.0f MB/s (%.0f chunks/s)\n",
              channel->bytes_.load() / t / 1e6, kChunks / t);
}

}  // namespace

int main() {
  bench_inline_commands();
  bench_bridge();
  bench_terminal_output();
  std::printf("%s\n", corvane::bench::machine_load().c_str());
  return 0;
}
