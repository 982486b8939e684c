// Monitoring at scale: N hosts (aliases of a few sshd servers on 127.0.0.1), started the
// way a host reload starts them. Reports the resident memory per monitored host, the
// processor time of the program per host and sampling round, and the time from the
// start of the monitors to the last host's first metrics.
//
//   scripts/test-env.sh build/release/bench/monitor/monitor_scale_bench [hosts] [servers] [rounds]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "event/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "ssh/monitor.hpp"
#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Reads events until every host has delivered one full metrics sample (not the
// discovery's operating-system-only one). Fails after a generous guard.
bool await_round(rt::Runtime& runtime, EventReceiver& rx, std::size_t hosts, std::size_t* failures) {
  std::set<std::string> seen;
  while (seen.size() < hosts) {
    auto got = runtime.block_on(rt::with_timeout(120s, rx.recv()));
    if (!got || !*got) return false;
    const CoreEvent& ev = **got;
    if (auto* m = std::get_if<CoreEvent::MetricsUpdated>(&ev.value)) {
      if (!m->metrics.os_info) seen.insert(m->host);
    } else if (auto* s = std::get_if<CoreEvent::HostStatusChanged>(&ev.value)) {
      if (s->status.kind == ConnectionStatus::Kind::Failed) {
        ++*failures;
        std::fprintf(stderr, "%s: %s\n", s->host.c_str(), s->status.message.c_str());
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t host_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const std::size_t server_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

  support::TempDir dir;
  support::ScopedHome home;
  auto client = support::make_key_pair(dir.path(), "client");
  std::vector<std::unique_ptr<support::Sshd>> servers;
  for (std::size_t i = 0; i < server_count; ++i) {
    servers.push_back(std::make_unique<support::Sshd>(support::SshdOptions{
        .authorized_keys = {client.public_line}, .extra_config = {"MaxStartups 1000", "MaxSessions 64"}}));
    support::trust(*servers.back(), home.ssh_dir());
  }
  std::vector<Host> hosts;
  for (std::size_t i = 0; i < host_count; ++i) {
    Host h = servers[i % server_count]->host("host-" + std::to_string(i));
    h.identity_file = client.private_key.string();
    hosts.push_back(std::move(h));
  }

  rt::Runtime runtime;
  auto [tx, rx] = make_event_channel();
  const double rss_before = resident_mib();

  const auto start = rt::Clock::now();
  Pollers pollers = start_monitors(hosts, MONITOR_INTERVAL, tx, runtime.executor());
  std::size_t failures = 0;
  if (!await_round(runtime, rx, host_count, &failures)) {
    std::fprintf(stderr, "hosts did not all deliver metrics\n");
    return 1;
  }
  const double first_metrics_s = std::chrono::duration<double>(rt::Clock::now() - start).count();
  runtime.block_on(rt::sleep_for(2s));  // discovery runs finish, their events are read below
  while (rx.try_recv()) {
  }
  const double rss_after = resident_mib();

  const double cpu_before = cpu_seconds();
  for (int r = 0; r < rounds; ++r) {
    pollers.refresh_all();
    if (!await_round(runtime, rx, host_count, &failures)) {
      std::fprintf(stderr, "round %d incomplete\n", r);
      return 1;
    }
  }
  const double cpu_per_host_round_ms = (cpu_seconds() - cpu_before) * 1000.0 / static_cast<double>(rounds * host_count);

  pollers.abort_all();
  std::printf("monitored hosts            %zu (on %zu sshd servers), %zu failed statuses\n", host_count, server_count,
              failures);
  std::printf("reload to last first sample %.2f s\n", first_metrics_s);
  std::printf("resident memory per host    %.3f MiB (%.1f -> %.1f MiB)\n",
              (rss_after - rss_before) / static_cast<double>(host_count), rss_before, rss_after);
  std::printf("cpu per host and round      %.3f ms (%d rounds)\n", cpu_per_host_round_ms, rounds);
  return 0;
}
