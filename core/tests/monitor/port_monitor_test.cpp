// The port check and the port-check mode of a monitor against real sockets on
// 127.0.0.1: an open port, a closed port, a port that never answers.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "event_log.hpp"
#include "runtime/spawn.hpp"
#include "monitor/monitor.hpp"
#include "monitor/port_check.hpp"
#include "support/ports.hpp"
#include "support/silent_resolver.hpp"

#include <future>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing_support::next_description;

// A listening TCP socket on 127.0.0.1 (kernel-chosen port); connections are left unaccepted.
struct Listener {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  explicit Listener(int backlog = asio::socket_base::max_listen_connections) {
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.bind(ep);
    acceptor.listen(backlog);
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

// A listener whose accept queue is full, so further connection attempts get no
// answer at all (the kernel drops their SYNs).
struct SilentListener {
  Listener listener{0};
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
  SilentListener() {
    // With a backlog of 0 the queue holds one connection; the next gets no answer.
    for (int i = 0; i < 1; ++i) {
      auto s = std::make_unique<asio::ip::tcp::socket>(listener.io);
      s->connect({asio::ip::make_address("127.0.0.1"), listener.port()});
      fillers.push_back(std::move(s));
    }
  }
  std::uint16_t port() const { return listener.port(); }
};

Host tcp_host(std::uint16_t port, std::optional<std::uint16_t> monitor_port = std::nullopt) {
  Host h;
  h.name = "gate";
  h.hostname = "127.0.0.1";
  h.port = port;
  h.monitoring = MonitorMode::tcp_port;
  h.monitor_port = monitor_port;
  return h;
}

class PortCheckTest : public ::testing::Test {
 protected:
  rt::Runtime runtime{2};
  ConnectionStatus check(std::string host, std::uint16_t port, rt::Duration timeout = 5s) {
    return runtime.block_on(check_port(std::move(host), port, timeout));
  }
};

TEST_F(PortCheckTest, OpenClosedUnresolvableAndSilentPorts) {
  Listener open;
  EXPECT_EQ(check("127.0.0.1", open.port()), ConnectionStatus::connected());
  EXPECT_EQ(check("localhost", open.port()).kind, ConnectionStatus::Kind::Connected);

  support::ClosedPort closed;
  const auto refused = check("127.0.0.1", closed.port());
  EXPECT_EQ(refused, ConnectionStatus::failed("Connection refused"));

  const auto unknown = check("no-such-host.invalid", 22, 2s);
  EXPECT_EQ(unknown.kind, ConnectionStatus::Kind::Failed);
  EXPECT_FALSE(unknown.message.empty());

  SilentListener silent;
  EXPECT_EQ(check("127.0.0.1", silent.port(), 300ms),
            ConnectionStatus::failed(fmt::format("no answer from 127.0.0.1:{}", silent.port())));
}

// A name whose lookup never answers (runs through with_silent_resolver.sh, see
// CMakeLists.txt): the check gives up at its limit, and checks beside it go on.
class SilentResolverPortCheckTest : public PortCheckTest {
 protected:
  support::SilentResolver resolver;
};

TEST_F(SilentResolverPortCheckTest, HangingLookupGivesNoAnswerWhileOtherChecksSucceed) {
  Listener open;
  auto outcome = std::make_shared<std::promise<ConnectionStatus>>();
  auto done = outcome->get_future();
  rt::spawn(runtime.executor(), [](std::shared_ptr<std::promise<ConnectionStatus>> out) -> rt::Task<void> {
    out->set_value(co_await check_port("never-answered.corvane.test", 22, 5s));
  }(outcome));
  ASSERT_TRUE(resolver.wait_for_query(30s)) << "the lookup never reached the private name server";

  EXPECT_EQ(check("127.0.0.1", open.port()), ConnectionStatus::connected());
  EXPECT_EQ(check("localhost", open.port()), ConnectionStatus::connected());
  EXPECT_EQ(done.wait_for(0s), std::future_status::timeout) << "the stuck check ended before the ones beside it";

  ASSERT_EQ(done.wait_for(60s), std::future_status::ready)
      << "the check did not give up while its name lookup hung (waited 60 s)";
  EXPECT_EQ(done.get(), ConnectionStatus::failed("no answer from never-answered.corvane.test:22"));
}

// A runtime may end while one of its lookups hangs: the lookup goes with it.
TEST_F(SilentResolverPortCheckTest, RuntimeEndsWhileALookupHangs) {
  auto own = std::make_unique<rt::Runtime>(2);
  rt::spawn(own->executor(), []() -> rt::Task<void> {
    (void)co_await check_port("never-answered.corvane.test", 22, 1h);
  }());
  ASSERT_TRUE(resolver.wait_for_query(30s)) << "the lookup never reached the private name server";
  own.reset();
}

class PortMonitorTest : public ::testing::Test {
 protected:
  rt::Runtime runtime{2};
  std::pair<EventSender, EventReceiver> events = make_event_channel();
  std::pair<RefreshSender, RefreshReceiver> refresh = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
  rt::AbortHandle task;
  MonitorTimings fast{.backoff_second = 1ms, .port_check_timeout = 300ms};

  void start(Host host, rt::Duration interval = 1h) {
    task = rt::spawn_abortable(runtime.executor(), monitor_host(std::move(host), interval, events.first,
                                                                 std::move(refresh.second), fast));
    events.first = EventSender();  // the task holds the only sender now
  }
  std::string next(rt::Duration guard = testing_support::kGuard) {
    return next_description(runtime, events.second, guard);
  }
  ~PortMonitorTest() override { task.abort(); }
};

TEST_F(PortMonitorTest, AnsweringPortGivesConnectingThenConnectedOnly) {
  Listener open;
  start(tcp_host(1, open.port()));  // monitor_port wins over port
  EXPECT_EQ(next(), "connecting");
  EXPECT_EQ(next(), "connected");
  // Refreshes start new attempts; an unchanged status sends nothing.
  for (int i = 0; i < 3; ++i) refresh.first.try_send({});
  EXPECT_EQ(next(200ms), "<nothing>");
}

TEST_F(PortMonitorTest, MonitorPortZeroFallsBackToPort) {
  Listener open;
  start(tcp_host(open.port(), 0));
  EXPECT_EQ(next(), "connecting");
  EXPECT_EQ(next(), "connected");
}

TEST_F(PortMonitorTest, RefreshDuringIntervalChecksAtOnceAndReportsChanges) {
  auto open = std::make_unique<Listener>();
  const std::uint16_t port = open->port();
  start(tcp_host(port));
  EXPECT_EQ(next(), "connecting");
  EXPECT_EQ(next(), "connected");
  open.reset();  // the port closes; only a refresh can start the next check within the hour
  refresh.first.try_send({});
  EXPECT_EQ(next(), "failed: Connection refused");
}

TEST_F(PortMonitorTest, SilentPortFailsOnceThenStaysQuietWhileTheTextIsUnchanged) {
  SilentListener silent;
  start(tcp_host(silent.port()), 1ms);  // back-off waits of 30, 60, 120, 300 ms
  EXPECT_EQ(next(), "connecting");
  EXPECT_EQ(next(), fmt::format("failed: no answer from 127.0.0.1:{}", silent.port()));
  EXPECT_EQ(next(700ms), "<nothing>");  // several more attempts, same text
}

TEST_F(PortMonitorTest, ChangedFailureTextIsSentAgain) {
  auto silent = std::make_unique<SilentListener>();
  const std::uint16_t port = silent->port();
  start(tcp_host(port), 1ms);
  EXPECT_EQ(next(), "connecting");
  EXPECT_EQ(next(), fmt::format("failed: no answer from 127.0.0.1:{}", port));
  silent.reset();  // now refused instead of silent
  EXPECT_EQ(next(), "failed: Connection refused");
}

TEST_F(PortMonitorTest, ProxyJumpHostIsRefusedOnceAndTheTaskEnds) {
  Host h = tcp_host(22);
  h.proxy_jump = "none";
  start(h);
  EXPECT_EQ(next(), std::string("failed: ") + std::string(kPortCheckProxyJumpText));
  EXPECT_EQ(next(), "<nothing>");  // the task ended and released its sender: the channel closed
}

TEST_F(PortMonitorTest, ClosedEventChannelEndsTheTask) {
  Listener open;
  // The receiver goes first: dropped after the start, it could lose the race to the
  // task's first two events, and the task would then sleep for its whole interval.
  { auto gone = std::move(events.second); }
  start(tcp_host(open.port()));
  const bool ended = runtime.block_on([](rt::AbortHandle t) -> rt::Task<bool> {
    for (int i = 0; i < 6000 && !t.is_finished(); ++i) co_await rt::sleep_for(10ms);
    co_return t.is_finished();
  }(task));
  EXPECT_TRUE(ended);
}

TEST_F(PortMonitorTest, StartMonitorsRunsOneTaskPerHostAndTheLaterNameTakesTheSender) {
  Listener open;
  std::vector<Host> hosts(3, tcp_host(open.port()));
  hosts[0].name = "a";
  hosts[1].name = "dup";
  hosts[2].name = "dup";
  Pollers pollers = start_monitors(hosts, 1h, events.first, runtime.executor());
  events.first = EventSender();
  EXPECT_EQ(pollers.tasks.size(), 3u);
  EXPECT_EQ(pollers.refresh.size(), 2u);
  std::map<std::string, int> connected;
  for (int i = 0; i < 6; ++i) {
    auto ev = testing_support::next_event(runtime, events.second);
    ASSERT_TRUE(ev);
    auto& s = std::get<CoreEvent::HostStatusChanged>(ev->value);
    if (s.status == ConnectionStatus::connected()) ++connected[s.host];
  }
  EXPECT_EQ(connected, (std::map<std::string, int>{{"a", 1}, {"dup", 2}}));
  pollers.abort_all();
}

}  // namespace
}  // namespace corvane
