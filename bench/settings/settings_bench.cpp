// Run with a private settings folder, e.g.:
//   scripts/test-env.sh build/release/bench/settings/settings_bench
// The hosts.toml benchmarks give every host a password key in the file, so they
// measure reading and mapping without credential-store round trips.
#include "config/hosts.hpp"
#include "config/merged_hosts.hpp"
#include "config/ssh_config.hpp"
#include "config/update_settings.hpp"
#include "platform/folders.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace corvane;

std::string ssh_config_text(int hosts) {
  std::string text = "Host *\n  ServerAliveInterval 30\n\n";
  for (int i = 0; i < hosts; ++i) {
    text += fmt::format("Host node-{}\n  HostName 10.{}.{}.{}\n  User deploy\n  Port {}\n"
                        "  IdentityFile ~/.ssh/id_{}\n  ProxyJump bastion\n\n",
                        i, i / 65536 % 256, i / 256 % 256, i % 256, 2200 + i % 100, i % 7);
  }
  return text;
}

std::vector<Host> manual_hosts(int count) {
  std::vector<Host> hosts;
  for (int i = 0; i < count; ++i) {
    Host h;
    h.name = fmt::format("node-{}", i * 2);
    h.hostname = fmt::format("host-{}.example", i);
    h.user = "admin";
    h.password = "secret";
    h.tags = {"prod", "web"};
    h.notes = "a note";
    if (i % 3 == 0) h.original_ssh_host = fmt::format("node-{}", i * 2 + 1);
    hosts.push_back(std::move(h));
  }
  return hosts;
}

void BM_ParseSshConfig(benchmark::State& state) {
  const std::string text = ssh_config_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    IncludeVisitedSet visited;
    benchmark::DoNotOptimize(parse_ssh_config(text, std::nullopt, 0, visited));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSshConfig)->Arg(100)->Arg(1000)->Arg(10000);

void BM_MergeHosts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto manual = manual_hosts(n);
  IncludeVisitedSet visited;
  const auto imported = parse_ssh_config(ssh_config_text(n), std::nullopt, 0, visited);
  for (auto _ : state) benchmark::DoNotOptimize(merge_hosts(manual, imported));
}
BENCHMARK(BM_MergeHosts)->Arg(100)->Arg(1000)->Arg(10000);

void BM_RenderHosts(benchmark::State& state) {
  const auto hosts = manual_hosts(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(render_hosts(hosts));
}
BENCHMARK(BM_RenderHosts)->Arg(100)->Arg(1000);

void BM_LoadHosts(benchmark::State& state) {
  const auto dir = *platform::settings_dir();
  std::filesystem::create_directories(dir);
  std::string text = render_hosts(manual_hosts(static_cast<int>(state.range(0))));
  // Put each password into the file so that no credential-store lookups happen.
  std::string with_passwords;
  for (std::size_t pos = 0, next; pos < text.size(); pos = next) {
    next = text.find('\n', pos) + 1;
    with_passwords += text.substr(pos, next - pos);
    if (text.compare(pos, 5, "name ") == 0) with_passwords += "password = \"secret\"\n";
  }
  std::ofstream(dir / "hosts.toml", std::ios::trunc) << with_passwords;
  for (auto _ : state) {
    auto hosts = load_hosts();
    if (!hosts) state.SkipWithError(fmt::format("{:#}", hosts.error()).c_str());
    benchmark::DoNotOptimize(hosts);
  }
}
BENCHMARK(BM_LoadHosts)->Arg(100)->Arg(1000);

// The path the program takes at start: no password in the file, so every host's
// password comes from the credential store (one Secret Service lookup per host).
void BM_LoadHostsFromStore(benchmark::State& state) {
  const auto dir = *platform::settings_dir();
  std::filesystem::create_directories(dir);
  const auto hosts = manual_hosts(static_cast<int>(state.range(0)));
  if (auto saved = save_hosts(hosts); !saved) state.SkipWithError(fmt::format("{:#}", saved.error()).c_str());
  for (auto _ : state) {
    auto loaded = load_hosts();
    if (!loaded || loaded->size() != hosts.size() || loaded->front().password != "secret") {
      state.SkipWithError("hosts or passwords missing");
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadHostsFromStore)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A save of a list whose passwords are all stored already: one lookup per host,
// no write to the store, then the durable replace of the file.
void BM_SaveHostsUnchanged(benchmark::State& state) {
  const auto hosts = manual_hosts(static_cast<int>(state.range(0)));
  if (auto saved = save_hosts(hosts); !saved) state.SkipWithError(fmt::format("{:#}", saved.error()).c_str());
  for (auto _ : state) {
    if (auto saved = save_hosts(hosts); !saved) state.SkipWithError(fmt::format("{:#}", saved.error()).c_str());
  }
}
BENCHMARK(BM_SaveHostsUnchanged)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A save in which every password changed: one store write per host.
void BM_SaveHostsAllChanged(benchmark::State& state) {
  auto hosts = manual_hosts(static_cast<int>(state.range(0)));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (auto& h : hosts) h.password = fmt::format("secret-{}", round);
    state.ResumeTiming();
    if (auto saved = save_hosts(hosts); !saved) state.SkipWithError(fmt::format("{:#}", saved.error()).c_str());
  }
}
BENCHMARK(BM_SaveHostsAllChanged)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// Includes the flush to disk and the rename.
void BM_WriteUpdateSettings(benchmark::State& state) {
  for (auto _ : state) {
    auto written = write_update_settings(true, "1.2.3");
    if (!written) state.SkipWithError(fmt::format("{:#}", written.error()).c_str());
  }
}
BENCHMARK(BM_WriteUpdateSettings);

}  // namespace

BENCHMARK_MAIN();
