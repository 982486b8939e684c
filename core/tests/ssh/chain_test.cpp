// Connections through ProxyJump hops: every hop and the target are real sshd instances;
// the hop's tunnel is a "direct-tcpip" channel.
#include "config/hosts.hpp"
#include "ssh/jump.hpp"
#include "ssh_fixture.hpp"
#include "support/fake_servers.hpp"
#include "support/ports.hpp"
#include "support/process_fds.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "runtime/blocking.hpp"
#include "runtime/time.hpp"
#include "ssh/client_config.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

std::string chain(const Error& e) { return fmt::format("{:#}", e); }

class ChainTest : public SshTest {
 protected:
  Result<SshSession> through(const Host& target, std::vector<Host> hops, ClientConfigPtr cfg = nullptr) {
    return run(SshSession::connect_with_hops(target, std::move(hops), std::move(cfg)));
  }
};

TEST_F(ChainTest, OneToThreeHopsReachTheTargetAndLearnEveryHostKeyByItsOwnAddress) {
  auto target_server = start_server();
  std::vector<std::unique_ptr<support::Sshd>> hop_servers;
  for (int i = 0; i < 3; ++i) hop_servers.push_back(start_server());
  for (std::size_t count = 1; count <= 3; ++count) {
    std::vector<Host> hops;
    for (std::size_t i = 0; i < count; ++i) hops.push_back(host_for(*hop_servers[i], fmt::format("hop{}", i + 1)));
    auto s = through(host_for(*target_server, "target"), hops);
    ASSERT_TRUE(s.ok()) << count << ": " << chain(s.error());
    EXPECT_EQ(s->jump_handles.size(), count);
    EXPECT_EQ(*run(s->run_command("echo through")), "through\n");
    // The target is checked as 127.0.0.1 on its own port, not as the tunnel's end.
    EXPECT_EQ(s->handle->handler().host, "127.0.0.1");
    EXPECT_EQ(s->handle->handler().port, target_server->port());
  }
  auto known = support::read_text(home.ssh_dir() / "known_hosts");
  EXPECT_NE(known.find(fmt::format("[127.0.0.1]:{} ", target_server->port())), std::string::npos);
  for (const auto& h : hop_servers) EXPECT_NE(known.find(fmt::format("[127.0.0.1]:{} ", h->port())), std::string::npos);
}

TEST_F(ChainTest, TunnelCarriesLargeOutputAndManyCommands) {
  auto target_server = start_server();
  auto hop_server = start_server();
  auto s = through(host_for(*target_server, "target"), {host_for(*hop_server, "hop")});
  ASSERT_TRUE(s.ok()) << chain(s.error());
  auto out = run(s->run_command("head -c 5000000 /dev/zero | tr '\\0' y; echo"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->size(), 5000001u);
  EXPECT_EQ(out->find_first_not_of('y'), 5000000u);
}

TEST_F(ChainTest, DirectTcpipRequestCarriesTheConfiguredHostTextPortAndOriginator) {
  auto target_server = start_server();
  auto hop_server = start_server({.extra_config = {"LogLevel DEBUG1"}});
  Host target = host_for(*target_server, "target");
  target.hostname = "localhost";
  auto s = through(target, {host_for(*hop_server, "hop")});
  ASSERT_TRUE(s.ok()) << chain(s.error());
  EXPECT_TRUE(hop_server->wait_for_log(fmt::format("originator 127.0.0.1 port 0, target localhost port {}",
                                                   target_server->port())))
      << hop_server->log();
  // The target's key is recorded under the configured name.
  EXPECT_NE(support::read_text(home.ssh_dir() / "known_hosts").find(fmt::format("[localhost]:{} ", target_server->port())),
            std::string::npos);
}

TEST_F(ChainTest, HopFailuresNameTheHop) {
  auto target_server = start_server();
  auto hop_server = start_server();
  support::ClosedPort closed_port;
  Host closed;
  closed.name = "closed-hop";
  closed.hostname = "127.0.0.1";
  closed.port = closed_port.port();
  closed.user = "root";
  auto s = through(host_for(*target_server, "target"), {closed});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(chain(s.error()), "ProxyJump via 'closed-hop' failed: SSH connection failed: Connection refused");
  EXPECT_TRUE(s.error().causes().empty());

  // The second hop never answers its handshake. The stock 10 s deadline: the first hop,
  // a real one, must get through its own dial step under it on a loaded sanitizer run.
  support::SilentServer silent;
  s = through(host_for(*target_server, "target"), {host_for(*hop_server, "hop"), silent.host("mute-hop")});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(chain(s.error()), "ProxyJump via 'mute-hop' failed: SSH connection timed out (10 s)");
  EXPECT_EQ(silent.accepted(), 1);
}

TEST_F(ChainTest, TargetFailuresNameTheLastHop) {
  auto target_server = start_server();
  auto hop_server = start_server();
  auto s = through(target_server->host("no-key-target"), {host_for(*hop_server, "hop")});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(chain(s.error()), "connecting via 'hop' failed: SSH authentication failed for no-key-target");

  auto no_forwarding = start_server({.extra_config = {"AllowTcpForwarding no"}});
  s = through(host_for(*target_server, "target"), {host_for(*no_forwarding, "strict-hop")});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(chain(s.error()).starts_with(
      fmt::format("connecting via 'strict-hop' failed: open tunnel to 127.0.0.1:{}: ", target_server->port())))
      << chain(s.error());
}

TEST_F(ChainTest, ReleasingTheSessionClosesTheTargetAndHopConnections) {
  // sshd logs "do_cleanup" at debug level when a connection ends, however it ended
  // (a close, a reset, a disconnect message).
  auto target_server = start_server({.extra_config = {"LogLevel DEBUG1"}});
  auto hop_server = start_server({.extra_config = {"LogLevel DEBUG1"}});
  const auto sockets_before = support::open_socket_count();
  {
    auto s = through(host_for(*target_server, "target"), {host_for(*hop_server, "hop")});
    ASSERT_TRUE(s.ok()) << chain(s.error());
    ASSERT_TRUE(run(s->run_command("true")).ok());
  }
  // Our side: the target's transport, both ends of the tunnel and the hop's socket.
  EXPECT_TRUE(support::eventually([&] { return support::open_socket_count() <= sockets_before; }))
      << support::open_socket_count() << " sockets open, " << sockets_before << " before";
  // The servers' side.
  EXPECT_TRUE(target_server->wait_for_log("debug1: do_cleanup", 60s)) << target_server->log();
  EXPECT_TRUE(hop_server->wait_for_log("debug1: do_cleanup", 60s)) << hop_server->log();
}

class ChainFromHostListTest : public ChainTest {
 protected:
  support::TempDir config_dir{"corvane-config"};
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_dir.path().c_str(), 1); }
};

TEST_F(ChainFromHostListTest, ConnectResolvesTheHopsFromTheHostList) {
  auto target_server = start_server();
  auto hop_server = start_server();
  Host hop = host_for(*hop_server, "bastion");
  ASSERT_TRUE(save_hosts(std::vector<Host>{hop}).ok());
  Host target = host_for(*target_server, "target");
  target.proxy_jump = " bastion ";
  auto s = connect(target);
  ASSERT_TRUE(s.ok()) << chain(s.error());
  EXPECT_EQ(s->jump_handles.size(), 1u);
  EXPECT_EQ(*run(s->run_command("echo ok")), "ok\n");
}

TEST_F(ChainFromHostListTest, DamagedHostListFailsOnlyHostsWithAProxyJump) {
  auto target_server = start_server();
  support::write_text(config_dir.path() / "corvane" / "hosts.toml", "[[hosts]\nname = ");
  Host target = host_for(*target_server, "target");
  for (std::optional<std::string> none : {std::optional<std::string>{}, std::optional<std::string>{" NONE "}}) {
    target.proxy_jump = none;
    EXPECT_TRUE(connect(target).ok());
  }
  target.proxy_jump = "bastion";
  auto s = connect(target);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().message().starts_with("could not load hosts for ProxyJump resolution: ")) << chain(s.error());
  EXPECT_TRUE(s.error().causes().empty());
}

// Keeps one thread of the blocking pool until `opened` is ready.
rt::Task<void> hold_blocking_thread(std::shared_future<void> opened, std::shared_ptr<std::atomic<unsigned>> started) {
  (void)co_await rt::run_blocking([opened, started] {
    ++*started;
    opened.wait();
  });
}

TEST_F(ChainFromHostListTest, ConnectAbandonedAtItsDeadlineOwnsItsHost) {
  // Every thread of the blocking pool is held, so the host-list load of the jump chain
  // waits and the deadline passes first. The caller's host record is gone before the
  // connect goes on with it (AddressSanitizer reports a read of freed memory otherwise).
  auto target_server = start_server();
  auto hop_server = start_server();
  Host hop = host_for(*hop_server, "bastion-with-a-name-longer-than-any-inline-string");
  ASSERT_TRUE(save_hosts(std::vector<Host>{hop}).ok());
  ClientConfigPtr config = build_client_config();
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto started = std::make_shared<std::atomic<unsigned>>(0);
  run([&]() -> rt::Task<void> {
    auto ex = co_await asio::this_coro::executor;
    for (unsigned i = 0; i < rt::kBlockingThreads; ++i) {
      rt::spawn(ex, hold_blocking_thread(opened, started));
    }
    for (int i = 0; i < 2000 && *started < rt::kBlockingThreads; ++i) co_await rt::sleep_for(10ms);
    EXPECT_EQ(*started, rt::kBlockingThreads) << "waited for every blocking thread to be held";
    auto target = std::make_unique<Host>(host_for(*target_server, "target-with-a-name-longer-than-any-inline-string"));
    target->proxy_jump = hop.name;
    auto r = co_await rt::with_timeout(50ms, SshSession::connect(*target, config));
    EXPECT_FALSE(r) << "the deadline passed first";
    target.reset();
  }());
  gate.set_value();
  // The abandoned connect holds its own reference to the client settings until it ends.
  for (int i = 0; i < 3000 && config.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(config.use_count(), 1) << "waited for the abandoned connect to end";
}

}  // namespace
}  // namespace corvane::testing
