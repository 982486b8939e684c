// Monitoring at scale: N hosts (aliases of a few sshd servers on 127.0.0.1) in
// hosts.toml, loaded and started the way a host reload does it (the merged host list
// read on the blocking pool, then one monitor per host). Reports the resident memory
// of the program per monitored host, its processor time per host and sampling round,
// its processor time while the monitors wait between rounds, and the time from the
// start of the reload to the last host's first metrics.
//
//   scripts/test-env.sh build/release/bench/monitor/monitor_scale_bench [hosts] [servers] [rounds]
//
// WORKERS=n runs the runtime on n workers instead of one per hardware thread.
// The remote commands run on this machine too: their cost (sshd, top, ps, ...) is not
// part of the figures, but it slows the rounds down on a small machine.
#include "lib/machine_load.hpp"
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/merged_hosts.hpp"
#include "event/channel.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "monitor/monitor.hpp"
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

struct CpuTime {
  double user = 0, sys = 0;
  double total() const { return user + sys; }
  CpuTime operator-(const CpuTime& o) const { return {user - o.user, sys - o.sys}; }
};

// Processor time of this process alone (every thread; not the sshd servers).
CpuTime cpu_time() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {s(u.ru_utime), s(u.ru_stime)};
}

long context_switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

// Failed statuses by text, to print a short summary instead of one line per host.
using Failures = std::map<std::string, int>;

// Reads events until every host has delivered one full metrics sample (not the
// discovery's operating-system-only one). Fails after a generous guard.
bool await_round(rt::Runtime& runtime, EventReceiver& rx, std::size_t hosts, Failures& failures) {
  std::set<std::string> seen;
  while (seen.size() < hosts) {
    auto got = runtime.block_on(rt::with_timeout(600s, rx.recv()));
    if (!got || !*got) return false;
    const CoreEvent& ev = **got;
    if (auto* m = std::get_if<CoreEvent::MetricsUpdated>(&ev.value)) {
      if (!m->metrics.os_info) seen.insert(m->host);
    } else if (auto* s = std::get_if<CoreEvent::HostStatusChanged>(&ev.value)) {
      if (s->status.kind == ConnectionStatus::Kind::Failed) ++failures[s->status.message];
    }
  }
  return true;
}

void write_inventory(const std::filesystem::path& file, const std::vector<std::uint16_t>& ports, std::size_t hosts,
                     const std::filesystem::path& key) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  for (std::size_t i = 0; i < hosts; ++i) {
    out << fmt::format("[[hosts]]\nname = \"host-{}\"\nhostname = \"127.0.0.1\"\nuser = \"root\"\nport = {}\n"
                       "identity_file = \"{}\"\n\n",
                       i, ports[i % ports.size()], key.string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t host_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const std::size_t server_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const unsigned workers = std::getenv("WORKERS") ? static_cast<unsigned>(std::atoi(std::getenv("WORKERS"))) : 0;

  support::TempDir dir;
  support::ScopedHome home;
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  auto client = support::make_key_pair(dir.path(), "client");
  std::vector<std::unique_ptr<support::Sshd>> servers;
  std::vector<std::uint16_t> ports;
  for (std::size_t i = 0; i < server_count; ++i) {
    servers.push_back(std::make_unique<support::Sshd>(support::SshdOptions{
        .authorized_keys = {client.public_line}, .extra_config = {"MaxStartups 1000", "MaxSessions 64"}}));
    support::trust(*servers.back(), home.ssh_dir());
    ports.push_back(servers.back()->port());
  }
  write_inventory(dir / "config" / "corvane" / "hosts.toml", ports, host_count, client.private_key);

  rt::Runtime runtime(workers);
  auto [tx, rx] = make_event_channel();
  const double rss_before = resident_mib();

  // The reload: load on the blocking pool, then one monitor per host.
  const auto start = rt::Clock::now();
  auto loaded = runtime.block_on(rt::run_blocking([] { return load_all_hosts(); }));
  if (!loaded || !*loaded || (*loaded)->size() != host_count) {
    std::fprintf(stderr, "the inventory did not load\n");
    return 1;
  }
  Pollers pollers = start_monitors(**loaded, kMonitorInterval, tx, runtime.executor());
  Failures failures;
  if (!await_round(runtime, rx, host_count, failures)) {
    std::fprintf(stderr, "hosts did not all deliver metrics\n");
    return 1;
  }
  const double first_metrics_s = std::chrono::duration<double>(rt::Clock::now() - start).count();
  runtime.block_on(rt::sleep_for(2s));  // discovery runs finish, their events are read below
  while (rx.try_recv()) {
  }
  const double rss_after = resident_mib();

  const CpuTime cpu_before = cpu_time();
  const long switches_before = context_switches();
  const auto rounds_start = rt::Clock::now();
  for (int r = 0; r < rounds; ++r) {
    pollers.refresh_all();
    if (!await_round(runtime, rx, host_count, failures)) {
      std::fprintf(stderr, "round %d incomplete\n", r);
      return 1;
    }
  }
  const double host_rounds = static_cast<double>(rounds) * static_cast<double>(host_count);
  const CpuTime round_cpu = cpu_time() - cpu_before;
  const double switches = static_cast<double>(context_switches() - switches_before) / host_rounds;
  const double rounds_s = std::chrono::duration<double>(rt::Clock::now() - rounds_start).count();

  // Between rounds the monitors only wait: this is what they cost while nothing happens.
  const CpuTime idle_before = cpu_time();
  runtime.block_on(rt::sleep_for(10s));
  const double idle_ms = (cpu_time() - idle_before).total() * 1000.0;
  pollers.abort_all();

  int failed = 0;
  for (const auto& [text, n] : failures) failed += n;
  std::printf("monitored hosts              %zu (on %zu sshd servers, %u runtime workers), %d failed statuses\n",
              host_count, server_count, workers, failed);
  for (const auto& [text, n] : failures) std::printf("  %4d x %s\n", n, text.c_str());
  std::printf("reload to last first sample  %.2f s\n", first_metrics_s);
  std::printf("resident memory per host     %.3f MiB (%.1f -> %.1f MiB)\n",
              (rss_after - rss_before) / static_cast<double>(host_count), rss_before, rss_after);
  std::printf("cpu per host and round       %.3f ms (user %.3f, sys %.3f; %d rounds in %.1f s)\n",
              round_cpu.total() * 1000.0 / host_rounds, round_cpu.user * 1000.0 / host_rounds,
              round_cpu.sys * 1000.0 / host_rounds, rounds, rounds_s);
  std::printf("context switches per host and round  %.0f\n", switches);
  std::printf("cpu while waiting            %.3f ms per host over 10 s\n", idle_ms / static_cast<double>(host_count));
  std::printf("%s\n", corvane::bench::machine_load().c_str());
  return 0;
}
