// The SSH session engine on one loopback sshd:
// 1. connection set-up (handshake + key authentication) of the engine against the OpenSSH
//    client `ssh -o BatchMode=yes -i KEY -p PORT HOST true`, alternating, as a ratio of
//    medians measured in the same run;
// 2. one-shot command round trips on an open connection (median, p99);
// 3. many connections opened at once: wall time and resident memory growth.
//
//   scripts/test-env.sh build/release/bench/ssh/ssh_bench [setups] [round_trips] [connections]
#include "lib/machine_load.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "ssh/session.hpp"
#include "support/keys.hpp"
#include "support/process_memory.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

using namespace corvane;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Runs the OpenSSH client once; its exit status.
int run_ssh(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "ssh", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int setups = argc > 1 ? std::atoi(argv[1]) : 40;
  const int round_trips = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int connections = argc > 3 ? std::atoi(argv[3]) : 100;

  support::TempDir dir;
  support::ScopedHome home;
  auto client = support::make_key_pair(dir.path(), "client");
  support::Sshd server({.authorized_keys = {client.public_line}, .extra_config = {"MaxStartups 1000"}});
  support::trust(server, home.ssh_dir());  // both clients find the host key known
  Host host = server.host("bench");
  host.identity_file = client.private_key.string();

  const std::vector<std::string> ssh_args = {
      "ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
      "-o", fmt::format("UserKnownHostsFile={}", (home.ssh_dir() / "known_hosts").string()),
      "-i", client.private_key.string(), "-p", std::to_string(server.port()), "root@127.0.0.1", "true"};

  rt::Runtime runtime;

  // 1. Set-up time, ours and OpenSSH's taken in turn so that both see the same load.
  std::vector<double> ours_connect, ours_connect_true, openssh_true;
  for (int i = 0; i < setups; ++i) {
    auto t0 = rt::Clock::now();
    auto s = runtime.block_on(SshSession::connect(host));
    auto t1 = rt::Clock::now();
    if (!s) {
      std::fprintf(stderr, "connect failed: %s\n", fmt::format("{:#}", s.error()).c_str());
      return 1;
    }
    auto out = runtime.block_on(s->run_command("true"));
    auto t2 = rt::Clock::now();
    if (!out) return 1;
    ours_connect.push_back(Ms(t1 - t0).count());
    ours_connect_true.push_back(Ms(t2 - t0).count());
    { auto released = std::move(*s); }

    auto t3 = rt::Clock::now();
    if (run_ssh(ssh_args) != 0) {
      std::fprintf(stderr, "ssh failed\n");
      return 1;
    }
    openssh_true.push_back(Ms(rt::Clock::now() - t3).count());
  }
  const double ours_med = percentile(ours_connect, 0.5), ours_true_med = percentile(ours_connect_true, 0.5),
               ssh_med = percentile(openssh_true, 0.5);
  std::printf("set-up (%d runs each, medians)\n", setups);
  std::printf("  engine connect (handshake + key auth)   %7.2f ms\n", ours_med);
  std::printf("  engine connect + \"true\"                 %7.2f ms\n", ours_true_med);
  std::printf("  ssh -o BatchMode=yes ... true           %7.2f ms\n", ssh_med);
  std::printf("  ratio engine/ssh: connect %.2f, connect + \"true\" %.2f\n", ours_med / ssh_med, ours_true_med / ssh_med);

  // 2. Round trips of one-shot commands on one open connection.
  {
    auto s = runtime.block_on(SshSession::connect(host));
    if (!s) return 1;
    std::vector<double> rtt;
    for (int i = 0; i < round_trips; ++i) {
      auto t0 = rt::Clock::now();
      auto out = runtime.block_on(s->run_command("true"));
      if (!out) return 1;
      rtt.push_back(Ms(rt::Clock::now() - t0).count());
    }
    std::printf("command round trip (\"true\", %d runs)   median %.2f ms, p99 %.2f ms\n", round_trips,
                percentile(rtt, 0.5), percentile(rtt, 0.99));

    // The OpenSSH reference: the same command through a multiplexing master's open connection
    // (each run also starts an ssh client process, which the engine does not pay).
    const std::string control = fmt::format("ControlPath={}", (dir.path() / "mux").string());
    std::vector<std::string> master(ssh_args.begin(), ssh_args.end() - 2);
    master.insert(master.begin() + 1, {"-o", control, "-o", "ControlMaster=yes", "-o", "ControlPersist=120", "-f", "-N"});
    master.push_back("root@127.0.0.1");
    std::vector<std::string> muxed = ssh_args;
    muxed.insert(muxed.begin() + 1, {"-o", control, "-o", "ControlMaster=no"});
    if (run_ssh(master) == 0) {
      std::vector<double> mux_rtt;
      for (int i = 0; i < std::max(1, round_trips / 5); ++i) {
        auto t0 = rt::Clock::now();
        if (run_ssh(muxed) != 0) break;
        mux_rtt.push_back(Ms(rt::Clock::now() - t0).count());
      }
      run_ssh({"ssh", "-o", control, "-O", "exit", "root@127.0.0.1"});
      if (!mux_rtt.empty())
        std::printf("  ssh through a ControlMaster (%zu runs)  median %.2f ms, p99 %.2f ms\n", mux_rtt.size(),
                    percentile(mux_rtt, 0.5), percentile(mux_rtt, 0.99));
    }
  }

  // 3. Many connections at once, all held open until every one is made.
  {
    const auto rss_before = support::resident_bytes();
    auto t0 = rt::Clock::now();
    auto sessions = runtime.block_on([](Host host, int n) -> rt::Task<std::vector<std::shared_ptr<SshSession>>> {
      auto [tx, rx] = rt::make_unbounded_channel<Result<std::shared_ptr<SshSession>>>();
      auto ex = co_await asio::this_coro::executor;
      for (int i = 0; i < n; ++i) {
        rt::spawn(ex, [](Host h, rt::Sender<Result<std::shared_ptr<SshSession>>> tx) -> rt::Task<void> {
          tx.try_send(co_await SshSession::connect_shared(h));
        }(host, tx));
      }
      { auto drop = std::move(tx); }
      std::vector<std::shared_ptr<SshSession>> out;
      while (auto r = co_await rx.recv()) {
        if (*r) out.push_back(std::move(**r));
        else std::fprintf(stderr, "connect failed: %s\n", fmt::format("{:#}", r->error()).c_str());
      }
      co_return out;
    }(host, connections));
    const double wall = Ms(rt::Clock::now() - t0).count();
    const auto rss_after = support::resident_bytes();
    std::printf("%d connections at once                 %zu made in %.0f ms, resident +%.1f MiB (%.1f KiB each)\n",
                connections, sessions.size(), wall, static_cast<double>(rss_after - rss_before) / (1024.0 * 1024.0),
                static_cast<double>(rss_after - rss_before) / 1024.0 / static_cast<double>(std::max<std::size_t>(1, sessions.size())));
    if (sessions.size() != static_cast<std::size_t>(connections)) return 1;
  }
  std::printf("%s\n", corvane::bench::machine_load().c_str());
  return 0;
}
